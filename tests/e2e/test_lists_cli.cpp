// Several attributes per request against the simulated meter: the whole configuration read in lists is the
// file read one attribute at a time, with far fewer requests and bytes; a meter that does not grant multiple
// references is read as before; an attribute's own error inside a list answer marks that item only; a page's
// writes go as one SET list and read back; a ciphered association uses lists too.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <sstream>

#include "SimProcess.h"

using qorv::test::CliRun;
using qorv::test::RunShell;
using qorv::test::Slurp;
using qorv::test::TSimProcess;

namespace {

const char* kLow = "--client 1 --auth low --password ABC";
const char* kHls = "--client 32 --auth hls5 --cipher-key 000102030405060708090A0B0C0D0E0F "
                   "--auth-key D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF";

// Requests served, list requests, attributes asked for and link bytes, from the simulator's "stats".
struct TStats {
  long requests = -1, lists = -1, attributes = -1, in = -1, out = -1;
};

TStats Parse(const std::string& line) {
  TStats s;
  std::istringstream in(line);
  std::string word;
  std::map<std::string, long*> fields{{"requests", &s.requests}, {"lists", &s.lists}, {"attributes", &s.attributes},
                                      {"in", &s.in}, {"out", &s.out}};
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    auto it = fields.find(word.substr(0, eq));
    if (it != fields.end()) *it->second = std::stol(word.substr(eq + 1));
  }
  return s;
}

class ListsCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The meter's clock stands still, so two reads of it give the same configuration.
    ASSERT_TRUE(sim.Start({"--time", "2024-05-01T11:00:00"})) << sim.Error();
    ASSERT_EQ(sim.Control("speed 0"), "OK");
  }
  std::string Dir() const { return dir.path().toStdString(); }
  CliRun Cli(const std::string& args, const char* who = kLow) {
    return RunShell(std::string(QORV_CLI_PATH) + " --data-dir " + Dir() + " --tcp 127.0.0.1:" +
                        std::to_string(sim.Port()) + " --timeout 400 " + who + " " + args,
                    Dir());
  }
  std::string File(const char* name) const { return Dir() + "/" + name; }
  // Runs a command and gives what the meter counted for it.
  TStats Counted(const std::string& args, const char* who = kLow) {
    EXPECT_EQ(sim.Control("stats reset"), "OK");
    CliRun r = Cli(args, who);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return Parse(sim.Control("stats"));
  }
  QTemporaryDir dir;
  TSimProcess sim;
};

// A saved configuration without the times of the client's own clock (when it was read).
std::string WithoutReadTimes(const std::string& path) {
  QString text = QString::fromStdString(Slurp(path));
  text.remove(QRegularExpression(QStringLiteral(" (SysTime|en|pl|ru|ua)=\"\\d\\d/\\d\\d/\\d{2,4} \\d\\d:\\d\\d:\\d\\d\"")));
  return text.toStdString();
}

// Path -> Error of every element that has one.
std::map<QString, QString> Errors(const std::string& path) {
  std::map<QString, QString> out;
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return out;
  QDomDocument d;
  d.setContent(f.readAll());
  std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& e, const QString& p) {
    const QString here = p + QLatin1Char('/') + e.tagName();
    if (e.hasAttribute(QStringLiteral("Error"))) out[here] = e.attribute(QStringLiteral("Error"));
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c, here);
  };
  walk(d.documentElement(), {});
  return out;
}

QString ValueAt(const std::string& path, const QString& obis) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<no file>");
  QDomDocument d;
  d.setContent(f.readAll());
  QString found = QStringLiteral("<none>");
  std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
    if (e.attribute(QStringLiteral("OBIS")) == obis) found = e.attribute(QStringLiteral("Val"));
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c);
  };
  walk(d.documentElement());
  return found;
}

void SetValueAt(const std::string& path, const std::map<QString, QString>& edits) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QDomDocument d;
  ASSERT_TRUE(d.setContent(f.readAll()));
  f.close();
  std::function<void(QDomElement)> walk = [&](QDomElement e) {
    auto it = edits.find(e.attribute(QStringLiteral("OBIS")));
    if (it != edits.end()) e.setAttribute(QStringLiteral("Val"), it->second);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c);
  };
  walk(d.documentElement());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(d.toByteArray());
}

} // namespace

