// The simulator's link and application layers driven in process with raw byte vectors.

#include <gtest/gtest.h>

#include <memory>

#include "SimAxdr.h"
#include "SimLink.h"
#include "SimProcess.h"
#include "base/Bytes.h"
#include "crypto/Crypto.h"

using namespace qorv;
using namespace qorv::sim;
using qorv::test::AnswerApdu;
using qorv::test::ClientFrame;
using qorv::test::FrameControl;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }

const Bytes kSnrmParams = H("81 80 12 05 01 90 06 01 90 07 04 00 00 00 01 08 04 00 00 00 01");
const Bytes kAarqNone = H("60 1D A1 09 06 07 60 85 74 05 08 01 01 BE 10 04 0E 01 00 00 00 06 5F 1F 04 00 00 18 1D FF FF");
Bytes AarqLow(const std::string& password) {
  Bytes pw(password.begin(), password.end());
  pw.resize(16, 0);
  Bytes a = H("60 3E A1 09 06 07 60 85 74 05 08 01 01 8A 02 07 80 8B 07 60 85 74 05 08 02 01 AC 12 80 10");
  a.insert(a.end(), pw.begin(), pw.end());
  Bytes tail = H("BE 10 04 0E 01 00 00 00 06 5F 1F 04 00 00 1E 1D FF FF");
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

class SimLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    cx.Profile = LoadProfile(DefaultProfileText());
    link = std::make_unique<TSimLink>(cx);
  }
  // Everything the link sends for one input.
  Bytes Feed(const Bytes& in) {
    now += 10;
    Bytes r;
    for (auto& o : link->Feed(in.data(), in.size(), now)) r.insert(r.end(), o.Data.begin(), o.Data.end());
    return r;
  }
  Bytes Snrm() { return Feed(ClientFrame(server, client, 0x93, kSnrmParams, false)); }
  // Sends an APDU in the next I-frame and returns the answer's APDU.
  Bytes Request(const Bytes& apdu) {
    Bytes f = ClientFrame(server, client, control, apdu);
    control = uint8_t((((control >> 5) + 1) & 7) << 5 | 0x10 | (((control >> 1) + 1) & 7) << 1);
    last = Feed(f);
    return AnswerApdu(last);
  }
  Bytes Connect(const Bytes& aarq) {
    Snrm();
    control = 0x10;
    return Request(aarq);
  }

  TSimContext cx;
  std::unique_ptr<TSimLink> link;
  int64_t now = 1000;
  Bytes server{0x02, 0x21};
  Bytes client{0x21};
  uint8_t control = 0x10;
  Bytes last;
};

