// Key transfer of the security setup page, without windows: which key texts are keys, the pending method
// value a valid key and KEK prepare (pinned by the RFC 3394 vector for a 128-bit KEK), its withdrawal when the
// key stops being valid, and key files the connection dialog reads back.
#include <QDomDocument>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include "base/Bytes.h"
#include "base/Xml.h"
#include "config/KeyTransfer.h"
#include "session/ConnectionSettings.h"

using namespace qorv;

namespace {

// RFC 3394, 4.1: 128-bit key data wrapped with a 128-bit KEK.
const char* const kKek = "000102030405060708090A0B0C0D0E0F";
const char* const kKey = "00112233445566778899AABBCCDDEEFF";
const char* const kWrapped = "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5";

QDomElement Item(QDomDocument& doc) {
  doc.setContent(QStringLiteral("<SecuritySetup><AMI OBIS=\"0,0,43,0,2,255:64\"><M2 M=\"2\" TYPE=\"array\"/></AMI>"
                                "</SecuritySetup>"));
  return doc.documentElement().firstChildElement();
}

QDomElement M2(const QDomElement& item) { return xml::Child(item, QStringLiteral("M2")); }

} // namespace

TEST(KeyTransfer, KeyTexts) {
  struct Case {
    const char* text;
    bool key;
  } cases[] = {
      {"00112233445566778899AABBCCDDEEFF", true},
      {"00112233 44556677 8899AABB CCDDEEFF", true},      // typed in four groups
      {" 0011 2233 4455 6677 8899 aabb ccdd eeff ", true}, // any blanks, lower case
      {"00112233445566778899AABBCCDDEEF", false},         // 31 digits
      {"00112233445566778899AABBCCDDEEFF00", false},      // 34 digits
      {"00112233445566778899AABBCCDDEEFG", false},        // not hexadecimal
      {"00112233-44556677-8899AABB-CCDDEEFF", false},     // only blanks separate groups
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = KeyOfText(QString::fromLatin1(c.text));
    ASSERT_EQ(key.has_value(), c.key);
    if (c.key) {
      EXPECT_EQ(ToHex(*key), kKey);
    }
  }
  EXPECT_FALSE(KeyOfText(QString(kKeyTextMax + 1, QLatin1Char(' ')) + QString::fromLatin1(kKey)))
      << "an over-long text is refused before it is read";
}

TEST(KeyTransfer, AValidKeyPreparesTheWrappedTransferAndAnInvalidOneWithdrawsIt) {
  QDomDocument doc;
  QDomElement item = Item(doc);
  TKeyTransfer t;
  t.Init(item);
  EXPECT_FALSE(t.Ready());

  // The key typed in four groups, the KEK whole: M2 holds array [ structure { enum 0, octet-string(24) } ].
  EXPECT_TRUE(t.Change(0, "00112233 44556677 8899AABB CCDDEEFF", kKek));
  EXPECT_TRUE(t.Ready());
  EXPECT_EQ(M2(item).attribute("NewVal"), QStringLiteral("0101020216000918") + kWrapped);

  // Another key type changes only the enum.
  EXPECT_TRUE(t.Change(2, "00112233 44556677 8899AABB CCDDEEFF", kKek));
  EXPECT_EQ(M2(item).attribute("NewVal"), QStringLiteral("0101020216020918") + kWrapped);

  // One character cleared: the pending transfer is withdrawn and the page told once.
  EXPECT_TRUE(t.Change(2, "00112233 44556677 8899AABB CCDDEEF", kKek));
  EXPECT_FALSE(t.Ready());
  EXPECT_FALSE(M2(item).hasAttribute("NewVal"));
  EXPECT_FALSE(t.Change(2, "00112233 44556677 8899AABB CCDDE", kKek)) << "nothing was pending: nothing to tell";

  // A valid key with a KEK that is not one prepares nothing either.
  EXPECT_FALSE(t.Change(0, kKey, "000102030405060708090A0B0C0D0E"));
  EXPECT_FALSE(M2(item).hasAttribute("NewVal"));
}

TEST(KeyTransfer, AKeyFileOpensToTheSameKeyUnderTheFileKek) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Bytes fileKek = ParseHex("8899AABBCCDDEEFF0011223344556677");
  const QString text = KeyFileText("00112233 44556677 8899AABB CCDDEEFF", fileKek);
  EXPECT_EQ(text.size(), 48) << "the wrapped key in hexadecimal, no line end";
  const QString path = dir.filePath("ami.key");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toLatin1());
  }
  EXPECT_EQ(ToHex(ReadKeyFile(path.toStdString(), fileKek)), kKey);
  EXPECT_ANY_THROW(ReadKeyFile(path.toStdString(), ParseHex(kKek))) << "another KEK does not open it";
  EXPECT_ANY_THROW(KeyFileText(kKey, {})) << "no file KEK: no file text";
}
