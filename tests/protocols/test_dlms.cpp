#include <gtest/gtest.h>

#include <algorithm>

#include "protocols/Dlms.h"
#include "support/DlmsAare.h"
#include "support/FakeMeter.h"
#include "support/ScriptedPort.h"
#include "transport/Trace.h"

using namespace qorv;
using namespace qorv::test;

namespace {

Bytes Hex(const char* h) { return ParseHex(h); }

template <typename Port>
struct DlmsFixture {
  DlmsFixture() {
    dev.setPort(port);
    dev.setServerAddress(TDevAddress(144));
    dev.setClientAddress(TDevAddress(16));
    dev.AddProtocol(dlms);
    dev.setActiveProtocol("TDlms");
    dev.OnLog = [this](TDevice&, TMethod, const PDevObject& o) {
      PData d = o->Log();
      trace.push_back(d ? FormatTraceLine(o->GetName(), d->getData(), size_t(d->getSize()), o->LogMasks()) : o->GetName());
    };
    dev.OnException = [this](TDevice&, TMethod, const PDevObject&, const std::exception* e, TExceptionAction&) {
      reported.push_back(e ? e->what() : "");
    };
  }
  TDevice dev;
  std::shared_ptr<Port> port = std::make_shared<Port>();
  std::shared_ptr<TDlms> dlms = std::make_shared<TDlms>(&dev);
  std::shared_ptr<TTestCosemObject> obj = std::make_shared<TTestCosemObject>(&dev, 1, TObis(1, 0, 0, 2, 0, 255));
  std::vector<std::string> trace;
  std::vector<std::string> reported;
};

using MeterFixture = DlmsFixture<TFakeMeterPort>;

// The message of an exception.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

// --- Association ------------------------------------------------------------------------------------------

TEST(DlmsAarq, LowLevelNoneAndPasswordField) {
  TAarq low = BuildLowAarq("ABC", 6);
  EXPECT_EQ(ToHex(low.Message, ' '),
            "60 3E A1 09 06 07 60 85 74 05 08 01 01 8A 02 07 80 8B 07 60 85 74 05 08 02 01 AC 12 80 10 41 42 43 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 BE 10 04 0E 01 00 00 00 06 5F 1F 04 00 00 1E 1D FF FF ");
  ASSERT_EQ(low.Masks.size(), 1u);
  EXPECT_EQ(low.Masks[0], std::make_pair(size_t(30), size_t(16)));

  TAarq cut = BuildLowAarq("ABCDEFGHIJKLMNOPQRST", 6);
  EXPECT_EQ(cut.Message.size(), 64u);
  EXPECT_EQ(std::string(cut.Message.begin() + 30, cut.Message.begin() + 46), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(cut.Message[46], 0xBE);

  TSettings none;
  EXPECT_EQ(ToHex(BuildSettingsAarq(none, 6).Message),
            ToHex(Hex("60 1D A1 09 06 07 60 85 74 05 08 01 01 BE 10 04 0E 01 00 00 00 06 5F 1F 04 00 00 1A 1D FF FF")));
}

TEST(DlmsAarq, ExactPasswordGoesAsTyped) {
  const char* const tail = "BE 10 04 0E 01 00 00 00 06 5F 1F 04 00 00 1E 1D FF FF ";
  const char* const head = "A1 09 06 07 60 85 74 05 08 01 01 8A 02 07 80 8B 07 60 85 74 05 08 02 01 ";
  struct Case {
    std::string password;
    std::string element; // the calling authentication value as sent
  } cases[] = {
      {"ABC", "AC 05 80 03 41 42 43 "},
      // Trailing zero bytes are the password's own, not padding.
      {std::string("AB\0", 3), "AC 05 80 03 41 42 00 "},
      // Longer than the padded field: nothing is cut.
      {"ABCDEFGHIJKLMNOPQRST", "AC 16 80 14 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 "},
  };
  for (const Case& c : cases) {
    TAarq a = BuildLowAarq(c.password, 6, TPasswordForm::Exact);
    const std::string body = std::string(head) + c.element + tail;
    const size_t bodyLength = body.size() / 3;
    EXPECT_EQ(ToHex(a.Message, ' '), "60 " + ToHex(Bytes{uint8_t(bodyLength)}) + " " + body) << c.password;
    ASSERT_EQ(a.Masks.size(), 1u);
    EXPECT_EQ(a.Masks[0], std::make_pair(size_t(30), c.password.size())) << c.password;
  }
  // The padded form of the same password differs only in that element.
  EXPECT_NE(BuildLowAarq("ABC", 6, TPasswordForm::Exact).Message, BuildLowAarq("ABC", 6).Message);
}

TEST(DlmsAarq, HlsLayoutWithTheCipheredInitiateRequest) {
  TSettings s;
  s.setSecurity(0x30);
  s.getClientSystemTitle()->setHEX("4D4D4D0000000001");
  s.getCtoS()->setArray(Bytes(16, 0x41));
  Bytes seen;
  s.setEncryption([&](uint8_t tag, const Bytes& title, const Bytes& data, bool auth) {
    EXPECT_EQ(tag, 0x21);
    EXPECT_EQ(ToHex(title), "4D4D4D0000000001");
    EXPECT_FALSE(auth);
    seen = data;
    return Bytes{0x21, 0x03, 0xAA, 0xBB, 0xCC};
  });
  Bytes a = BuildSettingsAarq(s, 6).Message;
  EXPECT_EQ(ToHex(seen), "01000000065F1F0400001A1DFFFF");
  Bytes expect = Hex("60 00 A1 09 06 07 60 85 74 05 08 01 03 A6 0A 04 08 4D 4D 4D 00 00 00 00 01 8A 02 07 80"
                     " 8B 07 60 85 74 05 08 02 05 AC 12 80 10");
  expect.insert(expect.end(), 16, 0x41);
  expect.insert(expect.end(), {0xBE, 0x07, 0x04, 0x05, 0x21, 0x03, 0xAA, 0xBB, 0xCC});
  expect[1] = uint8_t(expect.size() - 2);
  EXPECT_EQ(ToHex(a), ToHex(expect));
}

TEST(DlmsAare, ResultTitleAndChallengeAreReadByTheEncoding) {
  const Bytes title = Hex("4D4D4D0000BC614E");
  const Bytes stoc = Hex("503677524A323146");
  Bytes plain = MakeAare(0, nullptr, nullptr, PlainInitiateResponse(), false);
  // The standard layout keeps the result at byte 17 and the title at 29 in the secured form.
  EXPECT_EQ(plain[13], 0xA2);
  EXPECT_EQ(plain[17], 0x00);
  TAare a = ParseAare(plain.data(), plain.size());
  EXPECT_EQ(a.Result, 0);
  EXPECT_FALSE(a.HasTitle);
  EXPECT_FALSE(a.HasStoC);

  Bytes secured = MakeAare(0, &title, &stoc, PlainInitiateResponse(), true);
  EXPECT_EQ(secured[25], 0xA4);
  EXPECT_EQ(secured[50], 0xAA);
  a = ParseAare(secured.data(), secured.size());
  EXPECT_EQ(a.ServerSystemTitle, title);
  EXPECT_EQ(a.StoC, stoc);

  // Without the title the challenge is still found.
  Bytes noTitle = MakeAare(0, nullptr, &stoc, PlainInitiateResponse(), true);
  a = ParseAare(noTitle.data(), noTitle.size());
  EXPECT_FALSE(a.HasTitle);
  EXPECT_EQ(a.StoC, stoc);

  Bytes rejected = MakeAare(1, nullptr, nullptr, PlainInitiateResponse(), false);
  EXPECT_EQ(ParseAare(rejected.data(), rejected.size()).Result, 1);
}

TEST(DlmsAare, EveryTruncationOrCorruptLengthIsResult255) {
  const Bytes title = Hex("4D4D4D0000BC614E");
  const Bytes stoc = Hex("503677524A323146");
  Bytes full = MakeAare(0, &title, &stoc, PlainInitiateResponse(), true);
  for (size_t n = 0; n < full.size(); ++n) {
    // Only the bytes given are read (the copy makes a read past them visible to sanitizers).
    Bytes cut(full.begin(), full.begin() + long(n));
    EXPECT_EQ(ParseAare(cut.data(), cut.size()).Result, 255) << n;
  }
  const char* bad[] = {
      "62 05 A2 03 02 01 00",          // not an AARE
      "61 05 A2 03 02 02 00",          // result not a one-byte INTEGER
      "61 07 A2 03 02 01 00 A4 7F",    // element longer than the AARE
      "61 83 00 00 05 A2 03 02 01 00", // length form over two bytes
      "61 03 A1 01 00",                // no result at all
  };
  for (const char* h : bad) {
    Bytes b = Hex(h);
    EXPECT_EQ(ParseAare(b.data(), b.size()).Result, 255) << h;
  }
}

TEST(DlmsConnect, LowLevelPasswordIsMaskedAndARefusalIsALoginError) {
  MeterFixture f;
  uint8_t result = 0;
  f.port->OnMessage = [&](const Bytes& m) {
    EXPECT_EQ(m[0], 0x60);
    return MakeAare(result, nullptr, nullptr, PlainInitiateResponse(), false);
  };
  f.dlms->SetPassword("ABC");
  EXPECT_EQ(f.dlms->Connect("", nullptr), 0);
  ASSERT_EQ(f.port->Messages.size(), 1u);
  EXPECT_EQ(f.port->Messages[0], BuildLowAarq("ABC", 6).Message);
  std::string aarqLine;
  for (const std::string& l : f.trace)
    if (l.rfind("--> ", 0) == 0 && l.find("|60|3E|") != std::string::npos) aarqLine = l;
  EXPECT_NE(aarqLine.find("AC|12|80|10|**|**|**|**|**|**|**|**|**|**|**|**|**|**|**|**|BE|"), std::string::npos) << aarqLine;
  EXPECT_EQ(aarqLine.find("41|42|43|"), std::string::npos);
  EXPECT_NE(std::find(f.trace.begin(), f.trace.end(), "Auth 00|"), f.trace.end());

  result = 1;
  EXPECT_EQ(ErrorOf([&] { f.dlms->Connect("", nullptr); }), "DlmsError Login error(1)");
}

TEST(DlmsConnect, PasswordSources) {
  struct Case {
    const char* field;
    const char* params;
    std::string expect;
  } cases[] = {
      {"", "password=1234", "1234"},
      {"ABCD", "password=1234", "ABCD"},
      {"ABCD", "", "ABCD"},
  };
  for (const Case& c : cases) {
    MeterFixture f;
    f.port->OnMessage = [](const Bytes&) { return MakeAare(0, nullptr, nullptr, PlainInitiateResponse(), false); };
    if (c.field) f.dlms->SetPassword(c.field);
    f.dlms->Connect(c.params, nullptr);
    EXPECT_EQ(f.port->Messages.at(0), BuildLowAarq(c.expect, 6).Message) << c.params;
  }
}

TEST(DlmsConnect, NoPasswordIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* field;
    const char* params;
  } cases[] = {{nullptr, ""}, {"", ""}, {nullptr, "password="}, {"", "timeout=1000"}};
  for (const Case& c : cases) {
    MeterFixture f;
    f.port->OnMessage = [](const Bytes&) { return MakeAare(0, nullptr, nullptr, PlainInitiateResponse(), false); };
    if (c.field) f.dlms->SetPassword(c.field);
    try {
      f.dlms->Connect(c.params, nullptr);
      ADD_FAILURE() << "connected without a password: " << c.params;
    } catch (const TLocalException& e) {
      EXPECT_EQ(e.Id(), TExceptions::eErrorLogin);
      EXPECT_STREQ(e.what(), "A low-level association needs a password; none was given");
    }
    // Not even the link was opened: no SNRM, no AARQ, no password of any kind.
    EXPECT_TRUE(f.port->Messages.empty()) << c.params;
    EXPECT_TRUE(f.trace.empty()) << f.trace.front();
  }
}

TEST(DlmsConnect, ExactPasswordIsSentAsTypedAndMasked) {
  MeterFixture f;
  f.port->OnMessage = [](const Bytes&) { return MakeAare(0, nullptr, nullptr, PlainInitiateResponse(), false); };
  f.dlms->SetPassword("ABC");
  f.dlms->PasswordForm = TPasswordForm::Exact;
  ASSERT_EQ(f.dlms->Connect("", nullptr), 0);
  EXPECT_EQ(f.port->Messages.at(0), BuildLowAarq("ABC", 6, TPasswordForm::Exact).Message);
  std::string aarqLine;
  for (const std::string& l : f.trace)
    if (l.rfind("--> ", 0) == 0 && l.find("|60|31|") != std::string::npos) aarqLine = l;
  EXPECT_NE(aarqLine.find("AC|05|80|03|**|**|**|BE|"), std::string::npos) << aarqLine;
}

TEST(DlmsConnect, MalformedOrShortAareIsLoginError255) {
  for (Bytes aare : {Hex("61 03 A1 01 00"), Hex("61"), Hex("61 29 A1 09"), Hex("C4 01 C1 00 09 00")}) {
    MeterFixture f;
    f.port->OnMessage = [&](const Bytes&) { return aare; };
    f.dlms->SetPassword("ABC");
    EXPECT_EQ(ErrorOf([&] { f.dlms->Connect("", nullptr); }), "DlmsError Login error(255)") << ToHex(aare);
  }
}

TEST(DlmsConnect, NoneWithAChallengeInTheAareStartsNoHandshake) {
  MeterFixture f;
  const Bytes title = Hex("4D4D4D0000BC614E");
  const Bytes stoc = Hex("503677524A323146");
  f.port->OnMessage = [&](const Bytes&) { return MakeAare(0, &title, &stoc, PlainInitiateResponse(), false); };
  auto s = TSettings::Create();
  EXPECT_EQ(f.dlms->Connect("", s), 0);
  EXPECT_EQ(f.port->Messages.size(), 1u);
  EXPECT_EQ(s->getServerSystemTitle()->ToBytes(), title);
}

// --- Services ---------------------------------------------------------------------------------------------

TEST(DlmsGet, PlainAnswerGivesExactlyTheValueEncoding) {
  DlmsFixture<TScriptedPort> f;
  f.port->Expect(Hex("7E A0 1A 02 21 21 10 5E C5 E6 E6 00 C0 01 C1 00 01 01 00 00 02 00 FF 02 00 4B BB 7E"),
                 Hex("7E A0 1B 21 02 21 30 D9 A9 E6 E7 00 C4 01 C1 00 09 08 45 4D 20 35 2E 31 2E 32 72 68 7E"));
  EXPECT_EQ(f.dlms->getRequest(f.obj, 2, {}), 0);
  EXPECT_TRUE(f.port->Mismatches().empty()) << f.port->Mismatches()[0];
  EXPECT_EQ(ToHex(f.obj->Raw[2]), "0908454D20352E312E32");
  EXPECT_FALSE(f.obj->AttributeErrors[2].has_value());
  EXPECT_EQ(ToHex(f.obj->Log()->ToBytes()), "C401C1000908454D20352E312E32");
}

TEST(DlmsGet, ThreeBlocksFollowTheMetersNumbersAndLongLengths) {
  MeterFixture f;
  Bytes part3(200, 0x33);
  f.port->SegmentSize = 128; // the last block is longer than one frame: the meter segments it
  f.port->OnMessage = [&](const Bytes& m) -> std::optional<Bytes> {
    if (m[1] == 1) return Hex("C4 02 C1 00 00 00 00 07 00 03 01 02 03");
    if (ToHex(m) == "C002C100000007") return Hex("C4 02 C1 00 00 00 00 08 00 02 04 05");
    Bytes last = Hex("C4 02 C1 01 00 00 00 09 00 81 C8");
    last.insert(last.end(), part3.begin(), part3.end());
    return last;
  };
  f.obj->Selections[2] = {1, Hex("02 04 06 00 00 00 00")};
  EXPECT_EQ(f.dlms->getRequest(f.obj, 2, {}), 0);
  ASSERT_EQ(f.port->Messages.size(), 3u);
  EXPECT_EQ(ToHex(f.port->Messages[0]), "C001C100010100000200FF02010102040600000000");
  EXPECT_EQ(ToHex(f.port->Messages[1]), "C002C100000007");
  EXPECT_EQ(ToHex(f.port->Messages[2]), "C002C100000008");
  Bytes expect = Hex("01 02 03 04 05");
  expect.insert(expect.end(), part3.begin(), part3.end());
  EXPECT_EQ(f.obj->Raw[2], expect);
}

TEST(DlmsGet, ErrorsGoToTheAttributesRecord) {
  struct Case {
    const char* answer;
    const char* message;
    TExceptions id;
    const char* code;
  } cases[] = {
      {"C4 01 C1 01 03", "DataAccessError ReadWriteDenied(3)", TExceptions::eGetResponseError, "3"},
      {"C4 02 C1 00 00 00 00 01 01 0E", "DataAccessError DataBlockUnavailable(14)", TExceptions::eGetResponseError, "14"},
      {"C7 01 C1 00", "DlmsError Get response type error!!!(199)", TExceptions::eGetResponseTypeError, "199"},
      {"C4 02 C1 00 00 00 00 01 00 05 01", nullptr, TExceptions::eGetResponseError, nullptr}, // block shorter than its length
      {"C4 01", nullptr, TExceptions::eGetResponseError, nullptr},
  };
  for (const Case& c : cases) {
    MeterFixture f;
    f.port->OnMessage = [&](const Bytes&) { return Hex(c.answer); };
    std::string msg = ErrorOf([&] { f.dlms->getRequest(f.obj, 2, {}); });
    if (c.message) {
      EXPECT_EQ(msg, c.message);
    }
    ASSERT_TRUE(f.obj->AttributeErrors[2].has_value()) << c.answer;
    EXPECT_EQ(f.obj->AttributeErrors[2]->GetId(), c.id) << c.answer;
    if (c.code) {
      EXPECT_EQ(f.obj->AttributeErrors[2]->GetCode(), c.code);
    }
    EXPECT_TRUE(f.obj->Raw.empty());
  }
}

TEST(DlmsGet, SilentMeterLeavesReadNullInTheRecord) {
  MeterFixture f;
  f.dlms->RepeatPauseMs = 0;
  f.port->OnMessage = [](const Bytes&) { return std::nullopt; };
  EXPECT_THROW(f.dlms->getRequest(f.obj, 2, {}), EAbort);
  ASSERT_TRUE(f.obj->AttributeErrors[2].has_value());
  EXPECT_EQ(f.obj->AttributeErrors[2]->GetId(), TExceptions::eReadNull);
  EXPECT_EQ(f.reported.size(), 1u);
}

TEST(DlmsSet, BodySizesAroundTheRoom) {
  struct Case {
    size_t body;
    std::vector<std::string> apduHeads; // type byte and, for blocks, last flag, number and length
    std::vector<size_t> sizes;
  } cases[] = {
      {123, {"C101C1"}, {126}},
      {124, {"C102C1"}, {133}},
      {125, {"C102C1", "C103C1"}, {133, 10}},
      {10 + 114 + 124 + 124, {"C102C1", "C103C1", "C103C1"}, {133, 133, 133}},
  };
  for (const Case& c : cases) {
    MeterFixture f;
    // The body is the 10-byte descriptor and flag, then the value.
    Bytes value(c.body - 10);
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i);
    f.obj->NewValues[2] = value;
    f.port->OnMessage = [&](const Bytes& m) { return m[1] == 1 ? Hex("C5 01 C1 00") : Hex("C5 03 C1 00 00 00 00 09"); };
    EXPECT_EQ(f.dlms->setRequest(f.obj, 2, {}), 0) << c.body;
    ASSERT_EQ(f.port->Messages.size(), c.apduHeads.size()) << c.body;
    Bytes reassembled;
    for (size_t i = 0; i < c.apduHeads.size(); ++i) {
      const Bytes& m = f.port->Messages[i];
      EXPECT_EQ(ToHex(Bytes(m.begin(), m.begin() + 3)), c.apduHeads[i]) << c.body;
      EXPECT_EQ(m.size(), c.sizes[i]) << c.body << " block " << i;
      if (m[1] == 1) continue;
      size_t at = i == 0 ? 13 : 3;
      if (i == 0) {
        EXPECT_EQ(ToHex(Bytes(m.begin() + 3, m.begin() + 13)), "00010100000200FF0200");
      }
      EXPECT_EQ(m[at], i + 1 == c.apduHeads.size() ? 1 : 0);
      EXPECT_EQ(ToHex(Bytes(m.begin() + long(at) + 1, m.begin() + long(at) + 5)), ToHex(Bytes{0, 0, 0, uint8_t(i + 1)}));
      EXPECT_EQ(m[at + 5], m.size() - at - 6);
      reassembled.insert(reassembled.end(), m.begin() + long(at) + 6, m.end());
    }
    if (f.port->Messages[0][1] == 2) {
      EXPECT_EQ(reassembled, value) << c.body;
    }
    EXPECT_EQ(f.obj->Written, std::vector<int>{2});
  }
}

