// The session core against the simulated meter: connecting, identification, commands, the link timers and
// reconnection, and errors.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "SimProcess.h"
#include "base/Errors.h"
#include "cosem/DlmsObject.h"
#include "protocols/Settings.h"
#include "session/DlmsSession.h"
#include "session/MeterCommands.h"

using namespace qorv;
using qorv::test::TSimProcess;

namespace {

struct Prompt : IUserPrompt {
  std::vector<std::string> errors;
  std::vector<std::string> asked;
  bool abort = false;
  void ShowError(const std::string& m) override { errors.push_back(m); }
  bool AskAbort(const std::string& m) override {
    asked.push_back(m);
    return abort;
  }
};

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start()) << sim.Error();
    session = std::make_unique<TDlmsSession>(dir.path().toStdString());
    session->setPrompt(&prompt);
    session->ModeESleep = [](int) {};
  }
  // Client 16 associates without security; the others with the low-level password.
  void ConnectTcp(int client, const std::string& password, const std::string& params = "timeout=1000") {
    PSettings settings = client == 16 ? PSettings(TSettings::Create()) : nullptr;
    session->ConnectTcp("127.0.0.1", std::to_string(sim.Port()), client, 1, password, params, settings, true);
  }
  QTemporaryDir dir;
  TSimProcess sim;
  Prompt prompt;
  std::unique_ptr<TDlmsSession> session;
};

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

} // namespace

TEST_F(SessionTest, ConnectsIdentifiesAndDerivesTheFeatureTags) {
  ConnectTcp(16, "");
  EXPECT_TRUE(session->Connected());
  EXPECT_TRUE(session->LinkUp());
  EXPECT_EQ(session->MeterSoft().toStdString(), "EM 5.1.2");
  EXPECT_EQ(session->MeterNum().toStdString(), "12345678");
  EXPECT_EQ(session->MeterType().toStdString(), "VuX 2303 ART.1503.MC.12");
  session->setIsClock(true);
  EXPECT_EQ(session->GetMeterVers(), "ALL;T;Credit;ART_T;R1;R0;I0;ICL;M;C;1X;X2;");
  EXPECT_TRUE(session->IsRelay());
  // The exchange went to a log file under the data folder.
  DIR* d = opendir((dir.path().toStdString() + "/Log").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("Log", 0) == 0) ++files;
  closedir(d);
  EXPECT_EQ(files, 1);
  session->Disconnect();
  EXPECT_FALSE(session->Connected());
  EXPECT_FALSE(session->DlmsTcp().getConnect());
}

TEST_F(SessionTest, RelayCommandsSwitchTheMetersRelay) {
  ConnectTcp(1, "ABC");
  session->SendCommand("RelayOff");
  EXPECT_EQ(session->SendCommand("GetRelayState"), "0");
  session->SendCommand("RelayOn");
  EXPECT_EQ(session->SendCommand("GetRelayState"), "1");
}

TEST_F(SessionTest, AnUnknownCommandIsAnErrorThatNamesTheCommandsAndSendsNothing) {
  ConnectTcp(1, "ABC");
  std::vector<std::string> lines;
  session->Event().OnLogEvent = [&](const TjMsgID&, const std::string& l) { lines.push_back(l); };
  for (const char* name : {"NoSuchCommand", "relayon", ""}) {
    try {
      session->SendCommand(name, "x");
      ADD_FAILURE() << "no error for \"" << name << "\"";
    } catch (const TLocalException& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("Unknown command \"" + std::string(name) + "\" (commands: RelayOn, RelayOff, ", 0), 0u) << m;
      EXPECT_NE(m.find("ClearCredit)"), std::string::npos) << m;
    }
  }
  EXPECT_TRUE(lines.empty()) << lines.front();
  session->Event().OnLogEvent = nullptr;
}

