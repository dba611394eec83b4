// The 4G modem's access point value, the G3-PLC auto-join setting, the channel's port modes and the 4G
// addresses as their editors show and check them, without widgets.

#include <gtest/gtest.h>

#include <QDomDocument>

#include "config/Gsm4gPlc.h"
#include "config/ValueEditors.h"
#include "description/Description.h"
#include "description/Localization.h"

namespace qorv {
namespace {

QString Padded(const char* hex) { return QString::fromLatin1(hex).leftJustified(2 * kApnOctets, QLatin1Char('0')); }

TEST(ApnSetting, SplitsAtTheFirstTwoCommasAndWritesBackTheSameFiftyOctets) {
  // "internet,vux,s3cret" zero-padded to 50 octets.
  const QString stored = Padded("696E7465726E65742C7675782C73336372657400");
  const std::optional<TApnSetting> s = ApnSettingOf(stored);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Name, QStringLiteral("internet"));
  EXPECT_EQ(s->User, QStringLiteral("vux"));
  EXPECT_EQ(s->Password, QStringLiteral("s3cret"));
  EXPECT_EQ(ApnSettingValue(*s), stored) << "unchanged parts give the same octets";

  struct Case {
    const char* stored;
    TApnSetting parts;
  } cases[] = {
      {"696E7465726E6574", {"internet", "", ""}},               // a bare name, as a meter may hold it
      {"612C62", {"a", "b", ""}},
      {"2C2C", {"", "", ""}},
      {"612C622C632C64", {"a", "b", "c,d"}},                    // the password keeps a further comma
      {"6100622C63", {"a", "", ""}},                            // the text ends at the first zero octet
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    const std::optional<TApnSetting> got = ApnSettingOf(QString::fromLatin1(c.stored));
    ASSERT_TRUE(got) << c.stored;
    EXPECT_EQ(*got, c.parts) << c.stored;
  }
  for (const char* bad : {"6", "zz", "61 62"}) EXPECT_FALSE(ApnSettingOf(QString::fromLatin1(bad))) << bad;
  EXPECT_FALSE(ApnSettingOf(QString(2 * (kApnOctets + 1), QLatin1Char('6')))) << "longer than the value can be";
}

TEST(ApnSetting, RefusesWhatTheMeterCouldNotSplitOrHold) {
  SetCurrentLanguage(QStringLiteral("en"));
  const TApnSetting fits{QString(20, QLatin1Char('a')), QString(20, QLatin1Char('u')), QString(8, QLatin1Char('p'))};
  const std::optional<QString> v = ApnSettingValue(fits);
  ASSERT_TRUE(v) << "48 characters and two commas fill the 50 octets";
  EXPECT_EQ(v->size(), 2 * kApnOctets);
  EXPECT_FALSE(v->endsWith(QStringLiteral("00")));

  const TApnSetting refused[] = {
      {QString(20, QLatin1Char('a')), QString(20, QLatin1Char('u')), QString(9, QLatin1Char('p'))},  // 51 octets
      {QStringLiteral("a,b"), {}, {}},
      {{}, {}, QStringLiteral("p,w")},
      {QStringLiteral("\u65E5"), {}, {}},
      {{}, QString(QChar(0)), {}},
  };
  for (const TApnSetting& s : refused) {
    QString reason;
    EXPECT_FALSE(ApnSettingValue(s, &reason)) << s.Name.toStdString() << "/" << s.Password.toStdString();
    EXPECT_FALSE(reason.isEmpty());
  }
  // A Cyrillic name is the code page's octets.
  EXPECT_EQ(ApnSettingValue({QStringLiteral("сеть"), {}, {}})->left(12), QStringLiteral("F1E5F2FC2C2C"));
}

TEST(AutoJoin, FiveOctetsWithTheFixedDelayLowOctetFirst) {
  const std::optional<TAutoJoin> a = AutoJoinOf(QStringLiteral("03E803050A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (TAutoJoin{3, 1000, 5, 10}));
  EXPECT_EQ(AutoJoinValue(*a), QStringLiteral("03E803050A"));
  for (const char* bad : {"", "03E80305", "03E803050A00", "0xE803050A"}) EXPECT_FALSE(AutoJoinOf(QString::fromLatin1(bad))) << bad;

  struct Case {
    QStringList texts;
    int field;  // -1: accepted
  } cases[] = {
      {{"3", "1000", "5", "10"}, -1},
      {{"255", "65535", "255", "255"}, -1},
      {{"256", "0", "0", "0"}, 0},
      {{"1", "65536", "0", "0"}, 1},
      {{"1", "2", "x", "0"}, 2},
      {{"1", "2", "3", ""}, 3},
      {{"1", "-2", "3", "4"}, 1},
  };
  for (const Case& c : cases) {
    QString reason;
    int field = -1;
    const std::optional<TAutoJoin> got = AutoJoinFromTexts(c.texts, &reason, &field);
    EXPECT_EQ(got.has_value(), c.field < 0) << c.texts.join(',').toStdString();
    EXPECT_EQ(field, c.field) << c.texts.join(',').toStdString();
    EXPECT_EQ(reason.isEmpty(), c.field < 0);
  }
  EXPECT_EQ(AutoJoinValue(*AutoJoinFromTexts({"255", "65535", "1", "2"})), QStringLiteral("FFFFFF0102"));
}

TEST(ChannelModes, TheServerAddressOnlyForAClientAndNothingButTheModeWhenDisabled) {
  const TChannelFields server = ChannelFieldsOf(int(TPortMode::TcpServer));
  EXPECT_FALSE(server.ServerIp);
  EXPECT_TRUE(server.Port && server.IpReference && server.MSS && server.NbOfSimConn && server.TimeOut);
  EXPECT_TRUE(ChannelFieldsOf(int(TPortMode::TcpClient)).ServerIp);
  const TChannelFields udp = ChannelFieldsOf(int(TPortMode::UdpClient));
  EXPECT_TRUE(udp.ServerIp && udp.Port);
  const TChannelFields off = ChannelFieldsOf(int(TPortMode::Disabled));
  EXPECT_FALSE(off.Port || off.IpReference || off.MSS || off.NbOfSimConn || off.TimeOut || off.ServerIp);
  EXPECT_FALSE(ChannelFieldsOf(-1).ServerIp);
  EXPECT_TRUE(ChannelFieldsOf(-1).Port);
}

TEST(MeterAddress, APartIsAnIntegerAboveFifteen) {
  for (const char* ok : {"16", " 200 ", "4095"}) EXPECT_TRUE(MeterAddressPartValid(QString::fromLatin1(ok))) << ok;
  for (const char* bad : {"", "15", "0", "-20", "1a", "99999999999"})
    EXPECT_FALSE(MeterAddressPartValid(QString::fromLatin1(bad))) << bad;
}

TEST(Gsm4gAddresses, AnAddressItemShowsDottedAndRefusesAnOctetAbove255) {
  TDescription::Instance();
  SetCurrentLanguage(QStringLiteral("en"));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(R"x(<ServerIP OBIS="0,1,25,0,0,255:41:-2:U32" TYPE="IP" access="3"/>)x")));
  const TVxoItem item = VxoItemOf(doc.documentElement(), 0);
  ASSERT_EQ(item.Kind, TVxoKind::IP);
  EXPECT_EQ(VxoShow(item, QStringLiteral("167772161")), QStringLiteral("10.0.0.1"));
  EXPECT_EQ(VxoParse(item, QStringLiteral("192.168.0.30")).Value, QString::number(192u * 16777216u + 168u * 65536u + 30u));
  for (const char* bad : {"192.168.0.300", "256.1.1.1", "10.0.0", "10.0.x.1", "10..0.1"}) {
    const TVxoInput in = VxoParse(item, QString::fromLatin1(bad));
    EXPECT_FALSE(in.Ok) << bad;
    EXPECT_FALSE(in.Reason.isEmpty()) << bad;
  }
}

} // namespace
} // namespace qorv
