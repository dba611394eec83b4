// The real client (TDlms over TjTCPClient) against qorv-meter-sim: both sides parse with their own code,
// so a misunderstanding of the standard shows here.

#include <gtest/gtest.h>

#include "SimProcess.h"
#include "base/Errors.h"
#include "crypto/Crypto.h"
#include "protocols/Dlms.h"
#include "support/FakeMeter.h"
#include "transport/TcpClient.h"

using namespace qorv;
using namespace qorv::test;

namespace {

// Each test builds its own fixture, so it gets a fresh simulator process and a client wired to it.
// The constructor configures and opens the TCP port before handing it to the device, then makes
// TDlms the active protocol. The client address is the only per-test choice: 16, 1 or 32 selects
// the login each test exercises.
struct ClientFixture {
  explicit ClientFixture(int client, std::vector<std::string> simArgs = {}) {
    // EXPECT rather than ASSERT, because fatal assertions cannot return out of a constructor; a
    // failed start is recorded and the fixture keeps building.
    EXPECT_TRUE(sim.Start(simArgs)) << sim.Error();
    port->setHost("127.0.0.1");
    port->setPort(uint16_t(sim.Port()));
    port->setTotalTimeoutConstant(1000);
    port->Open("");
    dev.setPort(port);
    dev.setServerAddress(TDevAddress(144));
    dev.setClientAddress(TDevAddress(client));
    dev.AddProtocol(dlms);
    dev.setActiveProtocol("TDlms");
    // Collects every exception the device reports. A null exception pointer is stored as an empty
    // string, so one entry is still counted per report.
    dev.OnException = [this](TDevice&, TMethod, const PDevObject&, const std::exception* e, TExceptionAction&) {
      reported.push_back(e ? e->what() : "");
    };
  }
  // Turns a login into one string: "connected" on success, else the error text, so tests can
  // compare results directly.
  std::string Login(const PSettings& settings) {
    try {
      dlms->Connect("", settings);
    } catch (const TLocalException& e) {
      // The untranslated sentence: another test in this process may have loaded the texts that translate it.
      return e.Record().Sentence();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "connected";
  }
  // A fresh test object on this device, chosen by class and logical name; reads land in Raw and
  // writes go from NewValues.
  std::shared_ptr<TTestCosemObject> Object(uint16_t cls, TObis ln) {
    return std::make_shared<TTestCosemObject>(&dev, cls, ln);
  }
  TSimProcess sim;
  TDevice dev;
  std::shared_ptr<TjTCPClient> port = std::make_shared<TjTCPClient>();
  // Members are built in declaration order, so dev exists before dlms takes its address, and dlms
  // is destroyed before dev.
  std::shared_ptr<TDlms> dlms = std::make_shared<TDlms>(&dev);
  std::vector<std::string> reported;
};

TEST(SimWithClient, NoSecurityGetAndObjectListInBlocks) {
  ClientFixture f(16);
  auto none = TSettings::Create();
  none->setSecurity(0);
  ASSERT_EQ(f.Login(none), "connected");
  auto fw = f.Object(1, TObis(1, 0, 0, 2, 0, 255));
  ASSERT_EQ(f.dlms->getRequest(fw, 2, {}), 0);
  EXPECT_EQ(ToHex(fw->Raw[2]), "0908454D20352E312E32");
  auto list = f.Object(15, TObis(0, 0, 40, 0, 0, 255));
  ASSERT_EQ(f.dlms->getRequest(list, 2, {}), 0);
  // The object list is expected to be at least 500 bytes, enough that reading it exercises the
  // block transfer named in the test.
  ASSERT_GE(list->Raw[2].size(), 500u);
  EXPECT_EQ(list->Raw[2][0], 0x01);
  auto counter = f.Object(1, TObis(0, 0, 43, 1, 2, 255));
  ASSERT_EQ(f.dlms->getRequest(counter, 2, {}), 0);
  EXPECT_EQ(ToHex(counter->Raw[2]), "0600000000");
  f.dlms->Disconnect();
}

TEST(SimWithClient, LowLevelSetIsReadBackAndAWrongPasswordIsRefused) {
  ClientFixture f(1);
  f.dlms->SetPassword("ABC");
  ASSERT_EQ(f.Login(nullptr), "connected");
  auto shown = f.Object(1, TObis(0, 0, 128, 13, 3, 0));
  shown->NewValues[2] = ParseHex("11 01");
  ASSERT_EQ(f.dlms->setRequest(shown, 2, {}), 0);
  ASSERT_EQ(f.dlms->getRequest(shown, 2, {}), 0);
  EXPECT_EQ(ToHex(shown->Raw[2]), "1101");
  f.dlms->SetPassword("ABD");
  // The password differs from the one that just logged in by one character, and this must give
  // exactly the login error text.
  EXPECT_EQ(f.Login(nullptr), "DlmsError Login error(1)");
}

TEST(SimWithClient, HlsGmacBothWaysThenCipheredGet) {
  ClientFixture f(32);
  auto cipher = TGloCipher::Create(ParseHex("5155525600000001"));
  cipher->SetBlockCipherKey(ParseHex("000102030405060708090A0B0C0D0E0F"));
  cipher->SetAuthenticationKey(ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"));
  cipher->SetSecurity(0x30);
  auto settings = TSettings::Create();
  // A fresh random challenge is set on the settings before the login that uses them.
  settings->getCtoS()->setArray(crypto::GenerateChallenge());
  InstallCiphering(*settings, cipher);
  ASSERT_EQ(f.Login(settings), "connected");
  auto fw = f.Object(1, TObis(1, 0, 0, 2, 0, 255));
  ASSERT_EQ(f.dlms->getRequest(fw, 2, {}), 0);
  EXPECT_EQ(ToHex(fw->Raw[2]), "0908454D20352E312E32");
  // The meter's wrong f(CtoS) is a login error on the client side.
  ASSERT_EQ(f.sim.Control("fault hls-wrong once"), "OK");
  // The second login reuses the same settings, but the simulator's one-time fault makes its answer
  // to the challenge wrong.
  EXPECT_NE(f.Login(settings), "connected");
}

} // namespace
