/*
 * Keeps the tariff timeline model and converts it to and from the activity calendar's day
 * profiles, then checks a calendar before it is written. A TjDays owns its TjDay rows, and each
 * row owns its TjTime intervals through unique_ptr. Each interval reaches its row through FDay,
 * and each row reaches its owner through FDays, so every edit reports itself through
 * TjDay::Changed to TjDays::DoChange. LoadTimeline raises TjDays::State around its many NewTime
 * calls so that a load gives no change notices; StoreTimeline turns each interval back into one
 * action. CheckCalendar gathers keyed problems whose texts are looked up in the interface texts
 * only when shown.
 */
#include "config/Tariffs.h"

#include <QDate>
#include <algorithm>

#include "base/Errors.h"
#include "cosem/Clock.h"
#include "description/Localization.h"

namespace qorv {

// ------------------------------------------------------------------------------------------- selectors

TTariffSelector DecodeSelector(int selector) {
  // Ranges are tested in order, so selector 15 gives tariff 5 with relay on, and 23 gives tariff 3
  // with relay off. Zero and negative selectors come back unchanged with no mark.
  if (selector <= 10) return {selector, rmNone};
  if (selector <= 20) return {selector - 10, rmRelayOn};
  return {selector - 20, rmRelayOff};
}

int EncodeSelector(int tariff, int relay) {
  if (relay == rmRelayOn) return tariff + 10;
  if (relay == rmRelayOff) return tariff + 20;
  return tariff;
}

// Tariffs 1 to 4 take the four colours after grey, and higher tariffs wrap around: tariff 5 gives
// colors[1 + 4 % 4], the same green as tariff 1.
uint32_t TariffColor(int tariff) {
  // Unknown tariff grey, then green, yellow, orange, blue: easy to tell apart side by side.
  static constexpr uint32_t colors[] = {0xB0B0B0, 0x4CAF50, 0xFFD54F, 0xFF8A65, 0x64B5F6};
  if (tariff <= 0) return colors[0];
  return colors[1 + (tariff - 1) % 4];
}

// ------------------------------------------------------------------------------------------------- TjTime

TjTime* TjTime::NextTime() const {
  // The position is found by a pointer search in the owning row, so the result is null for the
  // last interval or for an interval the row no longer holds.
  const int i = FDay->IndexOf(this);
  return i >= 0 && i + 1 < FDay->TimeCount() ? &FDay->Times(i + 1) : nullptr;
}

void TjTime::SetEndPos(int x) {
  // The length is rounded half up to the step, with a floor of one step. For example, FPos 60 and
  // x 134 give 74, then (74 + 15) / 30 * 30 = 60, so the interval ends at 120.
  int size = std::max(x - FPos, kTariffStep);
  size = (size + kTariffStep / 2) / kTariffStep * kTariffStep;
  FSize = size;
  // The follower keeps its old end but starts at the new one. Its own SetEndPos re-rounds it, so a
  // follower squeezed below 30 minutes is pushed to 30 and the shift runs on down the row. Each
  // recursive level raises its own change notice.
  if (TjTime* next = NextTime()) {
    const int end = next->EndPos();
    next->FPos = EndPos();
    next->SetEndPos(end);
  }
  FDay->Changed();
}

void TjTime::CorrectTime() {
  TjDay& day = *FDay;
  // The loop re-reads TimeCount on every pass, because the row grows or shrinks inside it.
  for (int i = day.IndexOf(this); i >= 0 && i < day.TimeCount(); ++i) {
    TjTime& t = day.Times(i);
    // The interval is clipped first, so the check on the next line also catches an end that was
    // past 24:00.
    if (t.EndPos() > kMinutesPerDay) t.FSize = kMinutesPerDay - t.FPos;
    if (t.EndPos() >= kMinutesPerDay) {
      while (day.TimeCount() > i + 1) day.Delete(i + 1);
      break;
    }
    if (i + 1 == day.TimeCount()) {
      // An interval added here is the new last one and ends at 1440, so the next pass breaks on
      // it. The copy takes colour and text but keeps the default relay mark. For example, a lone
      // interval 0..600 in a row that is not full gets 600..1440.
      if (day.TimeCount() < day.MaxTimes()) {
        TjTime& copy = day.InsertAfter(i, t.EndPos(), kMinutesPerDay - t.EndPos());
        copy.Color = t.Color;
        copy.Text = t.Text;
      } else {
        t.FSize = kMinutesPerDay - t.FPos;
      }
    }
  }
  day.Changed();
}

// -------------------------------------------------------------------------------------------------- TjDay

TjTime& TjDay::Times(int index) const {
  // A bad index raises "DataError" instead of reading past the vector.
  if (index < 0 || index >= TimeCount())
    throw TLocalException("DataError", std::to_string(index), TExceptions::eGetPosition);
  return *FTimes[size_t(index)];
}

int TjDay::IndexOf(const TjTime* t) const {
  for (size_t i = 0; i < FTimes.size(); ++i)
    if (FTimes[i].get() == t) return int(i);
  return -1;
}

void TjDay::Delete(int index) {
  if (index >= 0 && index < TimeCount()) FTimes.erase(FTimes.begin() + index);
}

TjTime& TjDay::InsertAfter(int index, int pos, int size) {
  // Index -1 inserts at the front, and an index past the end appends. Intervals live on the heap,
  // so references to other intervals stay valid across the insert.
  auto it = FTimes.insert(FTimes.begin() + std::clamp(index + 1, 0, TimeCount()), std::make_unique<TjTime>(this, pos, size));
  return **it;
}

// A row with no owner falls back to the default of 24 intervals.
int TjDay::MaxTimes() const { return FDays ? FDays->MaxTimes : kDefaultMaxTimes; }

void TjDay::Changed() {
  // A row with no owner raises no notice.
  if (FDays) FDays->DoChange();
}

void TjDay::Clear() { FTimes.clear(); }

void TjDay::Reset() {
  FTimes.clear();
  // A reset row holds one interval 0..1440 with an empty text and the unknown tariff's colour.
  FTimes.push_back(std::make_unique<TjTime>(this, 0, kMinutesPerDay));
}

void TjDay::NewTime(uint32_t color, const QString& text, int pos) {
  if (pos >= kMinutesPerDay) return;
  pos = std::max(pos, 0);
  // An empty row first gets the whole-day interval, so a first switch point at 0 only recolours
  // it, and a later one splits it.
  if (FTimes.empty()) Reset();
  for (int i = 0; i < TimeCount(); ++i) {
    TjTime& t = Times(i);
    if (t.Pos() == pos) {
      t.Color = color;
      t.Text = text;
      return;
    }
    // For example, on 0..1440 a point at 420 leaves 0..420 and adds 420..1440 with the new colour
    // and text. The older part keeps its own colour, and the new part keeps the default relay
    // mark.
    if (t.Pos() < pos && pos < t.EndPos()) {
      TjTime& split = InsertAfter(i, pos, t.EndPos() - pos);
      t.FSize = pos - t.Pos();
      split.Color = color;
      split.Text = text;
      return;
    }
  }
  // This is reached only when pos is at or after the last interval's end, such as a row whose
  // intervals stop at 600 with a point at 600.
  TjTime& last = InsertAfter(TimeCount() - 1, pos, kMinutesPerDay - pos);
  last.Color = color;
  last.Text = text;
}

// ------------------------------------------------------------------------------------------------- TjDays

void TjDays::SetDaysCount(int count) {
  // A negative count is treated as zero. Rows are taken from or added at the end, and each added
  // row is reset to one whole-day interval.
  count = std::max(count, 0);
  while (DaysCount() > count) FDays.pop_back();
  while (DaysCount() < count) {
    FDays.push_back(std::make_unique<TjDay>(this));
    FDays.back()->Reset();
  }
  // The selected day is pulled back to the last row, or to -1 when no rows are left.
  if (SelectedDay >= count) SelectedDay = count - 1;
}

TjDay& TjDays::GetDays(int index) const {
  if (index < 0 || index >= DaysCount())
    throw TLocalException("DataError", std::to_string(index), TExceptions::eGetPosition);
  return *FDays[size_t(index)];
}

void TjDays::DoChange() {
  // State acts as a counter, not a flag, so nested suppressions only lift once every raise has
  // been undone.
  if (State == 0 && OnChange) OnChange();
}

TjTime* TjDays::Selected() const {
  if (SelectedDay < 0 || SelectedDay >= DaysCount()) return nullptr;
  TjDay& d = *FDays[size_t(SelectedDay)];
  // Both indices must be in range, otherwise there is no selection.
  return SelectedTime >= 0 && SelectedTime < d.TimeCount() ? &d.Times(SelectedTime) : nullptr;
}

bool TjDays::SetTariff(int tariff) {
  TjTime* t = Selected();
  // The tariff itself is not range-checked here, and the colour follows TariffColor's wrap-around.
  if (!t || ReadOnly) return false;
  t->Text = QString::number(tariff);
  t->Color = TariffColor(tariff);
  DoChange();
  return true;
}

bool TjDays::IncreaseTariff(int tariffCount) {
  TjTime* t = Selected();
  if (!t || tariffCount < 1) return false;
  bool ok = false;
  const int now = t->Text.toInt(&ok);
  // For example, with a count of 4, "2" becomes 3, while "4", "0" or a non-number become 1. The
  // read-only check happens inside SetTariff.
  return SetTariff(ok && now >= 1 && now < tariffCount ? now + 1 : 1);
}

bool TjDays::DecreaseTariff(int tariffCount) {
  TjTime* t = Selected();
  if (!t || tariffCount < 1) return false;
  bool ok = false;
  const int now = t->Text.toInt(&ok);
  // For example, with a count of 4, "3" becomes 2, while "1", "7" or an empty text become 4.
  return SetTariff(ok && now > 1 && now <= tariffCount ? now - 1 : tariffCount);
}

bool TjDays::SetRelayMark(int mark) {
  TjTime* t = Selected();
  // Only the three marks, from rmNone (-1) to rmRelayOff (1), are accepted.
  if (!t || ReadOnly || mark < rmNone || mark > rmRelayOff) return false;
  t->ItemIndex = mark;
  DoChange();
  return true;
}

// ---------------------------------------------------------------------------------- timeline conversion

void LoadTimeline(TjDays& timeline, TDlmsArray<TDayProfile>& days, int dayCount, int tariffCount) {
  ++timeline.State;
  ResizeDays(days, dayCount);
  timeline.SetDaysCount(days.Count());
  for (int i = 0; i < days.Count(); ++i) {
    TjDay& row = timeline.GetDays(i);
    row.Clear();
    row.Caption = QString::number(days.Get(i)->Id);
    int n = 0;
    for (const auto& action : days.Get(i)->Schedule) {
      const bool first = n++ == 0;
      // A missing start is given hour 0xFF, so it counts as unspecified.
      const int hour = action->Start ? action->Start->H() : 0xFF;
      if (hour >= 24) {
        // An unspecified start: only a first action means anything, the unknown tariff from midnight.
        if (first) row.NewTime(TariffColor(0), QStringLiteral("0"), 0);
        continue;
      }
      const int minute = action->Start->M();
      // A minute of 60 or above puts the switch point at midnight.
      const int pos = minute < 60 ? hour * 60 + minute : 0;
      const TTariffSelector s = DecodeSelector(action->ScriptSelector);
      const int tariff = s.Tariff >= 0 && s.Tariff <= tariffCount ? s.Tariff : 0;
      row.NewTime(TariffColor(tariff), QString::number(tariff), pos);
      // NewTime never sets the relay mark, so it is put on the interval that starts at pos. For
      // example, selector 13 at 07:10 with four tariffs gives pos 430, tariff 3 and relay on.
      for (int k = 0; k < row.TimeCount(); ++k)
        if (row.Times(k).Pos() == pos) row.Times(k).ItemIndex = s.Relay;
    }
  }
  // A load resets the selection to the first interval of the first row, or to -1 where there is
  // none.
  timeline.SelectedDay = timeline.DaysCount() > 0 ? 0 : -1;
  timeline.SelectedTime = timeline.DaysCount() > 0 && timeline.GetDays(0).TimeCount() > 0 ? 0 : -1;
  --timeline.State;
}

void StoreTimeline(const TjDays& timeline, TDlmsArray<TDayProfile>& days) {
  ResizeDays(days, timeline.DaysCount());
  for (int i = 0; i < timeline.DaysCount(); ++i) {
    const TjDay& row = timeline.GetDays(i);
    auto profile = days.Get(i);
    // Ids are renumbered 1..n by row order, whatever ids the profiles had before.
    profile->Id = i + 1;
    profile->Schedule.Clear();
    for (int k = 0; k < row.TimeCount(); ++k) {
      const TjTime& t = row.Times(k);
      bool ok = false;
      int tariff = t.Text.toInt(&ok);
      if (!ok) tariff = 1;
      auto action = profile->Schedule.Add();
      // The minute split undoes LoadTimeline's positions: 430 becomes 7:10:00.
      action->Start = TClock::CreateTime(t.Pos() / 60, t.Pos() % 60, 0, 0xFF);
      action->ScriptLN = kTariffScriptTable;
      action->ScriptSelector = EncodeSelector(tariff, t.ItemIndex);
    }
  }
}

// ----------------------------------------------------------------------------------------------- arrays

namespace {

// Init receives the new item and the array's new length, which is the item's 1-based index.
// Growing from 2 to 4 therefore names the new entries "3" and "4".
template <typename T, typename Init>
void Resize(TDlmsArray<T>& a, int count, Init init) {
  count = std::max(count, 0);
  while (a.Count() > count) a.Del(a.Count() - 1);
  while (a.Count() < count) {
    auto item = a.Add();
    init(*item, a.Count());
  }
}

} // namespace

void ResizeSeasons(TDlmsArray<TSeason>& a, int count) {
  Resize(a, count, [](TSeason& s, int n) {
    s.Name = QString::number(n);
    // 0xFFFF and 0xFF mark the year and hundredths as not specified, as the header describes.
    s.Start = TClock::CreateDateTime(0xFFFF, 1, 1, 0, 0, 0, 0xFF);
    s.Start->Clock().Deviation = kDeviationNotSpecified;
    s.Start->Clock().ClockStatus = 0;
    s.WeekName = QStringLiteral("0");
  });
}

void ResizeWeeks(TDlmsArray<TWeekProfile>& a, int count) {
  // The whole profile is replaced, so the name is set and every day id is fresh.
  Resize(a, count, [](TWeekProfile& w, int n) { w = TWeekProfile(QString::number(n)); });
}

void ResizeDays(TDlmsArray<TDayProfile>& a, int count) {
  Resize(a, count, [](TDayProfile& d, int n) { d.Id = n; });
}

void ResizeSpecialDays(TDlmsArray<TSpecialDay>& a, int count) {
  Resize(a, count, [](TSpecialDay& d, int n) {
    d.Index = n;
    d.Date = TClock::CreateDate(0xFFFF, 1, 1);
    d.DayId = 0;
  });
}

TTariffCalendar TTariffCalendar::FromHex(const QString& seasons, const QString& weeks, const QString& days,
                                         const QString& specialDays) {
  TTariffCalendar c;
  // An array that is not an array (a structure, a scalar) is refused rather than read as one entry.
  auto load = [](auto& a, const QString& hex) {
    // An empty text leaves the array as it was default-built, that is, empty.
    if (hex.isEmpty()) return;
    PVuxData v = TDlmsComplex::NewVuxDataStat(hex);
    cosem::ListOf(v, int(TDataType::array_));
    a.Load(v);
  };
  load(c.Seasons, seasons);
  load(c.Weeks, weeks);
  load(c.Days, days);
  load(c.SpecialDays, specialDays);
  return c;
}

// Each getter returns the value text of the array's data, and FromHex reads the same form back.
QString TTariffCalendar::SeasonsHex() const { return Seasons.Data()->Val().toString(); }
QString TTariffCalendar::WeeksHex() const { return Weeks.Data()->Val().toString(); }
QString TTariffCalendar::DaysHex() const { return Days.Data()->Val().toString(); }
QString TTariffCalendar::SpecialDaysHex() const { return SpecialDays.Data()->Val().toString(); }

// --------------------------------------------------------------------------------------------- validity

namespace {

// Maps a problem key to the English text used when the interface texts lack it.
struct TProblemText {
  const char* Key;
  const char* English;
};

// The English texts stand in when a description lacks the message.
constexpr TProblemText kProblemTexts[] = {
    {"SeasonCount", "The calendar has %s seasons; it may have from %s to %s"},
    {"WeekCount", "The calendar has %s week profiles; it may have from %s to %s"},
    {"DayCount", "The calendar has %s day profiles; it may have from %s to %s"},
    {"SpecialDayCount", "The calendar has %s special days; it may have from %s to %s"},
    {"TooManySwitchPoints", "Day profile %s has %s switch points; at most %s are allowed"},
    {"NoTariff", "Day profile %s: the switch point at %s selects no tariff from 1 to 10"},
    {"SeasonWeekMissing", "Season %s names week profile %s, which does not exist"},
    {"SeasonStartNotDate", "Season %s: the start is not a date"},
    {"SeasonOrder", "Season %s does not start later than the season before it"},
    {"WeekDayOutOfRange", "Week profile %s: day profile %s is not between 1 and %s"},
    {"SpecialDayOutOfRange", "Special day %s: day profile %s is not between 1 and %s"},
};

QString N(int v) { return QString::number(v); }

// The date a season's start stands for with the given year; invalid when its month and day form none.
QDate SeasonDate(const TClockRec& r, int year) {
  // Months outside 1..12, such as an unspecified month, form no date.
  if (r.Month < 1 || r.Month > 12) return {};
  const QDate first(year, r.Month, 1);
  if (!first.isValid()) return {};
  const int last = first.daysInMonth();
  int day = r.DayOfMonth;
  // 0xFE is read as the month's last day and 0xFD as the day before it. For example, February in a
  // leap year gives 29 and 28.
  if (day == 0xFE) day = last;
  else if (day == 0xFD) day = last - 1;
  if (day < 1 || day > last) return {};
  return QDate(year, r.Month, day);
}

} // namespace

QString TCalendarProblem::Text() const {
  // An unknown key becomes its own default text.
  QString def = Key;
  for (const auto& t : kProblemTexts)
    if (Key == QLatin1String(t.Key)) def = QString::fromUtf8(t.English);
  QString text = GetResourceString(Key, QStringLiteral("Tariffs"), def);
  // Arguments go in one pass, so a "%s" inside an argument stays as it is.
  QString out;
  int arg = 0;
  for (int i = 0; i < text.size(); ++i) {
    // A "%s" left over after the arguments run out stays in the text as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && arg < Args.size()) {
      out += Args[arg++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

QString TCalendarValidity::Text() const {
  QStringList lines;
  for (const auto& p : Problems) lines << p.Text();
  return lines.join('\n');
}

TCalendarValidity CheckCalendar(const TTariffCalendar& c, int currentYear, int maxTimes) {
  TCalendarValidity v;
  auto problem = [&v](const char* key, QStringList args) { v.Problems.push_back({QLatin1String(key), std::move(args)}); };
  auto count = [&](const char* key, int n, TCountLimit limit) {
    // For example, 30 seasons against {1, 24} gives the arguments "30", "1", "24".
    if (n < limit.Min || n > limit.Max) problem(key, {N(n), N(limit.Min), N(limit.Max)});
  };
  count("SeasonCount", c.Seasons.Count(), kSeasonCount);
  count("WeekCount", c.Weeks.Count(), kWeekCount);
  count("DayCount", c.Days.Count(), kDayCount);
  count("SpecialDayCount", c.SpecialDays.Count(), kSpecialDayCount);

  for (const auto& d : c.Days) {
    if (d->Schedule.Count() > maxTimes) problem("TooManySwitchPoints", {N(d->Id), N(d->Schedule.Count()), N(maxTimes)});
    // A tariff outside 1..10 would be written back as the unknown tariff 0: refused instead of lost.
    for (const auto& a : d->Schedule) {
      const int t = DecodeSelector(a->ScriptSelector).Tariff;
      if (t < 1 || t > kMaxTariffNumber) {
        // The time is shown as hh:mm, such as "07:10", or "*" when the start is missing or not a
        // valid time.
        const QString at = a->Start && a->Start->H() < 24 && a->Start->M() < 60
                               ? QStringLiteral("%1:%2").arg(a->Start->H(), 2, 10, QChar('0')).arg(a->Start->M(), 2, 10, QChar('0'))
                               : QStringLiteral("*");
        problem("NoTariff", {N(d->Id), at});
      }
    }
  }

  const int dayCount = c.Days.Count();
  v.SeasonValid.assign(size_t(c.Seasons.Count()), true);
  int maxYear = 0;
  QDate previous;
  for (int i = 0; i < c.Seasons.Count(); ++i) {
    const auto& s = *c.Seasons.Get(i);
    bool weekFound = false;
    // A season missing its week is still checked for its start, so one row can report two
    // problems.
    for (const auto& w : c.Weeks) weekFound = weekFound || w->Name == s.WeekName;
    if (!weekFound) {
      v.SeasonValid[size_t(i)] = false;
      problem("SeasonWeekMissing", {s.Name, s.WeekName});
    }
    if (!s.Start) {
      v.SeasonValid[size_t(i)] = false;
      problem("SeasonStartNotDate", {s.Name});
      continue;
    }
    const TClockRec& r = s.Start->Clock();
    // The year only rises down the rows. A season with no year after one with an explicit later
    // year is dated in that later year, and one with no year before any explicit year is dated in
    // currentYear.
    maxYear = std::max(maxYear, r.Year == 0xFFFF ? currentYear : int(r.Year));
    const QDate formed = SeasonDate(r, maxYear);
    if (!formed.isValid()) {
      v.SeasonValid[size_t(i)] = false;
      problem("SeasonStartNotDate", {s.Name});
      continue;
    }
    // Compared with the previous row's date even when that row is itself invalid.
    if (previous.isValid() && formed <= previous) {
      v.SeasonValid[size_t(i)] = false;
      problem("SeasonOrder", {s.Name});
    }
    // Rows marked out of order still become the reference for the next row.
    previous = formed;
  }

  v.WeekValid.assign(size_t(c.Weeks.Count()), true);
  for (int i = 0; i < c.Weeks.Count(); ++i) {
    const auto& w = *c.Weeks.Get(i);
    // All seven days are checked, but only the first bad day of a week is reported.
    for (int dow = 1; dow <= 7; ++dow) {
      const int id = w.Day(dow);
      if (id < 1 || id > dayCount) {
        if (v.WeekValid[size_t(i)]) problem("WeekDayOutOfRange", {w.Name, N(id), N(dayCount)});
        v.WeekValid[size_t(i)] = false;
      }
    }
  }

  v.SpecialDayValid.assign(size_t(c.SpecialDays.Count()), true);
  for (int i = 0; i < c.SpecialDays.Count(); ++i) {
    const auto& d = *c.SpecialDays.Get(i);
    // The checks only need the day-profile count from above, so special days can be judged before
    // the day profiles are fixed.
    if (d.DayId < 1 || d.DayId > dayCount) {
      v.SpecialDayValid[size_t(i)] = false;
      problem("SpecialDayOutOfRange", {N(d.Index), N(d.DayId), N(dayCount)});
    }
  }
  return v;
}

} // namespace qorv
