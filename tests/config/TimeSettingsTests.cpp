// The time page's model: transition date-times, the code lists, loading, the method, collecting with its
// checks, and the pending values it leaves on the page's items.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "config/TimeSettings.h"
#include "description/Localization.h"

using namespace qorv;

namespace {

// Loading these two values yields weekday 7, day code 254, hour 3 in March and hour 4 in October,
// year "*", as LoadingChoosesZoneAndMethod asserts.
const QString kStdSummer = "FFFF03FE07030000008000FF";
const QString kStdWinter = "FFFF0AFE07040000008000FF";
// A fixed date keeps the checks stable. Its year 2026 is the year an unspecified or textual year
// counts as.
const QDate kToday(2026, 5, 10);

// Zone indices 0, 1 and 2 have offsets of -60, 0 and 120 minutes.
std::vector<TTimeZoneChoice> Zones() {
  return {{"(GMT-01:00) Azores", -60}, {"(GMT) Dublin", 0}, {"(GMT+02:00) Bucharest", 120}};
}

TTimeVBValues Values(std::optional<int> utc, QString summer, QString winter, bool permit, int deviation = 60) {
  TTimeVBValues v;
  v.Utc = utc;
  v.Summer = summer;
  v.Winter = winter;
  v.Permit = permit;
  v.Deviation = deviation;
  return v;
}

TTransitionControls Group(int weekday, int dayCode, int month, int hour, QString year) {
  // Converts a 1-based month and a day code to list positions. Group(7, 254, 3, 3, "*") gives {7,
  // 2, 2, 3, "*"}, because DayCodeToPos(254) is 2.
  return {weekday, DayCodeToPos(dayCode), month - 1, hour, std::move(year)};
}

} // namespace

TEST(TimeSettingsTest, DateTimeHexBothWays) {
  TjeDLMSTime t;
  EXPECT_EQ(t.AsHex(), "FFFFFFFFFFFFFFFFFF8000FF") << "a new one is not specified";
  // Reads 24 hex digits; the first two bytes give the year 2024.
  ASSERT_TRUE(t.ReadFromHex("07E8031F07020000FFFF8880"));
  EXPECT_EQ(t.FYear, 2024);
  EXPECT_EQ(t.FDayOfMonth, 31);
  EXPECT_EQ(t.FDeviationHi, 0xFF);
  EXPECT_EQ(t.AsHex(), "07E8031F07020000FFFF8880");
  // The rejected texts are empty, too short, one digit short, one byte too long and not hex. Each
  // one leaves the last good value in place.
  for (const char* bad : {"", "07E8", "07E8031F07020000FFFF888", "07E8031F07020000FFFF8880AA", "ZZE8031F07020000FFFF8880"}) {
    EXPECT_FALSE(t.ReadFromHex(bad)) << bad;
    EXPECT_EQ(t.AsHex(), "07E8031F07020000FFFF8880") << "a refused text changes nothing";
  }
}

TEST(TimeSettingsTest, CodeLists) {
  struct Case {
    int code, pos;
  } days[] = {{255, 0}, {253, 1}, {254, 2}, {1, 3}, {31, 33}};
  for (auto c : days) {
    EXPECT_EQ(DayCodeToPos(c.code), c.pos);
    EXPECT_EQ(DayPosToCode(c.pos), c.code);
  }
  EXPECT_EQ(DayPosToCode(kDayListSize), -1);
  EXPECT_EQ(WeekdayPosToCode(0), 255);
  EXPECT_EQ(WeekdayPosToCode(7), 7);
  EXPECT_EQ(WeekdayCodeToPos(0xFF), 0);
  struct Year {
    const char* text;
    int year;
  } years[] = {{"2024", 2024}, {"*", 0xFFFF}, {"abc", 0xFFFF}, {"65536", 0xFFFF}, {"-1", 0xFFFF}, {"0", 0}};
  for (auto y : years) EXPECT_EQ(YearFromText(y.text), y.year) << y.text;
}