TEST_F(ListsCliTest, WholeConfigurationInListsIsTheFileReadOneByOne) {
  // The first read fills the object-list cache; the ones measured read the configuration only.
  ASSERT_EQ(Cli("read-config " + File("warm.vux")).status, 0);
  const TStats lists = Counted("read-config " + File("lists.vux"));
  ASSERT_EQ(sim.Control("multiple-references off"), "OK");
  const TStats single = Counted("read-config " + File("single.vux"));

  // Not granted: one attribute per request, as the reading did before lists existed (the AARQ, the GETs of
  // which some repeat an attribute, one GET of a next block, for the simulated meter's configuration).
  EXPECT_EQ(single.lists, 0);
  EXPECT_EQ(single.requests, 474);
  // Granted: every attribute once, several per request.
  EXPECT_GT(lists.lists, 0);
  EXPECT_LT(lists.attributes, single.attributes) << "an attribute read twice";
  EXPECT_LT(lists.requests * 4, single.requests);
  EXPECT_LT((lists.in + lists.out) * 10, (single.in + single.out) * 6);

  // The same configuration, byte for byte once the client's own read times are left out.
  const std::string a = WithoutReadTimes(File("lists.vux")), b = WithoutReadTimes(File("single.vux"));
  ASSERT_GT(a.size(), 10000u);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(Errors(File("lists.vux")).empty());
}

// List answers longer than the meter's block size come in blocks (GET-response-with-datablock carrying the
// list's results), which are fetched and put together.
TEST_F(ListsCliTest, ListAnswersInBlocksArePutTogether) {
  ASSERT_EQ(Cli("read-config " + File("plain.vux")).status, 0);
  ASSERT_EQ(sim.Control("block-size 20"), "OK");
  const std::string trace = File("trace.txt");
  const TStats s = Counted("--trace " + trace + " read-config " + File("blocks.vux"));
  EXPECT_GT(s.lists, 0);
  const std::string t = Slurp(trace);
  EXPECT_NE(t.find("GET-request-with-list"), std::string::npos);
  EXPECT_NE(t.find("GET-request-next"), std::string::npos) << "no list answer came in blocks";
  EXPECT_TRUE(Errors(File("blocks.vux")).empty());
  EXPECT_EQ(WithoutReadTimes(File("blocks.vux")), WithoutReadTimes(File("plain.vux")));
}