TEST(DlmsSet, RefusedWriteRaisesTheSetErrorAndKeepsTheValue) {
  MeterFixture f;
  f.obj->NewValues[2] = Hex("11 05");
  f.port->OnMessage = [](const Bytes&) { return Hex("C5 01 C1 03"); };
  try {
    f.dlms->setRequest(f.obj, 2, {});
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Id(), TExceptions::eSetResponseError);
    EXPECT_EQ(e.Code(), "3");
  }
  EXPECT_TRUE(f.obj->Written.empty());
  EXPECT_EQ(ToHex(f.port->Messages[0]), "C101C100010100000200FF02001105");
  EXPECT_EQ(f.obj->AttributeErrors[2]->GetId(), TExceptions::eSetResponseError);

  MeterFixture g;
  g.port->OnMessage = [](const Bytes&) { return Hex("C4 01 C1 00"); };
  try {
    g.dlms->setRequest(g.obj, 2, {});
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Id(), TExceptions::eSetResponseTypeError);
  }
}

TEST(DlmsAction, HlsReplyBytesAndResults) {
  MeterFixture f;
  auto assoc = std::make_shared<TTestCosemObject>(&f.dev, 15, TObis(0, 0, 40, 0, 0, 255));
  Bytes reply(17);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(0xA0 + i);
  Bytes param{0x09, 0x11};
  param.insert(param.end(), reply.begin(), reply.end());
  assoc->Parameters[1] = param;
  uint8_t result = 0;
  f.port->OnMessage = [&](const Bytes&) { return Bytes{0xC7, 0x01, 0xC1, result}; };
  EXPECT_EQ(f.dlms->action(false, assoc, 1), 0);
  Bytes expect = Hex("C3 01 C1 00 0F 00 00 28 00 00 FF 01 01 09 11");
  expect.insert(expect.end(), reply.begin(), reply.end());
  EXPECT_EQ(ToHex(f.port->Messages[0]), ToHex(expect));
  EXPECT_FALSE(assoc->MethodErrors[1].has_value());

  result = 3;
  EXPECT_EQ(ErrorOf([&] { f.dlms->action(false, assoc, 1); }), "Action response error: ReadWriteDenied(3)");
  EXPECT_EQ(assoc->MethodErrors[1]->GetCode(), "3");
  // Without a parameter the flag is 00.
  f.port->OnMessage = [&](const Bytes&) { return Hex("C7 01 C1 00"); };
  f.dlms->action(false, assoc, 2);
  EXPECT_EQ(ToHex(f.port->Messages.back()), "C301C1000F0000280000FF0200");
  EXPECT_FALSE(assoc->MethodErrors[2].has_value());
}

