// qorv-cli configuration commands against the simulated meter: a whole configuration read, edited, written back
// and read again; a meter that stops answering; Ctrl-C; the database records; secrets out of the files.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "SimProcess.h"

using qorv::test::CliRun;
using qorv::test::RunShell;
using qorv::test::Slurp;
using qorv::test::TSimProcess;

extern char** environ;

namespace {

// Client 1 with the low-level password may write the clock settings of the simulated meter.
const char* kWriter = "--client 1 --auth low --password ABC";

class ConfigCliTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.Error(); }
  std::string Dir() const { return dir.path().toStdString(); }
  std::string Base(bool connect) const {
    std::string cmd = std::string(QORV_CLI_PATH) + " --data-dir " + Dir();
    if (connect) cmd += " --tcp 127.0.0.1:" + std::to_string(sim.Port()) + " --timeout 400 " + kWriter;
    return cmd;
  }
  CliRun Cli(const std::string& args, bool connect = true) { return RunShell(env + Base(connect) + " " + args, Dir()); }
  std::string File(const char* name) const { return Dir() + "/" + name; }
  std::string env; // variables for qorv-cli ("TZ=... ")
  QTemporaryDir dir;
  TSimProcess sim;
};

// The Val of the first element with this name in a saved file.
QString ValueOf(const std::string& path, const QString& name) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<no file>");
  QDomDocument d;
  d.setContent(f.readAll());
  QDomNodeList l = d.elementsByTagName(name);
  return l.isEmpty() ? QStringLiteral("<none>") : l.at(0).toElement().attribute(QStringLiteral("Val"), QStringLiteral("<no Val>"));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t p = text.find(from);
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

// Reads a saved file, or changes it, element by element.
void VisitFile(const std::string& path, const std::function<void(QDomElement)>& each, bool save) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path;
  QDomDocument d;
  ASSERT_TRUE(d.setContent(f.readAll()));
  f.close();
  std::function<void(QDomElement)> walk = [&](QDomElement e) {
    each(e);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c);
  };
  walk(d.documentElement());
  if (save) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(d.toByteArray());
  }
}

// The values of the elements with these OBIS addresses in a saved file.
std::map<QString, QString> ValuesAt(const std::string& path, const std::map<QString, QString>& addresses) {
  std::map<QString, QString> out;
  VisitFile(path, [&](QDomElement e) {
    if (addresses.count(e.attribute(QStringLiteral("OBIS"))))
      out[e.attribute(QStringLiteral("OBIS"))] = e.attribute(QStringLiteral("Val"));
  }, false);
  return out;
}

// Puts these values into the elements with these OBIS addresses.
void EditFile(const std::string& path, const std::map<QString, QString>& edits) {
  VisitFile(path, [&](QDomElement e) {
    auto it = edits.find(e.attribute(QStringLiteral("OBIS")));
    if (it != edits.end()) {
      EXPECT_NE(e.attribute(QStringLiteral("Val")), it->second) << it->first.toStdString() << " already holds it";
      e.setAttribute(QStringLiteral("Val"), it->second);
    }
  }, true);
}

} // namespace