// Every named command runs on the simulated meter, and what it writes or reads is what the meter holds.
TEST_F(SessionTest, EveryNamedCommandReachesItsObjects) {
  ConnectTcp(1, "ABC");
  auto raw = [&](int cls, const char* ln) {
    auto o = session->MeterObject(cls, ln);
    EXPECT_EQ(o->getRequest(nullptr, false, 2, {}), 0) << ln;
    return o->Raw() ? ToHex(o->Raw()->ToBytes()) : std::string();
  };
  const std::string debt = "0A24" "3132" + std::string(68, '0');
  // Past 127 characters the length takes the long form.
  const std::string longText(130, 'x');
  std::string longDebt = "0A8182";
  for (int i = 0; i < 130; ++i) longDebt += "78";
  struct Case {
    const char* command;
    const char* value;
    std::string result; // what SendCommand gives
    int cls;            // then attribute 2 of this object holds `after` (class 0: nothing to check)
    const char* ln;
    std::string after;
  } cases[] = {
      {"RelayOff", "", "", 1, "0.0.196.3.3.255", "1100"},
      {"GetRelayState", "", "0", 0, "", ""},
      {"RelayOn", "", "", 1, "0.0.196.3.3.255", "1101"},
      {"RelayOff1", "", "", 1, "0.0.196.3.3.255", "1100"},
      {"RelayOn1", "", "", 1, "0.0.196.3.3.255", "1101"},
      {"OptoportLock", "", "", 1, "0.0.96.52.0.255", "0301"},
      {"SetDolg", "12", "12", 1, "0.0.128.13.2.0", debt},
      {"GetDolg", "", "12", 0, "", ""},
      {"SetDolg", longText.c_str(), longText, 1, "0.0.128.13.2.0", longDebt},
      {"GetDolg", "", longText, 0, "", ""},
      {"ShowDolg", "", "", 1, "0.0.128.13.3.0", "1101"},
      {"HideDolg", "", "", 1, "0.0.128.13.3.0", "1100"},
      {"GetMeterState", "", "3", 0, "", ""}, // 0x23: the low four bits
      {"CMF", "", "", 1, "0.0.128.0.1.255", "1101"},
      {"CAdi0", "", "", 1, "0.0.128.0.2.255", "1101"},
      // The calendar's active name (attribute 2) becomes the passive one's.
      {"ActivateCalendar", "", "", 20, "0.0.13.0.0.255", "090450415331"},
      {"ClearCredit", "", "", 3, "1.1.15.128.1.255", "0500000000"},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) {
    EXPECT_EQ(session->SendCommand(c.command, c.value), c.result) << c.command;
    if (c.cls) {
      EXPECT_EQ(raw(c.cls, c.ln), c.after) << c.command;
    }
    covered.insert(c.command);
  }
  for (const TMeterCommand& c : MeterCommands()) EXPECT_EQ(covered.count(c.Name), 1u) << c.Name << " not tried";
}

TEST_F(SessionTest, LowLevelWithoutAPasswordSendsNothingUnlessTheDefaultIsChosen) {
  // The program's settings in a folder of this test.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  const std::string simTrace = dir.path().toStdString() + "/sim.trace";
  sim.Stop();
  ASSERT_TRUE(sim.Start({"--trace", simTrace})) << sim.Error();

  EXPECT_THROW(ConnectTcp(1, ""), EAbort);
  EXPECT_FALSE(session->Connected());
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_EQ(prompt.errors[0], "A low-level association needs a password; none was given");
  // The meter heard at most the DISC that closes the line: no SNRM, no AARQ.
  std::istringstream heard(ReadText(simTrace));
  for (std::string line; std::getline(heard, line);) {
    EXPECT_EQ(line.find(" REQ "), std::string::npos) << line;
    if (line.find(" RX ") != std::string::npos) {
      EXPECT_NE(line.find(" RX 7E A0 07 03 03 53 "), std::string::npos) << line;
    }
  }

  // Chosen by the connection: the setting's value goes out (here the simulator's password of client 1).
  {
    QSettings s(QStringLiteral("VUX"), QStringLiteral("QORVd"));
    s.setValue(QStringLiteral("Security/DefaultLowPassword"), QStringLiteral("ABC"));
  }
  std::vector<std::string> lines;
  session->Event().OnLogEvent = [&](const TjMsgID&, const std::string& l) { lines.push_back(l); };
  ConnectTcp(1, "", "timeout=1000;defaultpassword=1");
  EXPECT_TRUE(session->LinkUp());
  session->Disconnect();
  session->Event().OnLogEvent = nullptr;
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_NE(all.find("AC|12|80|10|**|**|"), std::string::npos) << all;
  EXPECT_EQ(all.find("41|42|43|"), std::string::npos);

  // Unchanged setting: the built-in default, which this meter refuses.
  {
    QSettings s(QStringLiteral("VUX"), QStringLiteral("QORVd"));
    s.remove(QStringLiteral("Security/DefaultLowPassword"));
  }
  prompt.errors.clear();
  EXPECT_THROW(ConnectTcp(1, "", "timeout=1000;defaultpassword=1"), EAbort);
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_NE(prompt.errors[0].find("Login error(1)"), std::string::npos) << prompt.errors[0];
}

TEST_F(SessionTest, CommandsNeedAConnection) {
  try {
    session->SendCommand("RelayOff");
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Id(), TExceptions::eNoConnection);
    EXPECT_STREQ(e.what(), "DlmsManager No connection");
  }
  // A request through an object fails the same way and nothing is sent.
  auto o = session->MeterObject(1, "1.0.0.2.0.255");
  int rc = 0;
  try {
    rc = o->getRequest(nullptr, false, 2, {});
  } catch (const TLocalException& e) {
    rc = -1;
    EXPECT_EQ(e.Id(), TExceptions::eNoConnection);
  }
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(session->DlmsTcp().getConnect());
}

