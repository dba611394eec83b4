// The tariff schedule model: selectors, timeline editing, day profiles to timelines and back, and the rules
// a calendar must meet.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "config/Tariffs.h"
#include "cosem/Classes.h"
#include "description/Localization.h"

using namespace qorv;

namespace {

// Pads v to at least two uppercase hex digits, so Hex2(10) gives "0A" and Hex2(255) gives "FF". A
// value above 255 would widen the field and shift every byte after it.
QString Hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper(); }
// This is the four-digit form of Hex2, used for years and selectors: Hex4(0xFFFF) gives "FFFF" and
// Hex4(23) gives "0017".
QString Hex4(int v) { return QStringLiteral("%1").arg(v, 4, 16, QChar('0')).toUpper(); }

// Holds one switch point: the start hour and minute, and the selector value that Hex4 writes into
// the action.
struct A {
  int h, m, selector;
};

// One day-profile action as the meter encodes it: start hh:mm:00 with hundredths not specified.
QString ActionHex(A a) {
  // Only the hour, minute and selector vary, so every action encodes to the same length.
  // LoadingCornerCases relies on this when it counts actions by dividing a text's length by the
  // length of ActionHex({0, 0, 0}).
  return "02030904" + Hex2(a.h) + Hex2(a.m) + "00FF" + "0906" + "00000A0064FF" + "12" + Hex4(a.selector);
}

QString DayHex(int id, const std::vector<A>& actions) {
  // The action count goes through Hex2, so a day built here holds at most 255 actions.
  QString s = "020211" + Hex2(id) + "01" + Hex2(int(actions.size()));
  for (const A& a : actions) s += ActionHex(a);
  return s;
}

// Prefixes the item count and concatenates the items with no separator, so each item must already
// be a complete encoding.
QString ArrayHex(const QStringList& items) { return "01" + Hex2(int(items.size())) + items.join(QString()); }

// A season: name, start (month, day; year not specified) at 00:00:00, week name.
QString SeasonHex(int name, int month, int day, int week, int year = 0xFFFF) {
  // Only the name, month, day, year and week vary. The default year 0xFFFF is the "year not
  // specified" case, which CheckCalendar counts as the largest year met so far.
  return "0203" "0901" + Hex2(name) + "090C" + Hex4(year) + Hex2(month) + Hex2(day) + "FF" + "00000000" + "8000" + "00" +
         "0901" + Hex2(week);
}

QString WeekHex(int name, int day) {
  QString s = "0208" "0901" + Hex2(name);
  // Every one of the seven weekdays names the same day id, so one wrong id makes each weekday of
  // that week point outside the day profiles.
  for (int i = 0; i < 7; ++i) s += "11" + Hex2(day);
  return s;
}

QString SpecialDayHex(int index, int month, int day, int dayId) {
  // A special day carries an index, a month and day, and the day profile id it switches to.
  return "0203" "12" + Hex4(index) + "0905" "FFFF" + Hex2(month) + Hex2(day) + "FF" + "11" + Hex2(dayId);
}

std::vector<A> Every(int count, int stepMinutes, int tariffs) {
  std::vector<A> v;
  // Switch point i starts i * stepMinutes after midnight, and its selector cycles through
  // 1..tariffs. Every(3, 30, 4) gives 00:00 sel 1, 00:30 sel 2 and 01:00 sel 3. Every(24, 60, 4)
  // ends at 23:00 with selector 4.
  for (int i = 0; i < count; ++i) v.push_back({i * stepMinutes / 60, i * stepMinutes % 60, 1 + i % tariffs});
  return v;
}

// Keeps the four calendar arrays as lists of hex items, so a test can replace one list before
// Typed parses all four through TTariffCalendar::FromHex.
struct Calendar {
  QStringList seasons, weeks, days, specials;
  TTariffCalendar Typed() const {
    return TTariffCalendar::FromHex(ArrayHex(seasons), ArrayHex(weeks), ArrayHex(days), ArrayHex(specials));
  }
};