TEST_F(ConfigCliTest, ReadEditWriteReadBackAndStore) {
  CliRun r = Cli("read-config " + File("a.vux") + " --store");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("stored as record"), std::string::npos) << r.err;
  ASSERT_EQ(ValueOf(File("a.vux"), "UTC"), "-120");
  const std::string original = Slurp(File("a.vux"));
  EXPECT_EQ(original.find("ABC"), std::string::npos) << "the password never reaches the file";

  // Change the time zone in the file; a dry run lists it and sends nothing.
  std::ofstream(File("b.vux")) << Replace(original, "<UTC OBIS=\"0,0,1,0,0,255:8:3:Long\" StateIndex=\"1\" Val=\"-120\"",
                                          "<UTC OBIS=\"0,0,1,0,0,255:8:3:Long\" StateIndex=\"1\" Val=\"60\"");
  r = Cli("write-config " + File("b.vux") + " --dry-run");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Config.Time.UTC 0.0.1.0.0.255:8:3 = 60 (10003C)"), std::string::npos) << r.out;
  ASSERT_EQ(Cli("read-config " + File("c.vux")).status, 0);
  EXPECT_EQ(ValueOf(File("c.vux"), "UTC"), "-120") << "a dry run writes nothing";

  r = Cli("write-config " + File("b.vux"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("written: 1 value(s)"), std::string::npos) << r.err;
  ASSERT_EQ(Cli("read-config " + File("d.vux")).status, 0);
  EXPECT_EQ(ValueOf(File("d.vux"), "UTC"), "60");
  EXPECT_EQ(ValueOf(File("d.vux"), "Summer"), ValueOf(File("a.vux"), "Summer")) << "other values untouched";
  // Writing the same file again finds nothing to send.
  r = Cli("write-config " + File("b.vux"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing differs"), std::string::npos) << r.out;

  r = Cli("stored", false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("configuration"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("12345678"), std::string::npos) << r.out;
  r = Cli("show " + File("d.vux"), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Time zone: 60"), std::string::npos) << r.out;
}

TEST_F(ConfigCliTest, PartialReadReplacesOnlyTheChosenPageAndIsNotStored) {
  CliRun r = Cli("read-config " + File("t.vux") + " --items Config.Time --store");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("not stored"), std::string::npos) << r.err;
  EXPECT_EQ(ValueOf(File("t.vux"), "UTC"), "-120");
  EXPECT_EQ(ValueOf(File("t.vux"), "Limiter"), "<none>");
  // A wrong path is a usage error that lists the items where it left the tree, as pages shows their paths.
  CliRun wrong = Cli("read-config " + File("x.vux") + " --items Config.Time,Config.Nope");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.rfind("qorv-cli: no such item: Config.Nope; the items under Config are:\n  Config.Interface\n", 0), 0u)
      << wrong.err;
  EXPECT_NE(wrong.err.find("\n  Config.Time\n"), std::string::npos) << wrong.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(File("x.vux"))));
  r = Cli("stored", false);
  EXPECT_NE(r.out.find("nothing stored"), std::string::npos) << r.out;
}

TEST_F(ConfigCliTest, AMeterThatStopsAnsweringFailsAndLeavesNothing) {
  // Connecting with the object list takes about 250 frames; the whole configuration about 65 more in lists
  // (340 one attribute at a time).
  ASSERT_EQ(sim.Control("fault no-answer after 280"), "OK") << "fault switch";
  CliRun r = Cli("read-config " + File("f.vux") + " --store");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("nothing was saved"), std::string::npos) << r.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(File("f.vux"))));
  sim.Control("fault clear");
  r = Cli("stored", false);
  EXPECT_NE(r.out.find("nothing stored"), std::string::npos) << r.out;
}

TEST_F(ConfigCliTest, AMeterThatFallsSilentWhileTheObjectListComesIsReported) {
  ASSERT_EQ(sim.Control("fault no-answer after 25"), "OK") << "fault switch";
  CliRun r = Cli("read-config " + File("f.vux"));
  EXPECT_EQ(r.status, 1);
  // "HdlcError Read null!!!" as the description words it.
  EXPECT_NE(r.err.find("The device is not responding"), std::string::npos) << "the failure is not silent: " << r.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(File("f.vux"))));
}

TEST_F(ConfigCliTest, CtrlCCancelsCleanly) {
  ASSERT_EQ(sim.Control("fault delay always 150"), "OK");
  std::string cmd = Base(true) + " read-config " + File("i.vux") + " --store >" + Dir() + "/out 2>" + Dir() + "/err";
  pid_t pid = 0;
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  // exec keeps the process id, so the signal reaches qorv-cli itself.
  std::string execCmd = "exec " + cmd;
  argv[2] = execCmd.c_str();
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of cleanly";
  EXPECT_EQ(WEXITSTATUS(status), 1) << Slurp(Dir() + "/err");
  EXPECT_NE(Slurp(Dir() + "/err").find("cancelled"), std::string::npos) << Slurp(Dir() + "/err");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(File("i.vux"))));
  sim.Control("fault clear");
  EXPECT_NE(Cli("stored", false).out.find("nothing stored"), std::string::npos);
}

