#include <gtest/gtest.h>

#include <set>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "crypto/Crypto.h"
#include "protocols/Settings.h"

using namespace qorv;

namespace {

const Bytes kEk = ParseHex("000102030405060708090A0B0C0D0E0F");
const Bytes kAk = ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
const Bytes kTitle = ParseHex("4D4D4D0000BC614E");
const Bytes kPlainGet = ParseHex("C0 01 00 00 08 00 00 01 00 00 FF 02 00");
// The Green Book's glo-get-request example (security control 0x30, counter 0x01234567).
const Bytes kGloGet = ParseHex("C8 1E 30 01 23 45 67 41 13 12 FF 93 5A 47 56 68 27 C4 67 BC 7D 82 5C 3B E4 A7 7C 3F"
                               " CC 05 6B 6B");

PGloCipher MakeCipher(uint8_t sc, uint32_t ic = 0x01234567) {
  PGloCipher c = TGloCipher::Create(kTitle);
  c->SetBlockCipherKey(kEk);
  c->SetAuthenticationKey(kAk);
  c->SetSecurity(sc);
  c->SetInvocationCounter(ic);
  return c;
}

} // namespace

TEST(GloCipher, GreenBookGetRequestVector) {
  PGloCipher c = MakeCipher(0x30);
  EXPECT_EQ(ToHex(c->Encrypt(0xC8, kTitle, kPlainGet)), ToHex(kGloGet));
  EXPECT_EQ(c->InvocationCounter(), 0x01234568u);
  EXPECT_EQ(c->Decrypt(kTitle, kGloGet), kPlainGet);
}

TEST(GloCipher, DecryptIgnoresTrailingFrameBytes) {
  Bytes withTrailer = kGloGet;
  withTrailer.insert(withTrailer.end(), {0x12, 0x34, 0x7E});
  EXPECT_EQ(MakeCipher(0x30)->Decrypt(kTitle, withTrailer), kPlainGet);
}

TEST(GloCipher, EveryFlippedByteAfterTheLengthFailsTheTag) {
  PGloCipher c = MakeCipher(0x30);
  // Byte 2 is the security control (flipping it is refused as unsupported or weaker); 3..6 the counter,
  // then ciphertext and tag.
  for (size_t i = 2; i < kGloGet.size(); ++i) {
    Bytes bad = kGloGet;
    bad[i] ^= 0x01;
    EXPECT_THROW(c->Decrypt(kTitle, bad), TLocalException) << "byte " << i;
  }
  // A wrong system title in the IV fails as well.
  Bytes otherTitle = ParseHex("4D4D4D0000BC614F");
  EXPECT_THROW(c->Decrypt(otherTitle, kGloGet), TLocalException);
}

TEST(GloCipher, TagFailureIsAClearDlmsError) {
  Bytes bad = kGloGet;
  bad.back() ^= 0x80;
  try {
    MakeCipher(0x30)->Decrypt(kTitle, bad);
    FAIL() << "no error";
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Kind(), "DlmsError");
    EXPECT_NE(e.Message().find("authentication tag"), std::string::npos) << e.Message();
  }
}

TEST(GloCipher, MalformedMessagesAreRefusedWithoutReadingPastTheEnd) {
  PGloCipher c = MakeCipher(0x30);
  const char* cases[] = {
      "",                        // nothing
      "C8",                      // tag only
      "C8 1E 30 01 23",          // length beyond the data
      "C8 04 30 01 23 45",       // shorter than control and counter
      "C8 10 30 01 23 45 67 00 00 00 00 00 00 00 00 00 00 00", // room for no tag after the counter
      "C8 85 00 00 00 00 10",    // length of five bytes
      "C8 05 30 01 23 45 67",    // no tag at all
  };
  for (const char* hex : cases) {
    Bytes b = ParseHex(hex);
    EXPECT_THROW(c->Decrypt(kTitle, b), TLocalException) << hex;
  }
}

TEST(GloCipher, WeakerOrUnsupportedSecurityControlIsRefused) {
  PGloCipher sender = MakeCipher(0x20, 7); // encryption only: no tag to check
  Bytes msg = sender->Encrypt(0xCC, kTitle, kPlainGet);
  EXPECT_EQ(msg[2], 0x20);
  EXPECT_THROW(MakeCipher(0x30)->Decrypt(kTitle, msg), TLocalException);
  // The same session setting deciphers it.
  EXPECT_EQ(MakeCipher(0x20)->Decrypt(kTitle, msg), kPlainGet);
  // Compression or broadcast-key bits and other suites are not ours.
  for (uint8_t sc : {uint8_t(0xB0), uint8_t(0x70), uint8_t(0x31)}) {
    Bytes b = kGloGet;
    b[2] = sc;
    EXPECT_THROW(MakeCipher(0x30)->Decrypt(kTitle, b), TLocalException);
  }
}