// n seasons ten days apart, each on week 1; n weeks on day 1; n days of `points`
// switch points; n special days on day 1.
Calendar Full(int seasons, int weeks, int days, int points, int specials) {
  Calendar c;
  // Season i starts in month 1 + i / 3 on day 1, 11 or 21, so the starts always ascend. For 24
  // seasons, the last one starts on 21 August.
  for (int i = 0; i < seasons; ++i) c.seasons << SeasonHex(i + 1, 1 + i / 3, 1 + (i % 3) * 10, 1);
  for (int i = 0; i < weeks; ++i) c.weeks << WeekHex(i + 1, 1);
  for (int i = 0; i < days; ++i) c.days << DayHex(i + 1, Every(points, 60, 4));
  // Special day i falls on month 1 + i % 12 and day 1 + i / 12, so 40 specials end at i = 39 on 4
  // April. None of them share a date.
  for (int i = 0; i < specials; ++i) c.specials << SpecialDayHex(i + 1, 1 + i % 12, 1 + i / 12, 1);
  return c;
}

// Keeps the problems in the order CheckCalendar reports them, so the comparisons below check that
// order as well.
QStringList Keys(const TCalendarValidity& v) {
  QStringList k;
  for (const auto& p : v.Problems) k << p.Key;
  return k;
}

class TariffTest : public testing::Test {
protected:
  // Runs once before the suite's first test, so the DLMS classes are registered before any hex is
  // parsed into TDlmsArray or TTariffCalendar.
  static void SetUpTestSuite() { EnsureDlmsClassesRegistered(); }
};

} // namespace

TEST_F(TariffTest, SelectorsCarryTariffAndRelayMark) {
  struct Case {
    int selector, tariff, relay;
  } cases[] = {{1, 1, rmNone},      {10, 10, rmNone},    {11, 1, rmRelayOn}, {12, 2, rmRelayOn},
               {20, 10, rmRelayOn}, {21, 1, rmRelayOff}, {23, 3, rmRelayOff}, {35, 15, rmRelayOff}};
  for (const Case& c : cases) {
    const TTariffSelector s = DecodeSelector(c.selector);
    EXPECT_EQ(s.Tariff, c.tariff) << c.selector;
    EXPECT_EQ(s.Relay, c.relay) << c.selector;
    EXPECT_EQ(EncodeSelector(s.Tariff, s.Relay), c.selector);
  }
}

