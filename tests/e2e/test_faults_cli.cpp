// qorv-cli's four jobs against a simulated meter whose line goes wrong: a fault switched on once at some
// moment of a job is recovered and gives exactly the clean result; a fault switched on for good ends the job
// with one clear message, exit status 1, nothing stored and no file left. Never a different value with exit 0.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SimProcess.h"

using qorv::test::CliRun;
using qorv::test::RunShell;
using qorv::test::Slurp;
using qorv::test::TSimProcess;

namespace {

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// One line per element: its path and its attributes in name order (the order a DOM keeps them in is not
// fixed), so two trees compare line by line.
void Canon(const QDomElement& e, const QString& path, std::vector<std::string>& out) {
  QStringList attrs;
  const QDomNamedNodeMap map = e.attributes();
  for (int i = 0; i < map.size(); ++i) attrs << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
  attrs.sort();
  const QString here = path + "/" + e.tagName();
  out.push_back((here + " " + attrs.join(QLatin1Char(' '))).toStdString());
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) Canon(c, here, out);
}

// A saved tree without the read's envelope (times of the read and of the meter, captions made of them).
std::vector<std::string> Content(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {"<no file " + path + ">"};
  QDomDocument d;
  if (!d.setContent(f.readAll())) return {"<not XML>"};
  QDomElement top = d.documentElement();
  // read-config keeps the configuration under a root element, read-data writes it as the root.
  for (QDomElement e : {top, top.firstChildElement()})
    for (const char* a : {"MeterTime", "SysTime", "en", "ru", "ua", "pl"}) e.removeAttribute(a);
  std::vector<std::string> lines;
  Canon(top, {}, lines);
  return lines;
}

// Where two results part, in a few lines rather than whole files.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "<end>", w = i < want.size() ? want[i] : "<end>";
    if (g != w) return "line " + std::to_string(i) + ":\n got  " + g.substr(0, 300) + "\n want " + w.substr(0, 300);
  }
  return {};
}

// dump's lines without the clock, which moves on between two reads.
std::vector<std::string> DumpContent(const std::string& out) {
  std::istringstream in(out);
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("8 0.0.1.0.0.255 2 ", 0) != 0) kept.push_back(line);
  return kept;
}

// Sets the Val of the elements addressed by these OBIS texts.
void Edit(const std::string& path, const std::map<QString, QString>& values) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QDomDocument d;
  ASSERT_TRUE(d.setContent(f.readAll()));
  f.close();
  int found = 0;
  std::function<void(QDomElement)> walk = [&](QDomElement e) {
    auto it = values.find(e.attribute(QStringLiteral("OBIS")));
    if (it != values.end()) {
      e.setAttribute(QStringLiteral("Val"), it->second);
      ++found;
    }
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c);
  };
  walk(d.documentElement());
  ASSERT_EQ(found, int(values.size()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(d.toByteArray());
}

// The lines qorv-cli wrote as its own messages.
std::vector<std::string> Messages(const std::string& err) {
  std::vector<std::string> m;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("qorv-cli: ", 0) == 0) m.push_back(line);
  return m;
}

const std::map<QString, QString> kEditsA = {
    {"0,0,22,0,0,255:23:2:enum", "6"},        // optical port HDLC speed
    {"0,0,99,98,1,255:7:8:uint32", "500"},    // depth of an event log
    {"0,0,25,1,0,255:42:8:boolean", "True"}, // GSM: use DHCP
};
const std::map<QString, QString> kEditsB = {
    {"0,0,22,0,0,255:23:2:enum", "4"},
    {"0,0,99,98,1,255:7:8:uint32", "400"},
    {"0,0,25,1,0,255:42:8:boolean", "False"},
};

enum class Job { ReadConfig, ReadData, Dump, WriteConfig };
const char* Name(Job j) {
  switch (j) {
  case Job::ReadConfig: return "read-config";
  case Job::ReadData: return "read-data";
  case Job::Dump: return "dump";
  case Job::WriteConfig: return "write-config";
  }
  return "";
}

class FaultsCliTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.Error(); }
  std::string Dir() const { return dir.path().toStdString(); }
  std::string File(const std::string& name) const { return Dir() + "/" + name; }
  CliRun Cli(const std::string& args, bool connect = true, const std::string& extra = {}) {
    std::string cmd = std::string(QORV_CLI_PATH) + " --data-dir " + Dir();
    if (connect)
      cmd += " --tcp 127.0.0.1:" + std::to_string(sim.Port()) + " --timeout 400 --client 1 --auth low --password ABC " + extra;
    return RunShell(cmd + " " + args, Dir());
  }
  // The job's command; `file` is where its result goes (or, for a write, the file written).
  std::string Command(Job j, const std::string& file, bool store) const {
    switch (j) {
    case Job::ReadConfig: return "read-config " + file + (store ? " --store" : "");
    case Job::ReadData: return "read-data " + file + " --from 2024-01-01 --to 2024-01-02" + (store ? " --store" : "");
    case Job::Dump: return "dump";
    case Job::WriteConfig: return "write-config " + file;
    }
    return {};
  }
  QTemporaryDir dir;
  TSimProcess sim;
};