TEST(DlmsRaw, RawActionAndRawSetBlocks) {
  struct Case {
    bool action;
    size_t body;
    std::vector<size_t> sizes;
    std::vector<uint8_t> types;
  } cases[] = {
      {true, 133, {136}, {1}},
      {true, 134, {133, 19}, {4, 6}},
      {true, 10 + 114 + 124 + 1, {133, 133, 10}, {4, 6, 6}},
      {false, 134, {133, 19}, {2, 3}},
  };
  for (const Case& c : cases) {
    MeterFixture f;
    f.port->OnMessage = [](const Bytes&) { return Hex("C7 01 C1 00"); };
    Bytes body(c.body, 0x5A);
    if (c.action) f.dlms->RawAction(body);
    else f.dlms->RawSet(body);
    ASSERT_EQ(f.port->Messages.size(), c.sizes.size()) << c.body;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(f.port->Messages[i].size(), c.sizes[i]) << c.body << " " << i;
      EXPECT_EQ(f.port->Messages[i][0], c.action ? 0xC3 : 0xC1);
      EXPECT_EQ(f.port->Messages[i][1], c.types[i]);
    }
  }
  MeterFixture f;
  f.port->OnMessage = [](const Bytes&) { return Hex("C4 01 C1 00 11 05"); };
  PData r = f.dlms->RawRequest(0xC0, 1, Hex("00 01 01 00 00 02 00 FF 02 00"));
  EXPECT_EQ(ToHex(f.port->Messages[0]), "C001C100010100000200FF0200");
  EXPECT_EQ(ToHex(r->ToBytes()), "C401C1001105");
}

