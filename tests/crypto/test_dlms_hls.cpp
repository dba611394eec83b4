// The HLS-GMAC association and ciphered services of TDlms against a frame-level meter that uses the real
// ciphering: both sides' counters, the mutual challenge check, tag failures and the ciphered block sizes.

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/Crypto.h"
#include "protocols/Dlms.h"
#include "support/DlmsAare.h"
#include "support/FakeMeter.h"

using namespace qorv;
using namespace qorv::test;

namespace {

const Bytes kEk = ParseHex("000102030405060708090A0B0C0D0E0F");
const Bytes kAk = ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
const Bytes kClientTitle = ParseHex("4D4D4D0000000001");
const Bytes kMeterTitle = ParseHex("4D4D4D0000BC614E");
const Bytes kStoC = ParseHex("503677524A323146");

struct HlsMeter {
  enum class Mode { Good, WrongReply, NoReturnData, NoChallenge, BadTagOnGet, PlainGet };
  Mode mode = Mode::Good;
  PGloCipher cipher = [] {
    PGloCipher c = TGloCipher::Create(kMeterTitle);
    c->SetBlockCipherKey(kEk);
    c->SetAuthenticationKey(kAk);
    c->SetSecurity(0x30);
    c->SetInvocationCounter(500);
    return c;
  }();
  Bytes ctos;
  std::vector<uint32_t> clientCounters;
  std::vector<Bytes> plainRequests;
  std::vector<size_t> cipheredSizes;

  std::optional<Bytes> Answer(const Bytes& m) {
    if (m[0] == 0x60) {
      // CtoS from the calling authentication value, the InitiateRequest deciphered with the client's title.
      // After the context name, title, requirements and mechanism (all free of the byte AC here).
      auto ac = std::find(m.begin() + 13, m.end(), 0xAC);
      ctos.assign(ac + 4, ac + 4 + ac[3]);
      auto be = std::find(ac, m.end(), 0xBE);
      Bytes glo(be + 4, m.end());
      clientCounters.push_back(Counter(glo));
      plainRequests.push_back(cipher->Decrypt(kClientTitle, glo));
      Bytes ui = cipher->Encrypt(0x28, kMeterTitle, PlainInitiateResponse());
      return MakeAare(0, &kMeterTitle, mode == Mode::NoChallenge ? nullptr : &kStoC, ui, true);
    }
    cipheredSizes.push_back(m.size());
    clientCounters.push_back(Counter(m));
    Bytes plain = cipher->Decrypt(kClientTitle, m);
    plainRequests.push_back(plain);
    if (plain[0] == 0xC3) {
      Bytes reply(plain.end() - 17, plain.end());
      if (!cipher->CheckHlsReply(kClientTitle, kStoC, reply)) return cipher->Encrypt(0xCF, kMeterTitle, ParseHex("C7 01 C1 03"));
      Bytes f = cipher->Encrypt(9, kMeterTitle, ctos, true);
      if (mode == Mode::WrongReply) f.back() ^= 1;
      Bytes answer = ParseHex("C7 01 C1 00");
      if (mode != Mode::NoReturnData) {
        answer.insert(answer.end(), {0x01, 0x00, 0x09, 0x11});
        answer.insert(answer.end(), f.begin() + 2, f.end());
      }
      return cipher->Encrypt(0xCF, kMeterTitle, answer);
    }
    if (plain[0] == 0xC0) {
      if (mode == Mode::PlainGet) return ParseHex("C4 01 C1 00 11 07");
      Bytes a = cipher->Encrypt(0xCC, kMeterTitle, ParseHex("C4 01 C1 00 11 07"));
      if (mode == Mode::BadTagOnGet) a.back() ^= 0x40;
      return a;
    }
    if (plain[0] == 0xC1) return cipher->Encrypt(0xCD, kMeterTitle, plain[1] == 1 ? ParseHex("C5 01 C1 00") : ParseHex("C5 03 C1 00 00 00 00 02"));
    return std::nullopt;
  }
  static uint32_t Counter(const Bytes& glo) {
    size_t at = glo[1] == 0x81 ? 4 : 3;
    return (uint32_t(glo[at]) << 24) | (uint32_t(glo[at + 1]) << 16) | (uint32_t(glo[at + 2]) << 8) | glo[at + 3];
  }
};

struct HlsFixture {
  HlsFixture() {
    dev.setPort(port);
    dev.setServerAddress(TDevAddress(144));
    dev.setClientAddress(TDevAddress(48));
    port->ClientAddress = 48;
    dev.AddProtocol(dlms);
    dev.setActiveProtocol("TDlms");
    dev.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction&) {};
    clientCipher->SetBlockCipherKey(kEk);
    clientCipher->SetAuthenticationKey(kAk);
    clientCipher->SetSecurity(0x30);
    clientCipher->SetInvocationCounter(10);
    settings->getCtoS()->setArray(crypto::GenerateChallenge());
    InstallCiphering(*settings, clientCipher);
    port->OnMessage = [this](const Bytes& m) { return meter.Answer(m); };
  }
  TDevice dev;
  std::shared_ptr<TFakeMeterPort> port = std::make_shared<TFakeMeterPort>();
  std::shared_ptr<TDlms> dlms = std::make_shared<TDlms>(&dev);
  PGloCipher clientCipher = TGloCipher::Create(kClientTitle);
  std::shared_ptr<TSettings> settings = TSettings::Create();
  std::shared_ptr<TTestCosemObject> obj = std::make_shared<TTestCosemObject>(&dev, 3, TObis(1, 0, 1, 8, 0, 255));
  HlsMeter meter;
};