TEST(TimeSettingsTest, LoadingChoosesZoneAndMethod) {
  struct Case {
    const char* what;
    TTimeVBValues values;
    bool invert;
    int zone;
    TDstMethod method;
  } cases[] = {
      {"standard rule", Values(-120, kStdSummer, kStdWinter, true), false, 2, TDstMethod::Standard},
      {"inverted sign", Values(120, kStdSummer, kStdWinter, true), true, 2, TDstMethod::Standard},
      {"not permitted", Values(0, kStdSummer, kStdWinter, false), false, 1, TDstMethod::No},
      {"own dates", Values(60, "FFFF03FE0702000000FF8880", kStdWinter, true), false, 0, TDstMethod::Programs},
      {"a zone in no list", Values(-125, kStdSummer, kStdWinter, true), false, -1, TDstMethod::Standard},
      {"hundredths and status are not compared", Values(0, "FFFF03FE07030000FF888080", kStdWinter, true), false, 1,
       TDstMethod::Standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTimeVBModel m;
    const TTimeVBControls shown = m.Load(Zones(), c.values, c.invert);
    EXPECT_EQ(shown.Zone, c.zone);
    EXPECT_EQ(shown.Method, c.method);
    EXPECT_EQ(shown.Deviation, 60);
  }
  TTimeVBModel m;
  const TTimeVBControls shown = m.Load(Zones(), Values(0, kStdSummer, kStdWinter, true), false);
  EXPECT_EQ(shown.Summer, Group(7, 254, 3, 3, "*"));
  EXPECT_EQ(shown.Winter, Group(7, 254, 10, 4, "*"));
}

TEST(TimeSettingsTest, AnUntouchedPageChangesNothing) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<Time><UTC Val='-120'/><State Val='0'/><Summer Val='FFFF03FE0703000000FF8880'/>"
      "<Winter Val='FFFF0AFE0704000000FF8880'/><Deviation Val='60'/><Permit Val='True'/></Time>")));
  QDomElement page = doc.documentElement();
  TTimeVBModel m;
  const TTimeVBControls shown = m.Load(Zones(), TTimeVBModel::ValuesFrom(page), false);
  EXPECT_EQ(shown.Method, TDstMethod::Standard);
  // No control is marked as touched, so Collect takes nothing over and ApplyToPage leaves the page
  // unchanged.
  const auto collected = m.Collect(shown, kToday);
  EXPECT_TRUE(collected.Check.Valid);
  TTimeVBModel::ApplyToPage(page, collected, {});
  EXPECT_FALSE(IsChangedInSubtree(page)) << "hundredths, deviation and status of the dates stay as read";
}

TEST(TimeSettingsTest, MethodChanges) {
  TTimeVBModel m;
  TTimeVBControls c = m.Load(Zones(), Values(-120, "FFFF040107020000008000FF", "FFFF091507020000008000FF", true), false);
  ASSERT_EQ(c.Method, TDstMethod::Programs);
  c = m.ChangeMethod(c, TDstMethod::Standard);
  // ChangeMethod alone does not mark the method; Collect takes it only when MethodTouched is set.
  c.MethodTouched = true;
  auto out = m.Collect(c, kToday);
  EXPECT_EQ(out.Summer, kStdSummer);
  EXPECT_EQ(out.Winter, kStdWinter);
  EXPECT_EQ(out.Permit, true);
  // Programs afterwards keeps the standard dates in the lists.
  c = m.ChangeMethod(c, TDstMethod::Programs);
  EXPECT_EQ(c.Summer, Group(7, 254, 3, 3, "*"));
  out = m.Collect(c, kToday);
  EXPECT_EQ(out.Permit, true);
  // No: permission off, the dates left as they are.
  c = m.ChangeMethod(c, TDstMethod::No);
  out = m.Collect(c, kToday);
  EXPECT_EQ(out.Permit, false);
  EXPECT_FALSE(out.Summer.has_value());
  EXPECT_EQ(m.SummerTime().AsHex(), kStdSummer);
}