TEST(DlmsSet, SmallerNegotiatedMaximumCutsSmallerBlocks) {
  MeterFixture f;
  f.port->UaParameters = Hex("81 80 12 05 01 80 06 01 80 07 04 00 00 00 01 08 04 00 00 00 01");
  f.port->OnMessage = [](const Bytes& m) -> std::optional<Bytes> {
    if (m[0] == 0x60) return MakeAare(0, nullptr, nullptr, PlainInitiateResponse(), false);
    return m[1] == 1 ? Hex("C5 01 C1 00") : Hex("C5 03 C1 00 00 00 00 09");
  };
  f.dlms->SetPassword("ABC");
  f.dlms->Connect("", nullptr);
  EXPECT_EQ(f.dlms->SetRoom(), 115);
  f.obj->NewValues[2] = Bytes(200, 0x42);
  EXPECT_EQ(f.dlms->setRequest(f.obj, 2, {}), 0);
  for (size_t i = 1; i < f.port->Messages.size(); ++i) EXPECT_LE(f.port->Messages[i].size(), 125u);
  EXPECT_EQ(f.port->Messages[1].size(), 125u);
}

TEST(DlmsTexts, DataAccessResults) {
  struct Case {
    int code;
    const char* name;
    const char* text;
  } cases[] = {
      {0, "", ""},
      {1, "HardwareFault", "Access Error : Device reports a hardware fault."},
      {3, "ReadWriteDenied", "Access Error : Device reports Read-Write denied."},
      {4, "UndefinedObject", "Access Error : Device reports a undefined object."},
      {9, "InconsistentClass", "Access Error : Device reports a inconsistent Class or object."},
      {13, "AccessViolated", "Access Error : Device reports scope of access violated."},
      {19, "DataBlockNumberInvalid", "Access Error : Data Block Number Invalid."},
      {250, "OtherReason", "Access Error : Other Reason."},
      {5, "Unknown error", "Access Error : Unknown error."},
      {251, "Unknown error", "Access Error : Unknown error."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDlms::ErrorCode(c.code), c.name);
    EXPECT_EQ(TDlms::ErrorCodeText(c.code), c.text);
  }
  EXPECT_EQ(TDlms::SingleReadResponseText(0), "Data");
  EXPECT_EQ(TDlms::SingleReadResponseText(1), "DataAccessError");
  EXPECT_EQ(TDlms::SingleReadResponseText(2), "DataBlockResult");
  EXPECT_EQ(TDlms::SingleReadResponseText(3), "BlockNumber");
  EXPECT_EQ(TDlms::SingleReadResponseText(7), "SingleReadResponse(7)");
}