TEST_F(ConfigCliTest, ReadDataKeepsReadingsOfThePeriod) {
  CliRun r = Cli("read-data " + File("r.vxq") + " --from 2024-01-01 --to 2024-01-02 --store");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("stored"), std::string::npos) << r.err;
  r = Cli("show " + File("r.vxq") + " --lang ru", false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  r = Cli("stored 12345678", false);
  EXPECT_NE(r.out.find("reading"), std::string::npos) << r.out;
  EXPECT_EQ(Cli("read-data " + File("r.vxq") + " --from 2024-01-05 --to 2024-01-01").status, 2);
  // Meter data is no configuration to write.
  r = Cli("write-config " + File("r.vxq"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(File("r.vxq") + " is not a configuration file: its root <main> holds no configuration; nothing was written"),
            std::string::npos)
      << r.err;
}

// The simulated meter serves every object of the description, so a whole configuration and a whole reading
// come back without a single error and with the values the pages show.
TEST_F(ConfigCliTest, TheWholeDescriptionReadsWithoutErrors) {
  CliRun r = Cli("read-config " + File("all.vux"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cli("read-data " + File("all.vxq") + " --from 2024-01-01 --to 2024-06-01");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"all.vux", "all.vxq"}) {
    int values = 0;
    std::string errors;
    VisitFile(File(name), [&](QDomElement e) {
      if (e.hasAttribute(QStringLiteral("Val"))) ++values;
      if (e.hasAttribute(QStringLiteral("Error")))
        errors += "\n  " + e.tagName().toStdString() + ": " + e.attribute(QStringLiteral("Error")).toStdString();
    }, false);
    EXPECT_TRUE(errors.empty()) << name << errors;
    EXPECT_GT(values, 200) << name;
  }
  // One value from each kind of page: interfaces, GSM, limiter, tariffs, identification.
  EXPECT_EQ(ValueOf(File("all.vux"), "InterOctetTimeOut"), "25");
  EXPECT_EQ(ValueOf(File("all.vux"), "Operator"), "VUX Mobile");
  EXPECT_EQ(ValueOf(File("all.vux"), "MSS"), "1460");
  EXPECT_EQ(ValueOf(File("all.vux"), "CalendarName"), "41435431"); // "ACT1"
  EXPECT_EQ(ValueOf(File("all.vux"), "ServerIP"), "167772162"); // 10.0.0.2, a manufacturer attribute
  EXPECT_EQ(ValueOf(File("all.vux"), "PinCode"), "<no Val>") << "the PIN is not readable";
}

// The rows a saved reading holds for a log or profile element: the row's value (its capture time), then each
// cell as "caption=value unit".
std::vector<std::string> RowsOf(const std::string& path, const char* element) {
  std::vector<std::string> rows;
  VisitFile(path, [&](QDomElement e) {
    if (e.tagName() != QLatin1String(element)) return;
    QDomElement data = e.firstChildElement(QStringLiteral("ProfileData"));
    for (QDomElement r = data.firstChildElement(QStringLiteral("Result")); !r.isNull(); r = r.nextSiblingElement(QStringLiteral("Result"))) {
      QString row = r.attribute(QStringLiteral("Val"));
      for (QDomElement c = r.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        row += QStringLiteral(" | ") + c.attribute(QStringLiteral("en")) + QLatin1Char('=') + c.attribute(QStringLiteral("Val"));
        if (c.hasAttribute(QStringLiteral("ValUnit"))) row += QLatin1Char(' ') + c.attribute(QStringLiteral("ValUnit"));
      }
      rows.push_back(row.toStdString());
    }
  }, false);
  return rows;
}

// Meter data of three days: the rows of those days and none around them (the meter's range also gives the
// midnight after the last day), with their values in their units, in the file and in what show prints. The
// program runs in the meter's zone, UTC+2, so the times read as the meter stamped them.
TEST_F(ConfigCliTest, ReadDataKeepsTheRowsOfThePeriodWithTheirValuesAndUnits) {
  env = "TZ=Etc/GMT-2 ";
  CliRun r = Cli("read-data " + File("p.vxq") + " --from 2024-04-27 --to 2024-04-29 --items "
                 "Read.Profiles.LoadProfileWithRecordingPeriodDay,Read.Logs.EventLog2,Read.Logs.ManSpecific3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RowsOf(File("p.vxq"), "LoadProfileWithRecordingPeriodDay"),
            (std::vector<std::string>{
                "27/04/2024 00:00:00 | Active energy import (+A)=1.20246 kWh | Active energy export (-A)=12.024 kWh"
                " | Reactive energy import (+R)=0.30464 kvarh | Reactive energy export (-R)=0.00675 kvarh",
                "28/04/2024 00:00:00 | Active energy import (+A)=1.20966 kWh | Active energy export (-A)=12.096 kWh"
                " | Reactive energy import (+R)=0.30632 kvarh | Reactive energy export (-R)=0.00699 kvarh",
                "29/04/2024 00:00:00 | Active energy import (+A)=1.21686 kWh | Active energy export (-A)=12.168 kWh"
                " | Reactive energy import (+R)=0.308 kvarh | Reactive energy export (-R)=0.00723 kvarh"}));
  // An event log: the code with its text; the power failure log: durations in seconds.
  EXPECT_EQ(RowsOf(File("p.vxq"), "EventLog2"),
            (std::vector<std::string>{"27/04/2024 09:37:00 | Terminal cover closed=41",
                                      "28/04/2024 11:14:00 | Meter cover removed=44",
                                      "29/04/2024 12:51:00 | Meter cover closed=45"}));
  EXPECT_EQ(RowsOf(File("p.vxq"), "ManSpecific3"),
            (std::vector<std::string>{"27/04/2024 09:37:00 | Duration of last long power failure in any phase=1805 s",
                                      "28/04/2024 11:14:00 | Duration of last long power failure in any phase=75 s",
                                      "29/04/2024 12:51:00 | Duration of last long power failure in any phase=12600 s"}));

  r = Cli("show " + File("p.vxq"), false);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"capture_time: 27/04/2024 00:00:00\n", "Active energy import (+A): 1.20246 kWh\n",
                           "capture_time: 29/04/2024 12:51:00\n", "Meter cover closed: 45\n",
                           "Duration of last long power failure in any phase: 75 s\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  for (const char* outside : {"26/04/2024", "30/04/2024"}) EXPECT_EQ(r.out.find(outside), std::string::npos) << outside;
  r = Cli("show " + File("p.vxq") + " --lang ru", false);
  EXPECT_NE(r.out.find("время фиксации: 28/04/2024 11:14:00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Снята крышка счётчика: 44\n"), std::string::npos) << r.out;
}

// Values edited on several pages, manufacturer attributes among them, are written and read back.
TEST_F(ConfigCliTest, EditsAcrossPagesAreWrittenAndReadBack) {
  ASSERT_EQ(Cli("read-config " + File("a.vux")).status, 0);
  const std::map<QString, QString> edits = {
      {"0,1,25,0,0,255:41:-1:enum", "1"},       // 4G channel 1 port mode (manufacturer attribute -1): Client
      {"0,1,25,0,0,255:41:2:U16", "5000"},      // its port
      {"0,0,22,0,0,255:23:2:enum", "6"},        // optical port HDLC speed
      {"0,0,99,98,1,255:7:8:uint32", "500"},    // depth of an event log
      {"0,0,25,1,0,255:42:8:boolean", "False"}, // GSM: use DHCP
  };
  EditFile(File("a.vux"), edits);
  CliRun r = Cli("write-config " + File("a.vux"));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("written: 5 value(s), 0 failed"), std::string::npos) << r.err;
  ASSERT_EQ(Cli("read-config " + File("b.vux")).status, 0);
  EXPECT_EQ(ValuesAt(File("b.vux"), edits), edits);
}