TEST_F(ListsCliTest, AnItemsOwnErrorInAListMarksThatItemOnly) {
  ASSERT_EQ(Cli("read-config " + File("warm.vux")).status, 0);
  // The sixth attribute the meter reads from now on answers "read-write denied", inside a list answer.
  ASSERT_EQ(sim.Control("fault get-error at 5 3"), "OK");
  const TStats s = Counted("read-config " + File("partial.vux") + " --allow-partial");
  EXPECT_GT(s.lists, 0);
  const auto errors = Errors(File("partial.vux"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.begin()->second.indexOf(QStringLiteral("ReadWriteDenied")), -1) << errors.begin()->second.toStdString();
  // Every other item holds what a clean read holds.
  ASSERT_EQ(Cli("read-config " + File("clean.vux")).status, 0);
  EXPECT_TRUE(Errors(File("clean.vux")).empty());
  const std::string partial = WithoutReadTimes(File("partial.vux")), clean = WithoutReadTimes(File("clean.vux"));
  EXPECT_NE(partial, clean);
  size_t differing = 0;
  std::istringstream p(partial), c(clean);
  for (std::string lp, lc; std::getline(p, lp) && std::getline(c, lc);) differing += lp != lc;
  EXPECT_LE(differing, 2u) << "only the failed item (and the partial count) differ";
}

// A list answer that is not one (another service's tag) fails that request as a whole: with Ignore (the
// command line's answer) its attributes are read again one at a time, so nothing is lost.
TEST_F(ListsCliTest, AListThatFailsAsAWholeIsReadAgainOneByOne) {
  ASSERT_EQ(Cli("read-config " + File("plain.vux")).status, 0);
  ASSERT_EQ(sim.Control("fault wrong-tag at 3"), "OK");
  const TStats s = Counted("read-config " + File("again.vux"));
  EXPECT_GT(s.lists, 0);
  EXPECT_TRUE(Errors(File("again.vux")).empty());
  EXPECT_EQ(WithoutReadTimes(File("again.vux")), WithoutReadTimes(File("plain.vux")));
}

TEST_F(ListsCliTest, APagesWritesGoAsOneSetListAndReadBack) {
  ASSERT_EQ(Cli("read-config " + File("a.vux")).status, 0);
  const QString zone = QStringLiteral("0,0,1,0,0,255:8:3:Long"), deviation = QStringLiteral("0,0,1,0,0,255:8:7:Integer");
  ASSERT_EQ(ValueAt(File("a.vux"), zone), "-120");
  ASSERT_EQ(ValueAt(File("a.vux"), deviation), "60");
  SetValueAt(File("a.vux"), {{zone, QStringLiteral("60")}, {deviation, QStringLiteral("30")}});
  const std::string trace = File("trace.txt");
  CliRun r = Cli("--trace " + trace + " write-config " + File("a.vux"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("written: 2 value(s)"), std::string::npos) << r.err;
  const std::string t = Slurp(trace);
  EXPECT_NE(t.find("SET-request-with-list"), std::string::npos);
  EXPECT_NE(t.find("SET-response-with-list"), std::string::npos);
  EXPECT_EQ(t.find("SET-request-normal"), std::string::npos) << "both values in the one list";
  ASSERT_EQ(Cli("read-config " + File("b.vux")).status, 0);
  EXPECT_EQ(ValueAt(File("b.vux"), zone), "60");
  EXPECT_EQ(ValueAt(File("b.vux"), deviation), "30");

  // A write the meter refuses inside the list is that item's failure only.
  SetValueAt(File("b.vux"), {{zone, QStringLiteral("-60")}, {deviation, QStringLiteral("15")}});
  ASSERT_EQ(sim.Control("fault set-result once 3"), "OK");
  r = Cli("write-config " + File("b.vux"));
  EXPECT_NE(r.err.find("written: 1 value(s), 1 failed"), std::string::npos) << r.err;
  ASSERT_EQ(Cli("read-config " + File("c.vux")).status, 0);
  EXPECT_EQ(ValueAt(File("c.vux"), zone), "60") << "refused";
  EXPECT_EQ(ValueAt(File("c.vux"), deviation), "15");
}

TEST_F(ListsCliTest, CipheredAssociationReadsInListsAndDumpMatchesOneByOne) {
  ASSERT_EQ(Cli("read-config " + File("warm.vux"), kHls).status, 0);
  const TStats ciphered = Counted("read-config " + File("hls.vux"), kHls);
  EXPECT_GT(ciphered.lists, 0);
  EXPECT_TRUE(Errors(File("hls.vux")).empty());

  // Every readable attribute of every object, with the object list from the cache both times.
  CliRun warm = Cli("dump");
  ASSERT_EQ(warm.status, 0) << warm.err;
  std::string listedOut, singleOut;
  auto dump = [&](std::string& out) {
    EXPECT_EQ(sim.Control("stats reset"), "OK");
    CliRun r = Cli("dump");
    EXPECT_EQ(r.status, 0) << r.err;
    out = r.out;
    return Parse(sim.Control("stats"));
  };
  const TStats listed = dump(listedOut);
  ASSERT_EQ(sim.Control("multiple-references off"), "OK");
  const TStats single = dump(singleOut);
  EXPECT_GT(listed.lists, 0);
  EXPECT_EQ(single.lists, 0);
  EXPECT_EQ(listed.attributes, single.attributes);
  EXPECT_LT(listed.requests * 2, single.requests);
  EXPECT_GT(listedOut.size(), 10000u);
  EXPECT_EQ(listedOut, singleOut);
  EXPECT_EQ(listedOut, warm.out);
}