TEST(TimeSettingsTest, CollectingChecksTheDates) {
  const QString conflict = "conflicting data!";
  const QString order = "The change to daylight saving time must be dated before the change back to standard time";
  struct Case {
    const char* what;
    TTransitionControls summer, winter;
    QString summerError, winterError;
    QString summerHex;
  } cases[] = {
      {"31 March 2024 is a Sunday", Group(7, 31, 3, 2, "2024"), Group(7, 254, 10, 3, "2024"), {}, {},
       "07E8031F07020000008000FF"},
      {"31 March 2024 is not a Monday", Group(1, 31, 3, 2, "2024"), Group(7, 254, 10, 3, "2024"), conflict, {}, {}},
      {"31 April does not exist", Group(1, 31, 4, 2, "2024"), Group(7, 254, 10, 3, "2024"), conflict, {}, {}},
      {"summer in October, winter in March", Group(7, 254, 10, 3, "*"), Group(7, 254, 3, 4, "*"), {}, order, {}},
      {"the same month and day code", Group(7, 254, 3, 3, "*"), Group(7, 254, 3, 4, "*"), {}, order, {}},
      {"an unspecified summer year is this year", Group(7, 254, 3, 3, "*"), Group(7, 254, 10, 4, "2025"), {}, order, {}},
      {"a text year is this year too", Group(0, 255, 10, 3, "next"), Group(0, 255, 3, 4, "*"), {}, order, {}},
      {"standard dates", Group(7, 254, 3, 3, "*"), Group(7, 254, 10, 4, "*"), {}, {}, kStdSummer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTimeVBModel m;
    TTimeVBControls controls = m.Load(Zones(), Values(0, kStdSummer, kStdWinter, true), false);
    controls.Summer = c.summer;
    controls.Winter = c.winter;
    // Collect checks and takes the dates only when their touched flags are set.
    controls.SummerTouched = controls.WinterTouched = true;
    const auto out = m.Collect(controls, kToday);
    EXPECT_EQ(out.Check.SummerError, c.summerError);
    EXPECT_EQ(out.Check.WinterError, c.winterError);
    // The check is valid exactly when neither error text is set.
    EXPECT_EQ(out.Check.Valid, c.summerError.isEmpty() && c.winterError.isEmpty());
    if (!c.summerHex.isEmpty()) {
      EXPECT_EQ(out.Summer, c.summerHex);
    }
  }
}

TEST(TimeSettingsTest, ZoneDeviationAndPendingValues) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<Time><UTC Val='0'/><Summer Val='FFFF03FE07030000008000FF'/><Winter Val='FFFF0AFE07040000008000FF'/>"
      "<Deviation Val='60' Attr='[xaReadOnly]'/><Permit Val='True'/></Time>")));
  QDomElement page = doc.documentElement();
  // The same page is used for both passes, so the second pass overwrites the first pass's NewVal.
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    TTimeVBModel m;
    TTimeVBControls c = m.Load(Zones(), TTimeVBModel::ValuesFrom(page), invert);
    // Zone 2 is +120, which is stored as -120 unless inverted.
    c.Zone = 2;
    c.ZoneTouched = true;
    c.Deviation = 30;
    c.DeviationTouched = true;
    const auto out = m.Collect(c, kToday);
    EXPECT_EQ(out.Utc, invert ? 120 : -120);
    TTimeVBModel::ApplyToPage(page, out, {});
    EXPECT_EQ(page.firstChildElement("UTC").attribute("NewVal"), invert ? "120" : "-120");
    EXPECT_FALSE(page.firstChildElement("Deviation").hasAttribute("NewVal")) << "a read-only item gets no value";
  }
  TTimeVBModel m;
  TTimeVBControls c = m.Load(Zones(), TTimeVBModel::ValuesFrom(page), false);
  // A deviation of 121 lies outside -120..120, so Collect drops it.
  c.Deviation = 121;
  c.DeviationTouched = true;
  EXPECT_FALSE(m.Collect(c, kToday).Deviation.has_value()) << "outside -120..120 nothing is taken";
  // The page still holds the last pass's pending UTC of 120. Choosing zone 1, the zone that was
  // read, removes that pending value.
  c.Zone = 1;  // the zone read: setting it back removes the pending change
  c.ZoneTouched = true;
  TTimeVBModel::ApplyToPage(page, m.Collect(c, kToday), {});
  EXPECT_FALSE(page.firstChildElement("UTC").hasAttribute("NewVal"));
}

TEST(TimeSettingsTest, ZonesComeFromTheDescriptionInTheLanguage) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<TimeZones><Z1 UTC='-60' en='Azores' pl='Azory'/><Z2 en='London'/></TimeZones>")));
  // Only ZonesFrom runs in Polish; the language goes back to English right after.
  SetCurrentLanguage("pl");
  const auto zones = TTimeVBModel::ZonesFrom(doc.documentElement());
  SetCurrentLanguage("en");
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].Text, "Azory");
  EXPECT_EQ(zones[0].Utc, -60);
  EXPECT_EQ(zones[1].Text, "London") << "a missing language falls back to English";
  // A zone without a UTC attribute gets offset 0.
  EXPECT_EQ(zones[1].Utc, 0);
}

TEST(TimeSettingsTest, SpanTexts) {
  struct Case {
    qint64 ms;
    const char* text;
    const char* sign;
  } cases[] = {{0, "00:00:00", "-"}, {-61500, "00:01:01", "-"}, {3723000, "01:02:03", "+"}, {90000000, "25:00:00", "+"}};
  for (auto c : cases) {
    QString sign;
    EXPECT_EQ(SpanText(c.ms, &sign), c.text);
    EXPECT_EQ(sign, c.sign);
  }
}