TEST_F(SessionTest, InactivityDropsTheLinkAndTheNextRequestReconnects) {
  ConnectTcp(16, "", "timeout=1000;disctimeout=1");
  EXPECT_EQ(session->InactivityMs(), 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  session->CheckTimers();
  EXPECT_FALSE(session->LinkUp());
  EXPECT_TRUE(session->Connected());
  EXPECT_FALSE(session->DlmsTcp().getConnect());
  // The next request opens the link again before its own exchange.
  auto o = session->MeterObject(1, "0.0.96.1.4.255");
  EXPECT_EQ(o->getRequest(nullptr, false, 2, {}), 0);
  EXPECT_TRUE(session->LinkUp());
}

TEST_F(SessionTest, AMeterThatStopsAnsweringIsTriedOnceMoreThenReportedOnce) {
  ConnectTcp(16, "");
  EXPECT_TRUE(sim.Control("fault no-answer always").rfind("OK", 0) == 0);
  auto o = session->MeterObject(1, "0.0.96.1.4.255");
  // The request is sent again over a new connection, which finds no answer either: one error, no Abort/Ignore
  // question, and the request ends with the quiet abort.
  EXPECT_THROW(o->getRequest(nullptr, false, 2, {}), EAbort);
  EXPECT_FALSE(session->LinkUp());
  EXPECT_TRUE(prompt.asked.empty());
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_NE(prompt.errors[0].find("Read null"), std::string::npos) << prompt.errors[0];
  EXPECT_TRUE(o->GetAttributes(2)->getError.has_value());
  // Once the meter answers again, the next request reconnects.
  sim.Control("fault no-answer off");
  EXPECT_EQ(o->getRequest(nullptr, false, 2, {}), 0);
  EXPECT_TRUE(session->LinkUp());
}

TEST_F(SessionTest, ASilentMeterAtConnectIsReportedOnce) {
  sim.Control("fault no-answer always");
  EXPECT_THROW(ConnectTcp(16, ""), EAbort);
  EXPECT_FALSE(session->Connected());
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_EQ(prompt.errors[0], "HdlcError Read null!!!");
}

TEST_F(SessionTest, AWrongPasswordIsALoginErrorShownWithOk) {
  EXPECT_THROW(ConnectTcp(1, "WRONG"), EAbort);
  EXPECT_FALSE(session->Connected());
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_NE(prompt.errors[0].find("Login error"), std::string::npos);
}

TEST_F(SessionTest, ModeEOverTcpThroughTheGateway) {
  ConnectTcp(16, "", "timeout=1000;modeE=1");
  EXPECT_TRUE(session->ModeE());
  EXPECT_EQ(session->Device().ServerAddress().Integer, 144);
  EXPECT_EQ(session->MeterSoft().toStdString(), "EM 5.1.2");
}

TEST_F(SessionTest, ObjectListIsCachedByClientAndFirmware) {
  ConnectTcp(16, "", "timeout=1000;disctimeout=0");
  QDomElement node = session->GetDlmsAssociationObjects(false);
  EXPECT_EQ(node.tagName(), "EM_5-1-2");
  EXPECT_EQ(node.parentNode().toElement().tagName(), "AssociationObjects16");
  size_t count = session->Device().ObjectList().Count();
  EXPECT_GT(count, 10u);
  EXPECT_TRUE(session->IsClock());
  EXPECT_EQ(session->AssociationObjects().count("0.0.96.3.10.255"), 1u);
  EXPECT_EQ(session->MeterVers(), "ALL;T;Credit;ART_T;R1;R0;I0;ICL;M;C;1X;X2;");
  session->Disconnect();

  // A second session with the same client and firmware takes the list from the cache: no object list GET.
  TDlmsSession second(dir.path().toStdString());
  std::vector<std::string> lines;
  second.Event().OnLogEvent = [&](const TjMsgID&, const std::string& l) { lines.push_back(l); };
  second.ConnectTcp("127.0.0.1", std::to_string(sim.Port()), 16, 1, "", "timeout=1000", TSettings::Create(), true);
  EXPECT_EQ(second.Device().ObjectList().Count(), count);
  const std::string listGet = "C0|01|C1|00|0F|00|00|28|00|00|FF|02|";
  auto asked = [&] {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(listGet) != std::string::npos; });
  };
  EXPECT_EQ(asked(), 0);
  // Reading it again goes to the meter and overwrites the entry.
  second.GetDlmsAssociationObjects(true);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(second.Device().ObjectList().Count(), count);
  // The pruned configuration part exists for this meter.
  EXPECT_FALSE(second.GetDlmsConfig().isNull());
  second.Disconnect();
}