TEST_F(TariffTest, DayProfilesBecomeTimelinesAndComeBackByteForByte) {
  struct Case {
    const char* what;
    std::vector<A> actions;
    // The relay field is the interval's ItemIndex: -1 without a mark, 0 for the on mark (selector
    // 12) and 1 for the off mark (selector 23), as these cases show.
    QStringList intervals;  // "start-end tariff relay"
  } cases[] = {
      {"three switch points", {{0, 0, 1}, {7, 0, 2}, {23, 0, 1}}, {"0-420 1 -1", "420-1380 2 -1", "1380-1440 1 -1"}},
      {"relay marks", {{0, 0, 12}, {12, 30, 23}}, {"0-750 2 0", "750-1440 3 1"}},
      {"a loaded boundary off the half hour is kept", {{0, 0, 1}, {7, 10, 2}}, {"0-430 1 -1", "430-1440 2 -1"}},
      {"the most switch points a day holds", Every(24, 60, 4), {}},
      {"switch points every half hour up to the limit", Every(24, 30, 4), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A second profile with one midnight action keeps the array at two days, matching the day
    // count passed to LoadTimeline. Only day 0 is checked.
    const QString hex = ArrayHex({DayHex(1, c.actions), DayHex(2, {{0, 0, 4}})});
    TDlmsArray<TDayProfile> days(hex);
    TjDays timeline;
    int changes = 0;
    timeline.OnChange = [&] { ++changes; };
    // The arguments are the day count 2 and the tariff count 4. A tariff above the count loads as
    // 0, as LoadingCornerCases shows.
    LoadTimeline(timeline, days, 2, 4);
    EXPECT_EQ(changes, 0) << "loading raises no change";
    ASSERT_EQ(timeline.DaysCount(), 2);
    const TjDay& day = timeline.GetDays(0);
    // There is one interval per action. Each interval starts at its action's minute of the day, so
    // 07:00 is 420 and 23:00 is 1380.
    ASSERT_EQ(day.TimeCount(), int(c.actions.size()));
    for (int i = 0; i < c.intervals.size(); ++i) {
      const TjTime& t = day.Times(i);
      EXPECT_EQ(QStringLiteral("%1-%2 %3 %4").arg(t.Pos()).arg(t.EndPos()).arg(t.Text).arg(t.ItemIndex), c.intervals[i]);
    }
    EXPECT_EQ(day.Times(day.TimeCount() - 1).EndPos(), kMinutesPerDay);
    TDlmsArray<TDayProfile> back;
    StoreTimeline(timeline, back);
    // The stored bytes must equal the loaded ones. This includes the 07:10 boundary, so loading
    // and storing never snap to the half-hour grid; only CorrectTime does that.
    EXPECT_EQ(back.Data()->Val().toString(), hex);
  }
}

TEST_F(TariffTest, LoadingCornerCases) {
  struct Case {
    const char* what;
    QString actions;  // the day's action structures
    int tariffCount;
    QStringList intervals;
    QString storedBack;  // the actions written back
  } cases[] = {
      {"a tariff above the count shows as 0 and would be written as 0", ActionHex({0, 0, 1}) + ActionHex({8, 0, 3}), 2,
       {"0-480 1", "480-1440 0"}, ActionHex({0, 0, 1}) + ActionHex({8, 0, 0})},
      {"a first action without an hour is tariff 0 from midnight",
       "0203" "0904FFFFFFFF" "090600000A0064FF" "120002" + ActionHex({6, 0, 2}), 4, {"0-360 0", "360-1440 2"},
       ActionHex({0, 0, 0}) + ActionHex({6, 0, 2})},
      {"a later action without an hour is skipped",
       ActionHex({0, 0, 1}) + "0203" "0904FFFFFFFF" "090600000A0064FF" "120002", 4, {"0-1440 1"}, ActionHex({0, 0, 1})},
      {"a start that is not a time goes to midnight", ActionHex({5, 0, 1}) + "0203" "090405FF00FF" "090600000A0064FF" "120003",
       4, {"0-300 3", "300-1440 1"}, ActionHex({0, 0, 3}) + ActionHex({5, 0, 1})},
      {"a lone later switch point leaves an unnamed morning, written as tariff 1", ActionHex({7, 0, 2}), 4,
       {"0-420 ", "420-1440 2"}, ActionHex({0, 0, 1}) + ActionHex({7, 0, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both counts rely on every action having the same encoded length. Here n is the count written
    // back, which can differ from the count loaded when an action is skipped or a midnight action
    // is added.
    const int n = c.storedBack.size() / ActionHex({0, 0, 0}).size();
    const int loadedN = c.actions.size() / ActionHex({0, 0, 0}).size();
    // Builds one day profile with id 1 by hand, like ArrayHex(DayHex(...)), but takes raw action
    // text so malformed actions can be loaded.
    TDlmsArray<TDayProfile> days("0101" "0202" "1101" "01" + Hex2(loadedN) + c.actions);
    TjDays timeline;
    LoadTimeline(timeline, days, 1, c.tariffCount);
    const TjDay& day = timeline.GetDays(0);
    QStringList got;
    for (int i = 0; i < day.TimeCount(); ++i)
      got << QStringLiteral("%1-%2 %3").arg(day.Times(i).Pos()).arg(day.Times(i).EndPos()).arg(day.Times(i).Text);
    EXPECT_EQ(got, c.intervals);
    TDlmsArray<TDayProfile> back;
    StoreTimeline(timeline, back);
    // An action without an hour and a start that is not a time show why storing never simply
    // echoes the input: it writes only what the timeline holds.
    EXPECT_EQ(back.Data()->Val().toString(), "0101" "0202" "1101" "01" + Hex2(n) + c.storedBack);
  }
}

TEST_F(TariffTest, DayCountTrimsOrExtendsTheProfiles) {
  TDlmsArray<TDayProfile> days(ArrayHex({DayHex(1, {{0, 0, 1}}), DayHex(2, {{0, 0, 2}}), DayHex(3, {{0, 0, 3}})}));
  TjDays timeline;
  // LoadTimeline resizes the profile array itself: three profiles with a day count of 2 leave
  // days.Count() at 2.
  LoadTimeline(timeline, days, 2, 4);
  EXPECT_EQ(days.Count(), 2);
  EXPECT_EQ(timeline.DaysCount(), 2);
  LoadTimeline(timeline, days, 4, 4);
  EXPECT_EQ(days.Count(), 4);
  EXPECT_EQ(days.Get(3)->Schedule.Count(), 0) << "an added profile has an empty schedule";
  // Reloading resets the selection to the first interval of the first day.
  EXPECT_EQ(timeline.SelectedDay, 0);
  EXPECT_EQ(timeline.SelectedTime, 0);
}

TEST_F(TariffTest, EditingKeepsTheHalfHourGrid) {
  // Sets one day and adds a tariff-2 switch point at each start. {360, 720} gives the intervals
  // 0-360, 360-720 and 720-1440.
  auto day = [](TjDays& days, std::vector<int> starts) -> TjDay& {
    days.SetDaysCount(1);
    TjDay& d = days.GetDays(0);
    for (int s : starts) d.NewTime(TariffColor(2), QStringLiteral("2"), s);
    return d;
  };
  auto ends = [](const TjDay& d) {
    std::vector<int> e;
    for (int i = 0; i < d.TimeCount(); ++i) e.push_back(d.Times(i).EndPos());
    return e;
  };
  {
    TjDays days;
    TjDay& d = day(days, {360, 720});
    d.Times(0).SetEndPos(430);  // 07:10
    d.Times(0).CorrectTime();
    EXPECT_EQ(ends(d), (std::vector<int>{420, 720, 1440})) << "07:10 rounds to 07:00";
    // This end is not corrected. Times(1) then gets 425, which is less than 30 minutes after its
    // start of 420, so CorrectTime lifts it to 450. The follower keeps its end of 1440.
    d.Times(0).SetEndPos(425);  // within 5 minutes of 07:00: still 07:00
    d.Times(1).SetEndPos(425);  // a length below 30 minutes becomes 30 minutes
    d.Times(1).CorrectTime();
    EXPECT_EQ(ends(d), (std::vector<int>{420, 450, 1440}));
  }
  {
    TjDays days;
    TjDay& d = day(days, {360, 720});
    // Stretching the middle interval to the day's end swallows the last interval, which leaves two
    // intervals.
    d.Times(1).SetEndPos(1440);
    d.Times(1).CorrectTime();
    EXPECT_EQ(ends(d), (std::vector<int>{360, 1440})) << "the last interval is gone";
  }
  {
    TjDays days;
    TjDay& d = day(days, {600});
    // Intervals 0-600 and 600-1440 become 0-900 and 900-1440: moving an end moves the follower's
    // start only.
    d.Times(0).SetEndPos(900);  // the follower keeps its end through the ripple
    d.Times(0).CorrectTime();
    EXPECT_EQ(ends(d), (std::vector<int>{900, 1440}));
    // The new 1200-1440 interval copies the shortened interval's text "2".
    d.Times(1).SetEndPos(1200);  // shortening the last interval adds one up to the day's end
    d.Times(1).CorrectTime();
    EXPECT_EQ(ends(d), (std::vector<int>{900, 1200, 1440}));
    EXPECT_EQ(d.Times(2).Text, "2");
  }
  {
    TjDays days;
    std::vector<int> starts;
    // 23 hourly starts plus the midnight interval give 24 intervals, the most a day holds.
    for (int i = 1; i < 24; ++i) starts.push_back(i * 60);
    TjDay& d = day(days, starts);
    ASSERT_EQ(d.TimeCount(), 24);
    // Ending at 1410 would need a 25th interval for 1410-1440, so the end returns to 1440 instead.
    d.Times(23).SetEndPos(1410);
    d.Times(23).CorrectTime();
    EXPECT_EQ(d.TimeCount(), 24) << "no 25th interval";
    EXPECT_EQ(d.Times(23).EndPos(), 1440);
  }
  {
    TjDays days;
    TjDay& d = day(days, {});
    // A fresh day already has one interval covering it. The first argument is the colour;
    // TariffColor(2) is passed in the helper above.
    d.NewTime(1, "1", 1440);
    EXPECT_EQ(d.TimeCount(), 1) << "a point at the day's end adds nothing";
    d.NewTime(1, "3", 0);
    EXPECT_EQ(d.Times(0).Text, "3") << "a point at an interval's start recolours it";
    d.NewTime(1, "4", 300);
    EXPECT_EQ(ends(d), (std::vector<int>{300, 1440}));
    EXPECT_EQ(d.Times(1).Text, "4");
  }
}

TEST_F(TariffTest, TariffCommandsCycleWithinTheCount) {
  TjDays days;
  days.SetDaysCount(1);
  days.SelectedDay = 0;
  days.SelectedTime = 0;
  int changes = 0;
  days.OnChange = [&] { ++changes; };
  QStringList up, down;
  for (int i = 0; i < 4; ++i) {
    // Above the count of 3, the text wraps to 1; below 1, it wraps to the count.
    days.IncreaseTariff(3);
    up << days.Selected()->Text;
  }
  EXPECT_EQ(up, (QStringList{"1", "2", "3", "1"})) << "an empty text goes up to 1";
  days.Selected()->Text = "x";
  for (int i = 0; i < 4; ++i) {
    days.DecreaseTariff(3);
    down << days.Selected()->Text;
  }
  EXPECT_EQ(down, (QStringList{"3", "2", "1", "3"})) << "a text that is not a number goes down to the count";
  // The colour follows the tariff number through TariffColor, not through the text.
  EXPECT_EQ(days.Selected()->Color, TariffColor(3));
  // Each of the eight commands raises exactly one change.
  EXPECT_EQ(changes, 8);
  // While State is nonzero, SetTariff gives no OnChange notice.
  days.State = 1;
  days.SetTariff(2);
  EXPECT_EQ(changes, 8) << "no notice while the state is raised";
}

TEST_F(TariffTest, ResizedArraysGetTheirNewEntries) {
  TTariffCalendar c = Full(1, 1, 1, 1, 0).Typed();
  ResizeSeasons(c.Seasons, 2);
  ResizeWeeks(c.Weeks, 3);
  ResizeSpecialDays(c.SpecialDays, 1);
  // New entries are named by their 1-based position and get week name "0", day id 0 and default
  // dates, so CheckCalendar flags them until edited.
  EXPECT_EQ(c.Seasons.Get(1)->Name, "2");
  EXPECT_EQ(c.Seasons.Get(1)->WeekName, "0");
  EXPECT_EQ(QString::fromStdString(c.Seasons.Get(1)->Start->ToHex()), "FFFF0101FF000000FF800000");
  EXPECT_EQ(c.Weeks.Get(2)->Name, "3");
  EXPECT_EQ(c.Weeks.Get(2)->Monday, 0);
  EXPECT_EQ(c.SpecialDays.Get(0)->Index, 1);
  EXPECT_EQ(QString::fromStdString(c.SpecialDays.Get(0)->Date->ToHex()), "FFFF0101FF");
  // New entries point nowhere until edited.
  const TCalendarValidity v = CheckCalendar(c, 2025);
  // The week check fails because week "0" does not exist. The order check fails because season 2
  // starts no later than season 1. Weeks 2 and 3 each name day 0, and the new special day's id is
  // out of range as well.
  EXPECT_EQ(Keys(v), (QStringList{"SeasonWeekMissing", "SeasonOrder", "WeekDayOutOfRange", "WeekDayOutOfRange", "SpecialDayOutOfRange"}));
  ResizeSeasons(c.Seasons, 1);
  EXPECT_EQ(c.Seasons.Count(), 1);
}

TEST_F(TariffTest, CalendarsWithinTheLimitsComeBackByteForByte) {
  // The last calendar sits exactly at the limits: 24 seasons, weeks, days and switch points, and
  // 40 special days. One more of any of these is refused below.
  const Calendar cases[] = {Full(1, 1, 1, 1, 0), Full(12, 10, 16, 4, 16), Full(24, 24, 24, 24, 40)};
  for (const Calendar& c : cases) {
    SCOPED_TRACE(c.seasons.size());
    TTariffCalendar t = c.Typed();
    const TCalendarValidity v = CheckCalendar(t, 2025);
    EXPECT_TRUE(v.Ok()) << v.Text().toStdString();
    // Through the timeline, as a page edits it.
    TjDays timeline;
    // Loading and storing a page's timeline over all the days must leave the day bytes unchanged.
    LoadTimeline(timeline, t.Days, t.Days.Count(), 4);
    StoreTimeline(timeline, t.Days);
    EXPECT_EQ(t.SeasonsHex(), ArrayHex(c.seasons));
    EXPECT_EQ(t.WeeksHex(), ArrayHex(c.weeks));
    EXPECT_EQ(t.DaysHex(), ArrayHex(c.days));
    EXPECT_EQ(t.SpecialDaysHex(), ArrayHex(c.specials));
  }
}

TEST_F(TariffTest, InvalidCalendarsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    Calendar c;
    QStringList keys;
    QString firstText;
  };
  std::vector<Case> cases;
  cases.push_back({"too many seasons", Full(25, 1, 1, 1, 0), {"SeasonCount"}, "The calendar has 25 seasons; it may have from 1 to 24"});
  // Full(0, ...) gives an empty season array, which the count check refuses just like 25 seasons.
  cases.push_back({"no season", Full(0, 1, 1, 1, 0), {"SeasonCount"}, {}});
  cases.push_back({"too many week profiles", Full(1, 25, 1, 1, 0), {"WeekCount"}, {}});
  cases.push_back({"too many day profiles", Full(1, 1, 25, 1, 0), {"DayCount"}, {}});
  cases.push_back({"too many special days", Full(1, 1, 1, 1, 41), {"SpecialDayCount"}, {}});
  cases.push_back({"too many switch points", Full(1, 1, 1, 25, 0), {"TooManySwitchPoints"},
                   "Day profile 1 has 25 switch points; at most 24 are allowed"});
  {
    Calendar c = Full(1, 2, 1, 1, 0);
    // Only two weeks exist, so season 3's week 3 is missing. Season 3 starts on 1 March, before
    // season 2's 1 May, so it is also out of order.
    c.seasons = QStringList{SeasonHex(1, 1, 1, 1), SeasonHex(2, 5, 1, 2), SeasonHex(3, 3, 1, 3)};
    cases.push_back({"seasons out of order and a missing week", c, {"SeasonWeekMissing", "SeasonOrder"},
                     "Season 3 names week profile 3, which does not exist"});
  }
  {
    Calendar c = Full(1, 1, 1, 1, 0);
    // 2026 then an unspecified year counted as 2026 too (the largest met so far): 1 March is before 1 June.
    c.seasons = QStringList{SeasonHex(1, 6, 1, 1, 2026), SeasonHex(2, 3, 1, 1)};
    cases.push_back({"a later year carries over", c, {"SeasonOrder"}, "Season 2 does not start later than the season before it"});
  }
  {
    Calendar c = Full(1, 1, 1, 1, 0);
    c.seasons = QStringList{SeasonHex(1, 4, 31, 1)};
    cases.push_back({"31 April", c, {"SeasonStartNotDate"}, "Season 1: the start is not a date"});
  }
  {
    // Two day profiles exist, so the week's id 3 and the special day's id 0 both fall outside
    // 1..2.
    Calendar c = Full(1, 1, 2, 1, 1);
    c.weeks = QStringList{WeekHex(1, 3)};
    c.specials = QStringList{SpecialDayHex(1, 1, 1, 0)};
    cases.push_back({"day ids beyond the profiles", c, {"WeekDayOutOfRange", "SpecialDayOutOfRange"},
                     "Week profile 1: day profile 3 is not between 1 and 2"});
  }
  {
    Calendar c = Full(1, 1, 1, 1, 0);
    // The selector 0 at 06:30 maps to no tariff. The message gives the range 1 to 10, the plain
    // selectors of SelectorsCarryTariffAndRelayMark.
    c.days = QStringList{DayHex(1, {{0, 0, 1}, {6, 30, 0}})};
    cases.push_back({"a switch point without a tariff", c, {"NoTariff"},
                     "Day profile 1: the switch point at 06:30 selects no tariff from 1 to 10"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TCalendarValidity v = CheckCalendar(c.c.Typed(), 2026);
    EXPECT_FALSE(v.Ok());
    EXPECT_EQ(Keys(v), c.keys) << v.Text().toStdString();
    // The texts are compared only where a case gives one; keys are compared for every case.
    if (!c.firstText.isEmpty() && !v.Problems.empty()) {
      EXPECT_EQ(v.Problems.front().Text(), c.firstText);
    }
  }
}

TEST_F(TariffTest, SeasonsRowValidity) {
  Calendar c = Full(1, 2, 1, 1, 0);
  // Season 4 uses day code 0xFE in December, which this expectation treats as the last day of
  // December.
  c.seasons = QStringList{SeasonHex(1, 1, 1, 1), SeasonHex(2, 5, 1, 2), SeasonHex(3, 3, 1, 1), SeasonHex(4, 12, 0xFE, 1)};
  const TCalendarValidity v = CheckCalendar(c.Typed(), 2026);
  // Rows are judged against the row just before them: row 3 (1 March after 1 May) fails, while row
  // 4 (December after March) passes.
  EXPECT_EQ(v.SeasonValid, (std::vector<bool>{true, true, false, true})) << "the last day of December follows 1 March";
}

TEST_F(TariffTest, ProblemTextsFollowTheLanguage) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<interface><Messages><Tariffs><SeasonOrder en='E %s' ru='Р %s' ua='У %s' pl='P %s'/></Tariffs></Messages></interface>")));
  // The program's texts come back afterwards: later tests look theirs up.
  const std::shared_ptr<const TTextIndex> program = CurrentTextIndex();
  InstallTextIndex(TTextIndex::Build(doc.documentElement()));
  // The argument "7" replaces %s in the text for the current language.
  const TCalendarProblem p{"SeasonOrder", {"7"}};
  SetCurrentLanguage("pl");
  EXPECT_EQ(p.Text(), "P 7");
  SetCurrentLanguage("ru");
  EXPECT_EQ(p.Text(), QString::fromUtf8("Р 7"));
  // Language and index are restored, so tests after this one see English and the program's texts.
  SetCurrentLanguage("en");
  InstallTextIndex(program);
}

TEST_F(TariffTest, BytesThatAreNotACalendarAreRefused) {
  // A structure instead of an array, and a week profile too short for its seven day ids, must both
  // throw instead of loading.
  EXPECT_THROW(TTariffCalendar::FromHex("0203" "0901010000", {}, {}, {}), std::exception) << "a structure, not an array";
  EXPECT_THROW(TTariffCalendar::FromHex({}, "0101" "020211011102", {}, {}), std::exception) << "a short week profile";
}