std::string LoginFailure(HlsFixture& f) {
  try {
    f.dlms->Connect("", f.settings);
  } catch (const TLocalException& e) {
    return e.Message();
  }
  return "connected";
}

} // namespace

TEST(DlmsHls, MutualHandshakeThenCipheredGet) {
  HlsFixture f;
  EXPECT_EQ(f.dlms->Connect("", f.settings), 0);
  EXPECT_EQ(f.settings->getServerSystemTitle()->ToBytes(), kMeterTitle);
  EXPECT_EQ(f.settings->getStoC()->ToBytes(), kStoC);
  // The InitiateRequest went out ciphered with counter n, the HLS reply used n+1, its ACTION n+2.
  ASSERT_EQ(f.meter.clientCounters.size(), 2u);
  EXPECT_EQ(f.meter.clientCounters[0], 10u);
  EXPECT_EQ(f.meter.clientCounters[1], 12u);
  EXPECT_EQ(ToHex(f.meter.plainRequests[0]), "01000000065F1F0400001A1DFFFF");
  const Bytes& action = f.meter.plainRequests[1];
  EXPECT_EQ(ToHex(Bytes(action.begin(), action.begin() + 15)), "C301C1000F0000280000FF01010911");
  EXPECT_EQ(ToHex(Bytes(action.begin() + 15, action.begin() + 20)), "100000000B");

  EXPECT_EQ(f.dlms->getRequest(f.obj, 2, {}), 0);
  EXPECT_EQ(ToHex(f.obj->Raw[2]), "1107"); // exactly the value, no trailer
  EXPECT_EQ(ToHex(f.meter.plainRequests.back()), "C001C100030100010800FF0200");
  EXPECT_EQ(f.port->Messages.back()[0], 0xC8);
}

TEST(DlmsHls, TheMeterMustProveItHoldsTheKeys) {
  struct Case {
    HlsMeter::Mode mode;
    const char* message;
  } cases[] = {
      {HlsMeter::Mode::WrongReply, "DlmsError Login error(255)"},
      {HlsMeter::Mode::NoReturnData, "DlmsError Login error(255)"},
      {HlsMeter::Mode::NoChallenge, "DlmsError Login error(255)"},
  };
  for (const Case& c : cases) {
    HlsFixture f;
    f.meter.mode = c.mode;
    EXPECT_EQ(LoginFailure(f), c.message);
    // The link is dropped after a failed login.
    EXPECT_EQ(f.port->Controls.back(), 0x53);
  }
}

TEST(DlmsHls, WrongKeyOnTheClientIsRefusedByTheMeter) {
  HlsFixture f;
  f.clientCipher->SetAuthenticationKey(ParseHex("00000000000000000000000000000000"));
  // The meter cannot read our InitiateRequest: its decipher raises, so it never answers and the link reports.
  f.dlms->RepeatPauseMs = 0;
  EXPECT_THROW(f.dlms->Connect("", f.settings), std::exception);
}