TEST(GloCipher, RoundTripsEachSecurityControlAndLongLengths) {
  Bytes big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
  for (uint8_t sc : {uint8_t(0x10), uint8_t(0x20), uint8_t(0x30)}) {
    for (const Bytes* plain : {&kPlainGet, static_cast<const Bytes*>(&big)}) {
      PGloCipher c = MakeCipher(sc, 100);
      Bytes msg = c->Encrypt(0xCC, kTitle, *plain);
      EXPECT_EQ(msg[0], 0xCC);
      size_t expectBody = 5 + plain->size() + ((sc & 0x10) ? 12 : 0);
      size_t pos = 1, len = 0;
      ASSERT_TRUE(crypto::ReadLength(msg.data(), msg.size(), &pos, &len));
      EXPECT_EQ(len, expectBody);
      EXPECT_EQ(msg.size(), pos + len);
      EXPECT_EQ(c->Decrypt(kTitle, msg), *plain) << int(sc);
      if (sc == 0x10) {
        // Authentication only: the text is readable but still protected by the tag.
        Bytes bad = msg;
        bad[pos + 5] ^= 1;
        EXPECT_THROW(c->Decrypt(kTitle, bad), TLocalException);
      }
    }
  }
}

TEST(GloCipher, SecurityZeroPassesDataUnchangedAndSpendsNoCounter) {
  PGloCipher c = MakeCipher(0, 5);
  EXPECT_EQ(c->Encrypt(0x21, kTitle, kPlainGet), kPlainGet);
  EXPECT_EQ(c->InvocationCounter(), 5u);
}

TEST(GloCipher, CounterIsNeverReusedAfterTheLastValue) {
  PGloCipher c = MakeCipher(0x30, 0xFFFFFFFFu);
  Bytes last = c->Encrypt(0xC8, kTitle, kPlainGet);
  EXPECT_EQ(ToHex(Bytes(last.begin() + 3, last.begin() + 7)), "FFFFFFFF");
  EXPECT_THROW(c->Encrypt(0xC8, kTitle, kPlainGet), TLocalException);
}

TEST(GloCipher, KeysMustBeSixteenBytes) {
  PGloCipher c = TGloCipher::Create(kTitle);
  EXPECT_THROW(c->SetBlockCipherKey(Bytes(15)), TLocalException);
  EXPECT_THROW(c->SetAuthenticationKey(Bytes(17)), TLocalException);
  EXPECT_THROW(TGloCipher::Create(Bytes(7)), TLocalException);
}

TEST(Gcm, NistEmptyMessageTag) {
  // McGrew-Viega test case 1: zero key, zero IV, nothing to cipher.
  Bytes tag;
  crypto::GcmSeal(Bytes(16, 0), Bytes(12, 0), {}, nullptr, 0, &tag);
  EXPECT_EQ(ToHex(tag), "58E2FCCEFA7E3061367F1D57");
}

TEST(HlsGmac, ReplyLayoutCounterAndMutualCheck) {
  const Bytes stoc = ParseHex("503677524A323146"); // "P6wRJ21F"
  PGloCipher client = MakeCipher(0x30, 41);
  Bytes msg = client->Encrypt(9, kTitle, stoc, true);
  ASSERT_EQ(msg.size(), 19u);
  EXPECT_EQ(msg[0], 0x09);
  EXPECT_EQ(msg[1], 0x11);
  EXPECT_EQ(ToHex(Bytes(msg.begin() + 2, msg.begin() + 7)), "1000000029");
  EXPECT_EQ(client->InvocationCounter(), 42u);
  Bytes reply(msg.begin() + 2, msg.end());
  EXPECT_EQ(reply, crypto::HlsGmac(kEk, kAk, kTitle, 41, stoc));
  // The same value is the tag of an authenticated-only message over the challenge with no text.
  Bytes aad{0x10};
  aad.insert(aad.end(), kAk.begin(), kAk.end());
  aad.insert(aad.end(), stoc.begin(), stoc.end());
  Bytes tag;
  crypto::GcmSeal(kEk, crypto::MakeIv(kTitle, 41), aad, nullptr, 0, &tag);
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.end()), tag);

  EXPECT_TRUE(client->CheckHlsReply(kTitle, stoc, reply));
  Bytes wrongChallenge = stoc;
  wrongChallenge[0] ^= 1;
  EXPECT_FALSE(client->CheckHlsReply(kTitle, wrongChallenge, reply));
  EXPECT_FALSE(client->CheckHlsReply(ParseHex("4D4D4D0000000001"), stoc, reply));
  Bytes flipped = reply;
  flipped[10] ^= 4;
  EXPECT_FALSE(client->CheckHlsReply(kTitle, stoc, flipped));
  EXPECT_FALSE(client->CheckHlsReply(kTitle, stoc, Bytes(reply.begin(), reply.end() - 1)));
  EXPECT_FALSE(client->CheckHlsReply({}, stoc, reply));
  Bytes notAuth = reply;
  notAuth[0] = 0x30;
  EXPECT_FALSE(client->CheckHlsReply(kTitle, stoc, notAuth));
}