TEST_F(SessionTest, ASegmentingMeterDeliversTheWholeObjectList) {
  ConnectTcp(16, "", "timeout=1000;disctimeout=0");
  size_t inBlocks = session->Device().ObjectList().Count();
  ASSERT_EQ(sim.Control("fault segment always").rfind("OK", 0), 0u);
  std::vector<std::string> lines;
  session->Event().OnLogEvent = [&](const TjMsgID&, const std::string& l) { lines.push_back(l); };
  session->GetDlmsAssociationObjects(true);
  EXPECT_EQ(session->Device().ObjectList().Count(), inBlocks);
  // The answer came in frames with the segmentation bit, each asked for with RR.
  auto segmented = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("<--  7E|A8|") != std::string::npos; });
  EXPECT_GT(segmented, 5);
  EXPECT_EQ(session->SendCommand("GetMeterState").empty(), false);
  session->Event().OnLogEvent = nullptr; // `lines` ends here; the session lives on in the fixture
}

TEST(SessionPty, ModeEOnASerialLine) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({}, true)) << sim.Error();
  QTemporaryDir dir;
  TDlmsSession session(dir.path().toStdString());
  session.ModeESleep = [](int) {};
  session.Connect(sim.PtyPath(), 9600, 16, 1, "", "timeout=1000;modeE=1", TSettings::Create(), true);
  EXPECT_TRUE(session.LinkUp());
  EXPECT_EQ(session.MeterSoft().toStdString(), "EM 5.1.2");
  session.Disconnect();
}

// A long answer's blocks are reported by the DLMS layer as they come, in a ciphered association as in a plain one
// (the trace of a ciphered frame shows no block numbers).
TEST_F(SessionTest, BlocksOfALongAnswerAreReportedAsTheyCome) {
  ConnectTcp(16, "");
  std::vector<std::string> shown;
  session->OnProgressText = [&](const std::string& t) { shown.push_back(t); };
  auto profile = session->MeterObject(7, "1.0.99.1.0.255");
  ASSERT_EQ(profile->getRequest(nullptr, false, 2, {}), 0);
  // The buffer comes in blocks of 127 bytes: each acknowledged block is shown by its number.
  ASSERT_FALSE(shown.empty());
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], "(" + std::to_string(i + 1) + ")");
}

namespace {
// HLS settings of the simulated meter's client 32.
TConnectionSettings Client32(int port) {
  TConnectionSettings s;
  s.Host = "127.0.0.1";
  s.TcpPort = static_cast<uint16_t>(port);
  s.TimeoutMs = 1000;
  s.ClientAddress = 32;
  s.Security = TConnectionSettings::TSecurity::Hls5;
  s.CipherKey = ParseHex("000102030405060708090A0B0C0D0E0F");
  s.AuthKey = ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
  return s;
}
} // namespace

// The invocation counter is read through the public client before a ciphered association; a meter that
// refuses a counter it has already seen takes the next connection only when it starts from that counter.
TEST_F(SessionTest, ACipheredConnectionStartsFromTheCounterReadThroughThePublicClient) {
  ASSERT_EQ(sim.Control("fault reject-replay always"), "OK");
  session->CounterPauseMs = 0;
  TConnectionSettings s = Client32(sim.Port());
  std::vector<std::string> lines;
  session->Event().OnLogEvent = [&](const TjMsgID&, const std::string& l) { lines.push_back(l); };

  EXPECT_FALSE(session->ReadCounter([&] {
    TConnectionSettings pub = s;
    pub.ClientAddress = 16;
    return pub;
  }()).has_value()) << "the public client has no counter to read";
  std::optional<uint32_t> first = session->ReadCounter(s);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(session->Connected()) << "the public connection is closed again";

  s.ReadInvocationCounter = true;
  for (int round = 0; round < 2; ++round) {
    session->Open(s, false);
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(session->UserId(), 32);
    session->Disconnect();
  }
  const std::optional<uint32_t> later = session->ReadCounter(s);
  ASSERT_TRUE(later.has_value());
  EXPECT_GT(*later, *first) << "the meter took the ciphered requests";
  EXPECT_TRUE(prompt.errors.empty()) << prompt.errors.front();

  // Without the read the association starts from 0, which this meter has seen.
  s.ReadInvocationCounter = false;
  EXPECT_THROW(session->Open(s, false), EAbort);
  ASSERT_EQ(prompt.errors.size(), 1u);
  EXPECT_FALSE(session->Connected());
  session->Event().OnLogEvent = nullptr;
  const auto reads = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Invocation counter: 0.0.43.1.2.255 through the public client") != std::string::npos;
  });
  EXPECT_EQ(reads, 4);
}