struct Fault {
  const char* name;      // the simulator's switch, with its value where it takes one
  const char* extra;     // connection options the case needs
  const char* message;   // what the one message says when the fault stays on
};

const Fault kFaults[] = {
    {"no-answer", "", "not responding"},
    {"bad-fcs", "", "CRC"},
    {"bad-hcs", "", "CRC"},
    {"format-80", "", "Frame type"},
    {"frmr", "", "Unacceptable Frame"},
    {"truncate", "", "not responding"},
    {"short-length", "", "Frame type"},
    {"flags", "", "Frame type"},
    {"empty-frame", "", "Frame type"},
    {"close", "", "closed the connection"},
    {"close-mid", "", "closed the connection"},
    {"other-address", "--strict-address", "addresses do not match"},
    {"delay", "", "not responding"},
    {"garbage", "", nullptr}, // skipped on every frame: never a failure
};

// The moment of a job (frames answered after the object list came from the cache) where a fault strikes.
int Moment(Job j, int k) {
  static const std::map<Job, std::array<int, 3>> moments = {
      // The simulator grants multiple references, so the jobs read in lists: the whole configuration takes
      // about 66 frames, the data about 324 and the dump about 637.
      {Job::ReadConfig, {12, 30, 60}},
      {Job::ReadData, {12, 150, 300}},
      {Job::Dump, {12, 300, 600}},
      // The last two strike the last frame of the comparing read and the first write after it.
      {Job::WriteConfig, {40, 65, 66}},
  };
  return moments.at(j)[size_t(k % 3)];
}

} // namespace

TEST_F(FaultsCliTest, AFaultOnceIsRecoveredWithTheCleanResult) {
  // The first read also caches the object list, so the moments below count the job's frames.
  ASSERT_EQ(Cli("read-config " + File("start.vux")).status, 0);
  // Two edited configurations: A is the meter's state for every read below; a write case writes B under the
  // fault, checks the meter holds what a clean write of B leaves, and writes A back.
  const std::string fileA = File("a.vux"), fileB = File("b.vux");
  std::vector<std::string> afterB;
  for (const std::string& f : {fileB, fileA}) {
    ASSERT_EQ(std::system(("cp " + File("start.vux") + " " + f).c_str()), 0);
    Edit(f, f == fileA ? kEditsA : kEditsB);
  }
  for (const std::string& f : {fileB, fileA}) {
    CliRun w = Cli("write-config " + f);
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_NE(w.err.find("written: 3 value(s), 0 failed"), std::string::npos) << w.err;
    if (f == fileB) {
      ASSERT_EQ(Cli("read-config " + File("back.vux")).status, 0);
      afterB = Content(File("back.vux"));
    }
  }
  ASSERT_EQ(Cli("read-config " + File("clean.vux")).status, 0);
  const std::vector<std::string> cleanConfig = Content(File("clean.vux"));
  ASSERT_NE(FirstDifference(cleanConfig, afterB), "");
  CliRun r = Cli(Command(Job::ReadData, File("clean.vxq"), false));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> cleanData = Content(File("clean.vxq"));
  r = Cli("dump");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> cleanDump = DumpContent(r.out);
  ASSERT_GT(cleanDump.size(), 1000u);

  int k = 0;
  for (const Fault& f : kFaults) {
    for (Job j : {Job::ReadConfig, Job::ReadData, Job::Dump, Job::WriteConfig}) {
      const int at = Moment(j, k++);
      const std::string value = std::string(f.name) == "delay" ? " 2500" : "";
      SCOPED_TRACE(std::string(Name(j)) + " with " + f.name + " at " + std::to_string(at));
      ASSERT_EQ(sim.Control("fault clear"), "OK");
      ASSERT_EQ(sim.Control(std::string("fault ") + f.name + " at " + std::to_string(at) + value), "OK");
      const std::string out = File(std::string("f") + std::to_string(k) + (j == Job::ReadData ? ".vxq" : ".vux"));
      if (j == Job::ReadConfig) {
        r = Cli(Command(j, out, false), true, f.extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstDifference(Content(out), cleanConfig), "");
      } else if (j == Job::ReadData) {
        r = Cli(Command(j, out, false), true, f.extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstDifference(Content(out), cleanData), "");
      } else if (j == Job::Dump) {
        r = Cli("dump", true, f.extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstDifference(DumpContent(r.out), cleanDump), "");
      } else {
        r = Cli(Command(j, fileB, false), true, f.extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("written: 3 value(s), 0 failed"), std::string::npos) << r.err;
        sim.Control("fault clear");
        ASSERT_EQ(Cli("read-config " + File("back.vux")).status, 0);
        EXPECT_EQ(FirstDifference(Content(File("back.vux")), afterB), "");
        ASSERT_EQ(Cli("write-config " + fileA).status, 0);
      }
      EXPECT_TRUE(Messages(r.err).empty()) << r.err.substr(0, 2000);
    }
  }
}