// A value the file holds wrongly stops the write before anything is sent, with the item named.
TEST_F(ConfigCliTest, AValueThatCannotBeEncodedStopsTheWriteWithNothingWritten) {
  ASSERT_EQ(Cli("read-config " + File("a.vux")).status, 0);
  const std::map<QString, QString> before = ValuesAt(File("a.vux"), {{"0,0,22,0,0,255:23:2:enum", ""}});
  // A good change first in the file's order, then an octet string of three hex digits.
  EditFile(File("a.vux"), {{"0,0,22,0,0,255:23:2:enum", "6"}, {"0,0,29,129,2,255:1:2:OctetString", "ABC"}});
  CliRun r = Cli("write-config " + File("a.vux"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing was written: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PLC autojoin setting"), std::string::npos) << "the item is named: " << r.err;
  ASSERT_EQ(Cli("read-config " + File("b.vux")).status, 0);
  EXPECT_EQ(ValuesAt(File("b.vux"), before), before) << "the good change was not sent either";
}

// Files from outside: nesting beyond the XML layer's bound and files beyond its size are refused with a clear
// message; no stack overflow, no hang, no gigabytes of memory.
TEST_F(ConfigCliTest, ShowRefusesFilesNestedTooDeepOrTooLarge) {
  auto nested = [&](const char* name, int depth) {
    std::ofstream f(File(name));
    for (int i = 0; i < depth; ++i) f << "<a>";
    f << "<v Val=\"1\"/>";
    for (int i = 0; i < depth; ++i) f << "</a>";
  };
  // 255 levels and the value's element: the deepest file shown, one line per level.
  nested("ok.vux", 255);
  CliRun r = Cli("show " + File("ok.vux"), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 256) << r.out.substr(0, 200);
  // 50,000 levels overflowed the stack and a million never finished; a million is now also too large.
  const std::pair<int, const char*> deep[] = {{256, "elements nested deeper than 256 levels (line 1, column"},
                                              {50000, "elements nested deeper than 256 levels"},
                                              {500000, "elements nested deeper than 256 levels"},
                                              {1000000, "deep.vux: file too large"}};
  for (const auto& [depth, says] : deep) {
    nested("deep.vux", depth);
    r = Cli("show " + File("deep.vux"), false);
    EXPECT_EQ(r.status, 1) << depth;
    EXPECT_NE(r.err.find(says), std::string::npos) << depth << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << depth;
  }
  // Just over the size bound; and, far below it, more elements and attributes than a tree may hold (this
  // shape took 600 MB for 2 MB of text).
  std::ofstream(File("big.vux")) << "<a>" << std::string(4 * 1024 * 1024 - 6, 'x') << "</a>";
  std::string many = "<r>";
  for (int i = 0; i < 130000; ++i) many += "<a b=''/>";
  std::ofstream(File("many.vux")) << many << "</r>";
  const std::pair<const char*, std::string> tooLarge[] = {
      {"big.vux", File("big.vux") + ": file too large (at most 4194304 bytes)"},
      {"many.vux", "document too large: more than 250000 elements, attributes and texts"},
  };
  for (const auto& [name, says] : tooLarge) {
    r = Cli("show " + File(name), false);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find(says), std::string::npos) << name << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << name;
  }
}

TEST_F(ConfigCliTest, ShowEscapesControlCharactersOfTheFile) {
  // XML 1.0 holds C1 controls, DEL and line breaks; a file can carry them in any value.
  std::ofstream(File("c.vux")) << "<VuX><main State=\"100\"><Config><Time><UTC OBIS=\"0,0,1,0,0,255:8:3:Long\" "
                                  "Val=\"&#x9B;2J&#127;&#10;x\" Error=\"&#x85;e\"/></Time></Config></main></VuX>";
  CliRun r = Cli("show " + File("c.vux"), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": \\x9B2J\\x7F\\x0Ax  [\\x85e]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos) << r.out;
}

// Only a configuration is written to a meter: any other XML, a meter-data file among them, is refused before
// connecting.
TEST_F(ConfigCliTest, WriteConfigRefusesAFileThatIsNotAConfiguration) {
  const struct {
    const char* text;
    const char* root;
  } files[] = {
      // Meter data as read-data saves it: the envelope, then the reading part.
      {"<main State=\"100\" MeterType=\"VuX\" MeterNUM=\"12345678\"><Read><Identification><SerialNum Val=\"1\"/>"
       "</Identification></Read></main>",
       "main"},
      {"<VuX><main State=\"100\"><Read/></main></VuX>", "VuX"},
      {"<VuX><Config><Time><UTC Val=\"60\"/></Time></Config></VuX>", "VuX"}, // the part, not a configuration
      {"<VuX/>", "VuX"},
      {"<html><body>hello</body></html>", "html"},
  };
  const std::string trace = File("trace.txt");
  for (const auto& f : files) {
    std::ofstream(File("x.vux"), std::ios::trunc) << f.text;
    CliRun r = Cli("--trace " + trace + " write-config " + File("x.vux"));
    EXPECT_EQ(r.status, 1) << f.text;
    EXPECT_NE(r.err.find(File("x.vux") + " is not a configuration file: its root <" + f.root +
                         "> holds no configuration; nothing was written"),
              std::string::npos)
        << f.text << ": " << r.err;
    EXPECT_EQ(r.out.find("nothing differs"), std::string::npos) << f.text;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(trace))) << f.text << ": no connection is opened";
  }
}