// The test's frame builder must itself produce the published frames.
TEST(SimFrameBuilder, ReproducesPublishedFrames) {
  EXPECT_EQ(ClientFrame(H("02 21"), H("21"), 0x93, kSnrmParams, false),
            H("7E A0 1F 02 21 21 93 99 55 81 80 12 05 01 90 06 01 90 07 04 00 00 00 01 08 04 00 00 00 01 0B C0 7E"));
  EXPECT_EQ(ClientFrame(H("03"), H("21"), 0x53, {}), H("7E A0 07 03 21 53 03 C7 7E"));
  EXPECT_EQ(ClientFrame(H("02 21"), H("21"), 0x10, H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")),
            H("7E A0 1A 02 21 21 10 5E C5 E6 E6 00 C0 01 C1 00 01 01 00 00 02 00 FF 02 00 4B BB 7E"));
}

TEST_F(SimLinkTest, SnrmIsAnsweredWithUaAndParameters) {
  EXPECT_EQ(Snrm(),
            H("7E A0 1F 21 02 21 73 56 F4 81 80 12 05 01 90 06 01 90 07 04 00 00 00 01 08 04 00 00 00 01 0B C0 7E"));
}

// Server addresses of every length are answered from the same address, to the client swapped.
TEST_F(SimLinkTest, AddressesOfEveryLengthAreAnsweredSwapped) {
  struct Case {
    const char* server;
    const char* client;
  } cases[] = {{"03", "21"}, {"23", "21"}, {"02 21", "21"}, {"00 02 68 2D", "03"}, {"FE FE FE FF", "41"}};
  for (const auto& c : cases) {
    Bytes s = H(c.server), cl = H(c.client);
    Bytes ua = Feed(ClientFrame(s, cl, 0x53, {}));
    Bytes expect{0x7E, 0xA0, 0x00};
    expect.insert(expect.end(), cl.begin(), cl.end());
    expect.insert(expect.end(), s.begin(), s.end());
    ASSERT_GT(ua.size(), expect.size()) << c.server;
    EXPECT_EQ(Bytes(ua.begin() + 3, ua.begin() + long(3 + cl.size() + s.size())),
              Bytes(expect.begin() + 3, expect.end()))
        << c.server;
  }
}

TEST_F(SimLinkTest, DiscAnswersUaWhenConnectedElseDm) {
  Bytes disc = ClientFrame(H("03"), client, 0x53, {});
  EXPECT_EQ(FrameControl(Feed(disc)), 0x1F); // not connected yet
  Feed(ClientFrame(H("03"), client, 0x93, kSnrmParams, false));
  EXPECT_EQ(Feed(disc), H("7E A0 07 21 03 73 01 40 7E"));
  EXPECT_EQ(FrameControl(Feed(disc)), 0x1F);
  // An information frame after the disconnection gets DM too.
  EXPECT_EQ(FrameControl(Feed(ClientFrame(H("03"), client, 0x10, kAarqNone))), 0x1F);
}

TEST_F(SimLinkTest, AssociationWithoutSecurityAndPublishedGetAnswer) {
  Bytes aare = Connect(kAarqNone);
  EXPECT_EQ(aare, H("61 29 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 "
                    "BE 10 04 0E 08 00 06 5F 1F 04 00 00 18 1D 04 00 00 07"));
  EXPECT_EQ(FrameControl(last), 0x30);
  EXPECT_EQ(Request(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")), H("C4 01 C1 00 09 08 45 4D 20 35 2E 31 2E 32"));
  EXPECT_EQ(last, H("7E A0 1B 21 02 21 52 CD E9 E6 E7 00 C4 01 C1 00 09 08 45 4D 20 35 2E 31 2E 32 72 68 7E"));
}

// Answer controls carry N(R) = requests taken and N(S) = answers sent, wrapping after 8.
TEST_F(SimLinkTest, InformationFramesCarryCorrectSequenceNumbers) {
  Connect(kAarqNone);
  const uint8_t expect[] = {0x52, 0x74, 0x96, 0xB8, 0xDA, 0xFC, 0x1E, 0x30, 0x52};
  for (uint8_t e : expect) {
    Request(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00"));
    EXPECT_EQ(FrameControl(last), e);
  }
}

TEST_F(SimLinkTest, RepeatedFrameGetsTheSameAnswerAgain) {
  Connect(kAarqNone);
  Bytes f = ClientFrame(server, client, 0x32, H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00"));
  Bytes first = Feed(f);
  EXPECT_EQ(Feed(f), first);
}

TEST_F(SimLinkTest, LowLevelPasswordAcceptedOrRejected) {
  client = H("03"); // client 1
  struct Case {
    int client;
    std::string password;
    int result;
    int diagnostic;
  } cases[] = {{1, "ABC", 0, 0}, {1, "ABD", 1, 13}, {1, "", 1, 13}, {9, "ABC", 1, 1}};
  for (const auto& c : cases) {
    client = Bytes{uint8_t(c.client * 2 + 1)};
    Bytes aare = Connect(AarqLow(c.password));
    ASSERT_GE(aare.size(), 25u) << c.password;
    EXPECT_EQ(aare[13], 0xA2);
    EXPECT_EQ(aare[17], c.result) << c.client << " " << c.password;
    EXPECT_EQ(aare[24], c.diagnostic) << c.client << " " << c.password;
    EXPECT_EQ(link->Meter().Associated(), c.result == 0);
  }
}

TEST_F(SimLinkTest, RequestsBeforeAssociationGetExceptionResponse) {
  Snrm();
  EXPECT_EQ(Request(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")), H("D8 01 01"));
}

// Malformed and unsupported requests get a meter's answer, never a crash.
TEST_F(SimLinkTest, BadRequestsGetExceptionResponses) {
  Connect(kAarqNone);
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {"C0 01", "D8 01 03"},
      {"C0 01 C1 00 01 01 00 00 02 00 FF 02", "D8 01 03"},
      {"C0 01 C1 00 01 01 00 00 02 00 FF 02 00 00", "D8 01 03"},
      {"C2 01 C1", "D8 02 02"},
      {"C1 01 C1 00 01 00 00 80 0D 03 00 02 00 11", "C5 01 C1 0C"},
      {"C0 02 C1 00 00 00 05", "C4 02 C1 01 00 00 00 05 01 13"},
      {"C8 05 30 00 00 00 01", "D8 01 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(Request(H(c.request)), H(c.answer)) << c.request;
}

TEST_F(SimLinkTest, DataAccessResults) {
  Connect(kAarqNone);
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {"C0 01 C1 00 01 00 00 80 10 00 FF 02 00", "C4 01 C1 01 03"}, // no read access for client 16
      {"C0 01 C1 00 01 00 00 80 0F 00 FF 02 00", "C4 01 C1 01 03"}, // write only
      {"C0 01 C1 00 01 00 00 63 63 63 FF 02 00", "C4 01 C1 01 04"}, // no such object
      {"C0 01 C1 00 03 01 00 00 02 00 FF 02 00", "C4 01 C1 01 09"}, // wrong class
      {"C0 01 C1 00 01 01 00 00 02 00 FF 09 00", "C4 01 C1 01 04"}, // no such attribute
      {"C0 01 C1 00 0F 00 00 28 00 00 FF 07 00", "C4 01 C1 01 03"}, // association secret
      {"C1 01 C1 00 01 00 00 60 01 04 FF 02 00 0A 01 41", "C5 01 C1 03"}, // meter number is read-only
      {"C3 01 C1 00 46 00 00 60 03 0A FF 01 01 12 00 00", "C7 01 C1 03 00"}, // relay needs a higher client
  };
  for (const auto& c : cases) EXPECT_EQ(Request(H(c.request)), H(c.answer)) << c.request;
}

TEST_F(SimLinkTest, InvocationCountersReadableByPublicClient) {
  Connect(kAarqNone);
  for (const char* ln : {"00 00 2B 01 02 FF", "00 00 2B 01 03 FF", "00 00 2B 01 04 FF"}) {
    Bytes req = H("C0 01 C1 00 01");
    Bytes l = H(ln);
    req.insert(req.end(), l.begin(), l.end());
    req.insert(req.end(), {0x02, 0x00});
    EXPECT_EQ(Request(req), H("C4 01 C1 00 06 00 00 00 00")) << ln;
  }
}

TEST_F(SimLinkTest, ObjectListComesInNumberedBlocks) {
  Connect(kAarqNone);
  Bytes value;
  Bytes resp = Request(H("C0 01 C1 00 0F 00 00 28 00 00 FF 02 00"));
  uint32_t expected = 1;
  for (;;) {
    ASSERT_GE(resp.size(), 10u);
    ASSERT_EQ(Bytes(resp.begin(), resp.begin() + 3), H("C4 02 C1"));
    uint32_t block = uint32_t(resp[4]) << 24 | resp[5] << 16 | resp[6] << 8 | resp[7];
    EXPECT_EQ(block, expected++);
    ASSERT_EQ(resp[8], 0x00);
    TReader r(resp.data() + 9, resp.size() - 9);
    size_t len = 0;
    ASSERT_TRUE(r.Length(len));
    ASSERT_EQ(len, r.Left());
    value.insert(value.end(), r.Here(), r.Here() + len);
    EXPECT_LE(last.size(), 2u + 144 + 9); // never over the negotiated information field
    if (resp[3] == 1) break;
    Bytes next = H("C0 02 C1");
    next.insert(next.end(), resp.begin() + 4, resp.begin() + 8);
    resp = Request(next);
  }
  EXPECT_GE(expected, 4u); // three blocks or more
  auto entries = Elements(value);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), cx.Profile.Objects.size());
}

TEST_F(SimLinkTest, ConfiguredBlockSizeIsHonoured) {
  cx.GetBlockSize = 5;
  Connect(kAarqNone);
  EXPECT_EQ(Request(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")), H("C4 02 C1 00 00 00 00 01 00 05 09 08 45 4D 20"));
  EXPECT_EQ(Request(H("C0 02 C1 00 00 00 01")), H("C4 02 C1 01 00 00 00 02 00 05 35 2E 31 2E 32"));
}

class SimLinkManufacturer : public SimLinkTest {
protected:
  void SetUp() override {
    SimLinkTest::SetUp();
    client = H("03");
    ASSERT_EQ(Connect(AarqLow("ABC"))[17], 0);
  }
};

TEST_F(SimLinkManufacturer, SetValuesPersistAndAreReadBack) {
  EXPECT_EQ(Request(H("C1 01 C1 00 01 00 00 80 0D 03 00 02 00 11 01")), H("C5 01 C1 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 01 00 00 80 0D 03 00 02 00")), H("C4 01 C1 00 11 01"));
  // A value of another type is refused and changes nothing.
  EXPECT_EQ(Request(H("C1 01 C1 00 01 00 00 80 0D 03 00 02 00 12 00 01")), H("C5 01 C1 0C"));
  EXPECT_EQ(Request(H("C0 01 C1 00 01 00 00 80 0D 03 00 02 00")), H("C4 01 C1 00 11 01"));
}

TEST_F(SimLinkManufacturer, SetInBlocksIsReassembled) {
  // "SetDolg" style value: visible string of 36 characters in two blocks.
  Bytes value = H("0A 24 31 32");
  value.resize(38, 0);
  Bytes b1 = H("C1 02 C1 00 01 00 00 80 0D 02 00 02 00 00 00 00 00 01 14");
  b1.insert(b1.end(), value.begin(), value.begin() + 20);
  Bytes b2 = H("C1 03 C1 01 00 00 00 02 12");
  b2.insert(b2.end(), value.begin() + 20, value.end());
  EXPECT_EQ(Request(b1), H("C5 02 C1 00 00 00 01"));
  EXPECT_EQ(Request(b2), H("C5 03 C1 00 00 00 00 02"));
  Bytes expect = H("C4 01 C1 00");
  expect.insert(expect.end(), value.begin(), value.end());
  EXPECT_EQ(Request(H("C0 01 C1 00 01 00 00 80 0D 02 00 02 00")), expect);
  // A block out of order ends the transfer.
  EXPECT_EQ(Request(H("C1 03 C1 01 00 00 00 07 01 00")), H("C5 03 C1 12 00 00 00 07"));
}

TEST_F(SimLinkManufacturer, RelayCommandsChangeTheDisconnectControl) {
  // "RelayOff"
  EXPECT_EQ(Request(H("C1 01 C1 00 46 00 00 60 03 0A FF 04 00 16 05")), H("C5 01 C1 00"));
  EXPECT_EQ(Request(H("C3 01 C1 00 46 00 00 60 03 0A FF 01 01 12 00 00")), H("C7 01 C1 00 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 46 00 00 60 03 0A FF 02 00")), H("C4 01 C1 00 03 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 46 00 00 60 03 0A FF 03 00")), H("C4 01 C1 00 16 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 01 00 00 C4 03 03 FF 02 00")), H("C4 01 C1 00 11 00"));
  // "RelayOn1" through the script table
  EXPECT_EQ(Request(H("C3 01 C1 00 09 00 00 0A 00 67 FF 01 01 12 00 02")), H("C7 01 C1 00 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 01 00 00 C4 03 03 FF 02 00")), H("C4 01 C1 00 11 01"));
  // "ClearCredit": reset of the credit register
  EXPECT_EQ(Request(H("C3 01 C1 00 03 01 01 0F 80 01 FF 01 00")), H("C7 01 C1 00 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 03 01 01 0F 80 01 FF 02 00")), H("C4 01 C1 00 05 00 00 00 00"));
}

TEST_F(SimLinkManufacturer, ActionInParameterBlocks) {
  // Reset of the load profile with its parameter in two blocks (types 4 and 6).
  EXPECT_EQ(Request(H("C3 04 C1 00 07 01 00 63 01 00 FF 01 00 00 00 00 01 01 0F")), H("C7 04 C1 00 00 00 01"));
  EXPECT_EQ(Request(H("C3 06 C1 01 00 00 00 02 01 00")), H("C7 01 C1 00 00"));
  EXPECT_EQ(Request(H("C0 01 C1 00 07 01 00 63 01 00 FF 07 00")), H("C4 01 C1 00 06 00 00 00 00"));
}

TEST_F(SimLinkManufacturer, ClockIsSetAndRunsFromTheSimulatorTime) {
  // 2024-03-05 14:07:09 local, deviation -120 (UTC+2)
  EXPECT_EQ(Request(H("C1 01 C1 00 08 00 00 01 00 00 FF 02 00 09 0C 07 E8 03 05 02 0E 07 09 00 FF 88 00")),
            H("C5 01 C1 00"));
  Bytes r = Request(H("C0 01 C1 00 08 00 00 01 00 00 FF 02 00"));
  ASSERT_EQ(r.size(), 18u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 12), H("C4 01 C1 00 09 0C 07 E8 03 05 02 0E"));
  EXPECT_LE(r[12], 8); // minutes: the test may straddle a minute at most
}