TEST_F(FaultsCliTest, AFaultForGoodEndsTheJobWithOneMessageAndNothingKept) {
  ASSERT_EQ(Cli("objects").status, 0); // the object list cached, so the faults strike the jobs
  int k = 0;
  for (const Fault& f : kFaults) {
    if (!f.message) continue;
    const Job j = Job(k % 4);
    const int at = Moment(j, k);
    ++k;
    SCOPED_TRACE(std::string(Name(j)) + " with " + f.name + " from " + std::to_string(at) + " on");
    const std::string value = std::string(f.name) == "delay" ? " 2500" : "";
    std::string target = File(std::string("g") + std::to_string(k) + (j == Job::ReadData ? ".vxq" : ".vux"));
    ASSERT_EQ(sim.Control("fault clear"), "OK");
    if (j == Job::WriteConfig) {
      // Something to write: the meter's configuration with edits.
      ASSERT_EQ(Cli("read-config " + target).status, 0);
      Edit(target, k % 2 ? kEditsA : kEditsB);
    }
    ASSERT_EQ(sim.Control(std::string("fault ") + f.name + " after " + std::to_string(at) + value), "OK");
    CliRun r = Cli(Command(j, target, true), true, f.extra);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
    const std::vector<std::string> messages = Messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err.substr(0, 2000);
    EXPECT_NE(messages[0].find(f.message), std::string::npos) << messages[0];
    if (j == Job::ReadConfig || j == Job::ReadData) {
      EXPECT_FALSE(Exists(target));
    }
  }
  sim.Control("fault clear");
  EXPECT_NE(Cli("stored", false).out.find("nothing stored"), std::string::npos);
}

// A read whose items the meter refuses is partial: listed item by item, exit 1 with nothing kept, or kept and
// marked partial with --allow-partial.
TEST_F(FaultsCliTest, APartialReadIsNotASuccess) {
  ASSERT_EQ(sim.Control("fault get-error after 250 4"), "OK");
  CliRun r = Cli("read-config " + File("p.vux") + " --store");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("item(s) could not be read: nothing was saved"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(File("p.vux")));
  EXPECT_NE(Cli("stored", false).out.find("nothing stored"), std::string::npos);

  ASSERT_EQ(sim.Control("fault get-error after 250 4"), "OK");
  r = Cli("read-config " + File("p.vux") + " --store --allow-partial");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(File("p.vux")));
  EXPECT_NE(Slurp(File("p.vux")).find("Partial=\""), std::string::npos);
  EXPECT_NE(Cli("stored", false).out.find("(partial)"), std::string::npos);
}

// Ctrl-C is heard from the first frame on: while the object list still comes (a slow meter, about 250 frames),
// the program ends within one exchange, says so, and leaves no file.
TEST_F(FaultsCliTest, CtrlCWhileConnectingEndsTheProgramPromptly) {
  ASSERT_EQ(sim.Control("fault delay always 300"), "OK");
  const std::string cmd = std::string("exec ") + QORV_CLI_PATH + " --data-dir " + Dir() + " --tcp 127.0.0.1:" +
                          std::to_string(sim.Port()) + " read-config " + File("c.vux") + " >" + Dir() + "/out 2>" +
                          Dir() + "/err";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Well into the object list: the association is up and frames come every 300 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  kill(pid, SIGINT);
  // Bound: one exchange (300 ms answer) plus the DISC, with a wide margin; a connection that does not hear
  // the signal runs on for more than a minute.
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "still connecting 10 s after Ctrl-C";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of cleanly";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(Slurp(Dir() + "/err").find("qorv-cli: cancelled"), std::string::npos) << Slurp(Dir() + "/err");
  EXPECT_FALSE(Exists(File("c.vux")));
}

// Whatever stops a connection, the user reads why: one line, in the chosen language, exit status 1.
TEST_F(FaultsCliTest, EveryFailureAtConnectSaysWhyInOneLine) {
  struct Case {
    const char* fault;  // switched on for good before connecting; empty: none
    const char* target; // empty: the simulator
    const char* lang;
    const char* message;
  } cases[] = {
      {"bad-fcs", "", "en", "Header CRC Error"},
      {"frmr", "", "en", "Unacceptable Frame"},
      {"close", "", "en", "The meter closed the connection"},
      {"close", "", "ru", "Сервер разорвал соединение!"},
      {"flags", "", "en", "Frame type error"},
      {"empty-frame", "", "pl", "Błąd typu ramki"},
      {"no-answer", "", "ua", "Пристрій не відповідає"},
      {"flags", "", "uk", "Помилка типу кадру"},
      {"", "127.0.0.1:1", "en", "qorv-cli: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.target + " " + c.lang);
    ASSERT_EQ(sim.Control("fault clear"), "OK");
    if (*c.fault) {
      ASSERT_EQ(sim.Control(std::string("fault ") + c.fault + " always"), "OK");
    }
    const std::string target = *c.target ? c.target : "127.0.0.1:" + std::to_string(sim.Port());
    const CliRun r = RunShell(std::string(QORV_CLI_PATH) + " --lang " + c.lang + " --data-dir " + Dir() + " --tcp " +
                                  target + " --timeout 400 identify",
                              Dir());
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> messages = Messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err;
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_EQ(r.out, "");
  }
}
