// The limiter's values: thresholds scaled to and from their display unit and encoded in the monitored value's
// type, refusals for what the type cannot hold, and action structures that always carry both members.

#include <gtest/gtest.h>

#include "config/Limiter.h"

using namespace qorv;

TEST(Limiter, ThresholdsScaleAndEncodeInTheirType) {
  struct Case {
    const char* text;
    int type;
    double scale;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"250", 6, 0.001, "060003D090"},   // voltage: 250 V is 250 000 in the meter
      {"253", 6, 0.001, "060003DC48"},
      {"0", 6, 0.001, "0600000000"},
      {"4294967", 6, 0.001, "06FFFFFED8"},
      {"4294968", 6, 0.001, nullptr},    // beyond double-long-unsigned once scaled
      {"-1", 6, 0.001, nullptr},
      {"1", 17, 1, "1101"},              // sensor: unsigned
      {"256", 17, 1, nullptr},
      {"-5", 16, 1, "10FFFB"},
      {"12.5", 6, 0.001, nullptr},       // not a whole number
      {"abc", 6, 0.001, nullptr},
      {"", 6, 0.001, nullptr},
      {"1", 9, 1, nullptr},              // no integer type: nothing to encode
  };
  for (const Case& c : cases) {
    QString reason;
    const std::optional<QString> v = ThresholdValue(QString::fromLatin1(c.text), c.type, c.scale, &reason);
    if (c.stored) {
      ASSERT_TRUE(v.has_value()) << c.text << ": " << reason.toStdString();
      EXPECT_EQ(v->toUpper().toStdString(), c.stored) << c.text;
      EXPECT_EQ(ThresholdShown(*v, c.scale), QString::fromLatin1(c.text)) << "shown back as typed";
    } else {
      EXPECT_FALSE(v.has_value()) << c.text << " type " << c.type;
      EXPECT_FALSE(reason.isEmpty()) << c.text << ": a refusal names its reason";
    }
  }
  EXPECT_EQ(ThresholdShown(QStringLiteral("060003DC48"), 0.001), "253");
  EXPECT_EQ(ThresholdShown(QString(), 0.001), "0") << "no value shows 0";
  EXPECT_EQ(ThresholdShown(QStringLiteral("06FF"), 0.001), "0") << "a truncated value is no number";
}

TEST(Limiter, MonitoredValueRoundTripsAndRejectsMalformedStructures) {
  const std::optional<TMonitoredValue> m = MonitoredValueOf(QStringLiteral("020312000309060100010700FF0F02"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ClassId, 3);
  EXPECT_EQ(m->Ln, "1.0.1.7.0.255");
  EXPECT_EQ(m->Attribute, 2);
  EXPECT_EQ(MonitoredValueText(*m).toUpper(), "020312000309060100010700FF0F02");
  EXPECT_EQ(MonitoredValueText(TMonitoredValue{}).toUpper(), "020312000009060000000000000F00");
  for (const char* bad : {"", "0203", "020212000309060100010700FF", "02031200030905010001070000F02",
                          "020312000309060100010700FF0F02FF", "zz"})
    EXPECT_FALSE(MonitoredValueOf(QString::fromLatin1(bad))) << bad;
  EXPECT_FALSE(MonitoredValueOf(QString(2000, QLatin1Char('0')))) << "an overlong text is not decoded";
}

TEST(Limiter, ActionsAlwaysCarryBothMembers) {
  const QString stored = QStringLiteral("02020202090600000A0067FF1200010202090600000A0067FF120002");
  std::optional<TLimiterActions> a = ActionsOf(stored);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Over.ScriptLn, "0.0.10.0.103.255");
  EXPECT_EQ(a->Under.Selector, 2);
  EXPECT_EQ(ActionsText(*a).toUpper(), stored);
  // An action whose script is dropped is written as the empty script, the structure still has both members.
  a->Under = TLimiterAction{};
  const QString text = ActionsText(*a).toUpper();
  EXPECT_EQ(text, "02020202090600000A0067FF120001020209060000000000001200" "00");
  const std::optional<TLimiterActions> back = ActionsOf(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Under.ScriptLn.isEmpty());
  EXPECT_EQ(back->Over.Selector, 1);
  EXPECT_FALSE(ActionsOf(QStringLiteral("02010202090600000A0067FF120001"))) << "one member is no action pair";
}