TEST(KeyWrap, Rfc3394Vector) {
  const Bytes kek = ParseHex("000102030405060708090A0B0C0D0E0F");
  const Bytes key = ParseHex("00112233445566778899AABBCCDDEEFF");
  const Bytes wrapped = ParseHex("1FA68B0A8112B447 AEF34BD8FB5A7B82 9D3E862371D2CFE5");
  EXPECT_EQ(crypto::AesKeyWrap(kek, key), wrapped);
  EXPECT_EQ(crypto::AesKeyUnwrap(kek, wrapped), key);
  for (size_t i = 0; i < wrapped.size(); ++i) {
    Bytes bad = wrapped;
    bad[i] ^= 0x10;
    EXPECT_THROW(crypto::AesKeyUnwrap(kek, bad), TLocalException) << i;
  }
  Bytes otherKek = kek;
  otherKek[15] ^= 1;
  EXPECT_THROW(crypto::AesKeyUnwrap(otherKek, wrapped), TLocalException);
}

TEST(KeyWrap, Rfc3394LargerKekAndBadSizes) {
  // RFC 3394 4.3: 128-bit key under a 256-bit KEK.
  const Bytes kek = ParseHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
  const Bytes key = ParseHex("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(ToHex(crypto::AesKeyWrap(kek, key)), "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7");
  const Bytes kek128 = ParseHex("000102030405060708090A0B0C0D0E0F");
  EXPECT_THROW(crypto::AesKeyUnwrap(kek128, Bytes(23)), TLocalException);
  EXPECT_THROW(crypto::AesKeyUnwrap(kek128, Bytes(16)), TLocalException);
  EXPECT_THROW(crypto::AesKeyWrap(kek128, Bytes(12)), TLocalException);
  EXPECT_THROW(crypto::AesKeyWrap(Bytes(10), key), TLocalException);
}

TEST(Challenge, StaysInThePrintableRangeAndVaries) {
  std::set<uint8_t> seen;
  std::set<Bytes> draws;
  for (int i = 0; i < 4000; ++i) {
    Bytes c = crypto::GenerateChallenge();
    ASSERT_EQ(c.size(), 16u);
    for (uint8_t b : c) {
      ASSERT_GE(b, 34);
      ASSERT_LE(b, 121);
      seen.insert(b);
    }
    draws.insert(c);
  }
  EXPECT_EQ(seen.size(), 88u); // every value of the range turns up
  EXPECT_EQ(draws.size(), 4000u);
}

TEST(AxdrLength, ShortAndLongForms) {
  struct Case {
    size_t len;
    const char* hex;
  } cases[] = {{0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"}, {70000, "83011170"}};
  for (const Case& c : cases) {
    Bytes out;
    crypto::AppendLength(out, c.len);
    EXPECT_EQ(ToHex(out), c.hex);
    size_t pos = 0, len = 0;
    ASSERT_TRUE(crypto::ReadLength(out.data(), out.size(), &pos, &len));
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(pos, out.size());
  }
  size_t pos = 0, len = 0;
  Bytes cut = ParseHex("8201");
  EXPECT_FALSE(crypto::ReadLength(cut.data(), cut.size(), &pos, &len));
}

TEST(InstallCiphering, SettingsRoutinesUseTheCipher) {
  TSettings s;
  PGloCipher c = MakeCipher(0x30);
  InstallCiphering(s, c);
  EXPECT_EQ(s.getSecurity(), 0x30);
  EXPECT_EQ(s.getClientSystemTitle()->ToBytes(), kTitle);
  EXPECT_EQ(s.getEncryption()(0xC8, kTitle, kPlainGet, false), kGloGet);
  EXPECT_EQ(s.getDecryption()(kTitle, kGloGet.data(), int(kGloGet.size())), kPlainGet);
  Bytes stoc = ParseHex("0102");
  Bytes reply = crypto::HlsGmac(kEk, kAk, kTitle, 3, stoc);
  EXPECT_TRUE(s.getHlsCheck()(kTitle, stoc, reply));
}