// Before anything is sent every value is checked against its item: a value that is none of its choices or
// outside its type, and a file of another meter, stop the write with nothing written; the dry run says each
// change in words and what this client may not write.
TEST_F(ConfigCliTest, ValuesAreCheckedAgainstTheirItemsAndAnotherMetersFileNeedsForce) {
  ASSERT_EQ(Cli("read-config " + File("a.vux")).status, 0);
  const std::map<QString, QString> before = ValuesAt(File("a.vux"), {{"0,0,22,0,0,255:23:2:enum", ""}});
  struct Case {
    const char* obis;
    const char* value;
    const char* why;
  } cases[] = {
      {"0,0,20,0,0,255:19:3:enum", "42", "the value 42 is none of the choices 0,1,2,3,4,5,6,7,8,9"},
      {"0,0,99,98,1,255:7:8:uint32", "4294967296", "is not a whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obis);
    ASSERT_EQ(std::system(("cp " + File("a.vux") + " " + File("e.vux")).c_str()), 0);
    // A good change first in the file's order, then the bad one.
    EditFile(File("e.vux"), {{"0,0,22,0,0,255:23:2:enum", "6"}, {c.obis, c.value}});
    CliRun r = Cli("write-config " + File("e.vux"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing was written: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    ASSERT_EQ(Cli("read-config " + File("b.vux")).status, 0);
    EXPECT_EQ(ValuesAt(File("b.vux"), before), before) << "nothing reached the meter";
  }

  // A file of another meter: refused unless forced.
  std::ofstream(File("o.vux")) << Replace(Slurp(File("a.vux")), "MeterNUM=\"12345678\"", "MeterNUM=\"87654321\"");
  EditFile(File("o.vux"), {{"0,0,22,0,0,255:23:2:enum", "6"}});
  CliRun r = Cli("write-config " + File("o.vux") + " --dry-run");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("read from another meter: number 87654321 (this meter: 12345678)"), std::string::npos) << r.err;
  r = Cli("write-config " + File("o.vux") + " --dry-run --force");
  EXPECT_EQ(r.status, 0) << r.err;
  // The change in words: caption, the meter's value and the file's, as their choices read.
  EXPECT_NE(r.out.find("    Comm speed: 9600 -> 19200\n"), std::string::npos) << r.out;

  // The public client may not write: the dry run says so item by item.
  r = Cli("--tcp 127.0.0.1:" + std::to_string(sim.Port()) + " write-config " + File("o.vux") + " --dry-run --force", false);
  EXPECT_NE(r.out.find("Config.Interface.OpticalPort.CommSpeed (Comm speed): not written, this client may not write it"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("1 change(s) not allowed for this client"), std::string::npos) << r.err;
}