TEST(DlmsHls, BadTagOrPlainAnswerIsAnError) {
  for (HlsMeter::Mode mode : {HlsMeter::Mode::BadTagOnGet, HlsMeter::Mode::PlainGet}) {
    HlsFixture f;
    f.dlms->Connect("", f.settings);
    f.meter.mode = mode;
    try {
      f.dlms->getRequest(f.obj, 2, {});
      FAIL();
    } catch (const TLocalException& e) {
      EXPECT_EQ(e.Kind(), "DlmsError");
      ASSERT_TRUE(f.obj->AttributeErrors[2].has_value());
    }
    EXPECT_TRUE(f.obj->Raw.empty());
  }
}

TEST(DlmsHls, CipheredSetRoomsAndTheWholeBlockOnTheWire) {
  struct Case {
    size_t body;
    std::vector<size_t> wire; // ciphered message sizes
  } cases[] = {
      {104, {126}},
      {106, {134, 29}},
  };
  for (const Case& c : cases) {
    HlsFixture f;
    f.dlms->Connect("", f.settings);
    EXPECT_EQ(f.dlms->SetRoom(), 104);
    f.meter.cipheredSizes.clear();
    f.obj->NewValues[2] = Bytes(c.body - 10, 0x44);
    EXPECT_EQ(f.dlms->setRequest(f.obj, 2, {}), 0);
    EXPECT_EQ(f.meter.cipheredSizes, c.wire) << c.body;
    if (c.wire.size() > 1) {
      EXPECT_EQ(f.meter.plainRequests[2].size(), 114u);
    }
  }
}

// For support, the messages of a ciphered association can be traced deciphered: by name, with a secret value
// (here the association's own secret) masked as it is in a plain association, and never a key.
TEST(DlmsHls, DecipheredTraceNamesTheMessagesAndMasksSecrets) {
  HlsFixture f;
  std::vector<std::string> trace;
  f.dev.OnLog = [&](TDevice&, TMethod, const PDevObject& o) {
    PData d = o->Log();
    trace.push_back(d ? FormatTraceLine(o->GetName(), d->getData(), size_t(d->getSize()), o->LogMasks()) : o->GetName());
  };
  f.dlms->TraceDeciphered = true;
  ASSERT_EQ(f.dlms->Connect("", f.settings), 0);
  ASSERT_EQ(f.dlms->getRequest(f.obj, 2, {}), 0);
  auto association = std::make_shared<TTestCosemObject>(&f.dev, 15, TObis(0, 0, 40, 0, 0, 255));
  association->NewValues[7] = ParseHex("09 08 53 33 43 52 33 54 21 21"); // "S3CR3T!!"
  ASSERT_EQ(f.dlms->setRequest(association, 7, {}), 0);

  auto has = [&](const std::string& line) { return std::find(trace.begin(), trace.end(), line) != trace.end(); };
  EXPECT_TRUE(has("deciphered GET-request-normal C0|01|C1|00|03|01|00|01|08|00|FF|02|00|"));
  EXPECT_TRUE(has("deciphered GET-response-normal C4|01|C1|00|11|07|"));
  EXPECT_TRUE(has("deciphered SET-request-normal C1|01|C1|00|0F|00|00|28|00|00|FF|07|00|**|**|**|**|**|**|**|**|**|**|"));
  EXPECT_TRUE(has("deciphered SET-response-normal C5|01|C1|00|"));
  for (const std::string& l : trace) {
    EXPECT_EQ(l.find("53|33|43|52|33|54|21|21|"), std::string::npos) << l;
    EXPECT_EQ(l.find("00|01|02|03|04|05|06|07|08|09|0A|0B|0C|0D|0E|0F|"), std::string::npos) << l;
    EXPECT_EQ(l.find("D0|D1|D2|D3|D4|D5|D6|D7|D8|D9|DA|DB|DC|DD|DE|DF|"), std::string::npos) << l;
  }

  // Off, nothing deciphered is traced.
  trace.clear();
  f.dlms->TraceDeciphered = false;
  ASSERT_EQ(f.dlms->getRequest(f.obj, 2, {}), 0);
  for (const std::string& l : trace) EXPECT_EQ(l.find("deciphered"), std::string::npos) << l;
}