TEST_F(SimLinkTest, SelectiveAccessByRangeAndByEntry) {
  Connect(kAarqNone);
  // Rows from 10:30 to 11:00 on 2024-03-05 (the deviation and the weekday do not matter).
  Bytes byRange = H("C0 01 C1 00 07 01 00 63 01 00 FF 02 01 01 02 04 02 04 12 00 08 09 06 00 00 01 00 00 FF 0F 02 12 00 00 "
                    "09 0C 07 E8 03 05 FF 0A 1E 00 00 80 00 00 09 0C 07 E8 03 05 FF 0B 00 00 00 80 00 00 01 00");
  Bytes r = Request(byRange);
  ASSERT_GE(r.size(), 6u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), H("C4 01 C1 00 01 03"));
  // Entries 2 to 3, second column only.
  r = Request(H("C0 01 C1 00 07 01 00 63 01 00 FF 02 01 02 02 04 06 00 00 00 02 06 00 00 00 03 12 00 02 12 00 02"));
  EXPECT_EQ(r, H("C4 01 C1 00 01 02 02 01 06 00 01 D4 E5 02 01 06 00 01 D5 0A"));
  // A selector the profile does not know.
  EXPECT_EQ(Request(H("C0 01 C1 00 07 01 00 63 01 00 FF 02 01 07 00")), H("C4 01 C1 01 0D"));
}