TEST(DlmsGlo, TagTable) {
  const std::pair<uint8_t, uint8_t> table[] = {{5, 37},      {6, 38},      {12, 44},     {13, 45},     {0xC0, 0xC8},
                                               {0xC1, 0xC9}, {0xC3, 0xCB}, {0xC4, 0xCC}, {0xC5, 0xCD}, {0xC7, 0xCF}};
  for (auto [plain, glo] : table) EXPECT_EQ(TSettings::GetGloMessage(plain), glo);
  EXPECT_EQ(ErrorOf([] { TSettings::GetGloMessage(0xC2); }), "Invalid GLO command.");
}

// Secret values written to the meter (a SET of a secret attribute, a method that takes a secret) never reach
// the trace; the frame on the wire is whole.
TEST(DlmsSecrets, SecretValuesAreMaskedInTheTraceOfTheFrame) {
  struct Case {
    uint16_t classId;
    bool action;
    int id;
    bool secret;
  } cases[] = {{15, false, 7, true}, {44, false, 5, true}, {45, false, 3, true}, {15, true, 2, true},
               {64, true, 2, true},  {15, false, 2, false}, {1, false, 2, false}, {15, true, 1, false}};
  const Bytes value = Hex("09 04 53 33 43 52"); // "S3CR"
  for (const Case& c : cases) {
    MeterFixture f;
    auto target = std::make_shared<TTestCosemObject>(&f.dev, c.classId, TObis(0, 0, 40, 0, 0, 255));
    target->NewValues[c.id] = value;
    target->Parameters[c.id] = value;
    f.port->OnMessage = [&](const Bytes& m) { return m[0] == 0xC1 ? Hex("C5 01 C1 00") : Hex("C7 01 C1 00"); };
    if (c.action) f.dlms->action(false, target, c.id);
    else f.dlms->setRequest(target, c.id, {});
    ASSERT_EQ(f.port->Messages.size(), 1u);
    EXPECT_NE(std::search(f.port->Messages[0].begin(), f.port->Messages[0].end(), value.begin(), value.end()),
              f.port->Messages[0].end());
    std::string sent;
    for (const std::string& l : f.trace)
      if (l.rfind("--> ", 0) == 0) sent += l;
    const bool shown = sent.find("09|04|53|33|43|52|") != std::string::npos;
    EXPECT_EQ(shown, !c.secret) << c.classId << "/" << c.id << ": " << sent;
    if (c.secret) {
      EXPECT_NE(sent.find("|**|**|**|**|**|**|"), std::string::npos) << sent;
    }
  }
}