// ---------------------------------------------------------------------------------------------- HLS5

const Bytes kEk = H("000102030405060708090A0B0C0D0E0F");
const Bytes kAk = H("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
const Bytes kTitle = H("5155525600000001");
const Bytes kCtoS = H("4142434445464748494A4B4C4D4E4F50");

Bytes Glo(uint8_t tag, uint32_t ic, const Bytes& plain, const Bytes& ek = kEk) {
  Bytes aad{0x30};
  aad.insert(aad.end(), kAk.begin(), kAk.end());
  Bytes t;
  Bytes ct = crypto::GcmSeal(ek, crypto::MakeIv(kTitle, ic), aad, plain.data(), plain.size(), &t);
  Bytes out{tag};
  crypto::AppendLength(out, 5 + ct.size() + t.size());
  out.push_back(0x30);
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(ic >> s));
  out.insert(out.end(), ct.begin(), ct.end());
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

// Deciphers a glo answer with the server title; false when the tag does not verify.
bool UnGlo(const Bytes& serverTitle, const Bytes& glo, Bytes& plain) {
  TReader r(glo);
  uint8_t tag = 0, sc = 0;
  size_t len = 0;
  uint32_t ic = 0;
  if (!r.Byte(tag) || !r.Length(len) || len != r.Left() || !r.Byte(sc) || !r.U32(ic) || r.Left() < 12) return false;
  Bytes aad{0x30};
  aad.insert(aad.end(), kAk.begin(), kAk.end());
  Bytes t(r.Here() + r.Left() - 12, r.Here() + r.Left());
  return crypto::GcmOpen(kEk, crypto::MakeIv(serverTitle, ic), aad, r.Here(), r.Left() - 12, &t, plain);
}

Bytes AarqHls(uint32_t ic, const Bytes& ek = kEk) {
  Bytes ir = Glo(0x21, ic, H("01 00 00 00 06 5F 1F 04 00 00 18 1D FF FF"), ek);
  Bytes a = H("A1 09 06 07 60 85 74 05 08 01 03 A6 0A 04 08");
  a.insert(a.end(), kTitle.begin(), kTitle.end());
  Bytes m = H("8A 02 07 80 8B 07 60 85 74 05 08 02 05 AC 12 80 10");
  a.insert(a.end(), m.begin(), m.end());
  a.insert(a.end(), kCtoS.begin(), kCtoS.end());
  a.insert(a.end(), {0xBE, uint8_t(ir.size() + 2), 0x04, uint8_t(ir.size())});
  a.insert(a.end(), ir.begin(), ir.end());
  a.insert(a.begin(), {0x60, uint8_t(a.size())});
  return a;
}

class SimLinkHls : public SimLinkTest {
protected:
  void SetUp() override {
    SimLinkTest::SetUp();
    client = H("41"); // client 32
  }
  // AARQ and the HLS reply; returns the deciphered ACTION answer (empty when it did not decipher).
  Bytes Login(const Bytes& ek = kEk) {
    aare = Connect(AarqHls(ic++, ek));
    if (aare.size() < 70 || aare[17] != 0) return {};
    serverTitle.assign(aare.begin() + 29, aare.begin() + 37);
    EXPECT_EQ(aare[50], 0xAA);
    Bytes stoc(aare.begin() + 54, aare.begin() + 54 + aare[53]);
    Bytes f = crypto::HlsGmac(ek, kAk, kTitle, ic, stoc);
    Bytes act = H("C3 01 C1 00 0F 00 00 28 00 00 FF 01 01 09 11");
    act.insert(act.end(), f.begin(), f.end());
    Bytes answer = Request(Glo(0xCB, ic++, act, ek));
    Bytes plain;
    if (!UnGlo(serverTitle, answer, plain)) return {};
    return plain;
  }
  Bytes CipheredRequest(const Bytes& plain) {
    Bytes out;
    return UnGlo(serverTitle, Request(Glo(uint8_t(plain[0] + 8), ic++, plain)), out) ? out : Bytes{};
  }
  uint32_t ic = 5;
  Bytes aare, serverTitle;
};

TEST_F(SimLinkHls, MutualAuthenticationAndCipheredService) {
  Bytes reply = Login();
  ASSERT_EQ(reply.size(), 25u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), H("C7 01 C1 00 01 00 09 11"));
  // The AARE in the standard order with the fixed offsets.
  EXPECT_EQ(aare[25], 0xA4);
  EXPECT_EQ(Bytes(aare.begin() + 37, aare.begin() + 50), H("88 02 07 80 89 07 60 85 74 05 08 02 05"));
  EXPECT_EQ(serverTitle, cx.Profile.SystemTitle);
  EXPECT_TRUE(crypto::CheckHlsGmac(kEk, kAk, serverTitle, kCtoS, Bytes(reply.begin() + 8, reply.end())));
  EXPECT_EQ(CipheredRequest(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")), H("C4 01 C1 00 09 08 45 4D 20 35 2E 31 2E 32"));
  // A plain request in a ciphered association is refused.
  EXPECT_EQ(Request(H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00")), H("D8 01 01"));
  // The public client sees the counter the meter expects next from client 32.
  EXPECT_EQ(cx.ClientInvocationNext[32], ic);
}

TEST_F(SimLinkHls, WrongKeyIsRefused) {
  Bytes wrong = kEk;
  wrong[0] ^= 1;
  EXPECT_TRUE(Login(wrong).empty());
  EXPECT_FALSE(link->Meter().Authenticated());
}

TEST_F(SimLinkHls, RequestsBeforeTheHlsReplyAreRefused) {
  aare = Connect(AarqHls(ic++));
  ASSERT_GE(aare.size(), 37u);
  serverTitle.assign(aare.begin() + 29, aare.begin() + 37);
  EXPECT_EQ(Request(Glo(0xC8, ic++, H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00"))), H("D8 01 01"));
}

TEST_F(SimLinkHls, FaultsOnTheMeterSide) {
  struct Case {
    const char* fault;
    bool deciphers;
    bool replyChecks;
  } cases[] = {{"hls-wrong once", true, false}, {"bad-gcm-tag once", false, false}, {"hls-none once", true, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(cx.Faults.Apply(c.fault), "");
    Bytes reply = Login();
    EXPECT_EQ(!reply.empty(), c.deciphers) << c.fault;
    bool checks = reply.size() == 25 &&
                  crypto::CheckHlsGmac(kEk, kAk, serverTitle, kCtoS, Bytes(reply.begin() + 8, reply.end()));
    EXPECT_EQ(checks, c.replyChecks) << c.fault;
  }
  ASSERT_EQ(cx.Faults.Apply("reject-replay always"), "");
  ASSERT_FALSE(Login().empty());
  ic -= 2; // a replayed counter
  EXPECT_EQ(Request(Glo(0xC8, ic, H("C0 01 C1 00 01 01 00 00 02 00 FF 02 00"))).size(), 7u); // D8 01 06 <next>
}

TEST(SimProfileLoad, BadProfilesAreRefusedWithAReason) {
  const char* bad[] = {
      "<meter/>",
      "<meter systemTitle='0102030405060708'><object class='1' ln='1.2.3'/></meter>",
      "<meter systemTitle='0102030405060708'><object class='1' ln='0.0.1.0.0.255'><attr id='2' value='0A05'/></object></meter>",
      "<meter systemTitle='0102030405060708'><client address='16' auth='hls5' ek='00'/></meter>",
      "<meter systemTitle='0102030405060708'><object class='1' ln='0.0.1.0.0.255'><attr id='2' value='1100' access='16:9'/></object></meter>",
      "<!DOCTYPE meter [<!ENTITY x 'y'>]><meter systemTitle='0102030405060708'/>",
      "<meter systemTitle='0102030405060708'><client address='1' auth='low' password='ABC' passwordForm='as-is'/></meter>",
      "<meter systemTitle='0102030405060708'><client address='1' auth='low' password='ABCDEFGHIJKLMNOPQ'/></meter>",
      // A master key of another size; a client whose keys belong to a security setup the meter lacks.
      "<meter systemTitle='0102030405060708' masterKey='000102030405060708090A0B0C0D0E'/>",
      "<meter systemTitle='0102030405060708'><client address='48' auth='hls5' ek='000102030405060708090A0B0C0D0E0F' "
      "ak='000102030405060708090A0B0C0D0E0F' securitySetup='0.0.43.0.2.255'/></meter>",
  };
  for (const char* text : bad) EXPECT_THROW(LoadProfile(text), std::runtime_error) << text;
  EXPECT_NO_THROW(LoadProfile(DefaultProfileText()));
}

} // namespace
