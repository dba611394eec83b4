#pragma once
// The tariff schedule as the configuration pages edit it: day profiles as timelines of tariff intervals
// (TjDays, TjDay, TjTime), the tariff and relay encoding of script selectors, the conversion between
// timelines and the activity calendar's day profiles, the counts of the calendar's arrays and the rules a
// calendar must meet before it may be written.
//
// Times are whole minutes from midnight (0 .. 1440); a fraction of a day is only a way of drawing them.
// Edits keep every boundary on a multiple of 30 minutes and every interval at least 30 minutes long;
// boundaries loaded from a meter are kept as they are (a 07:10 switch point stays at 07:10).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cosem/TimeOfUse.h"

namespace qorv {

constexpr int kMinutesPerDay = 1440;
constexpr int kTariffStep = 30;       // boundaries and lengths of edited intervals
constexpr int kDefaultMaxTimes = 24;  // intervals (switch points) per day profile
constexpr int kMaxTariffNumber = 10;  // the selector carries tariffs 1 .. 10

// The tariff script table every day-profile action runs.
inline const TObis kTariffScriptTable{0, 0, 10, 0, 100, 255};

// ---- Script selectors: tariff t (1..10) with the relay mark of its interval.

enum TRelayMark : int { rmNone = -1, rmRelayOn = 0, rmRelayOff = 1 };

struct TTariffSelector {
  int Tariff = 0;
  int Relay = rmNone;
};

// 1..10 → t, no mark; 11..20 → t - 10, relay on; 21 and above → t - 20, relay off; 0 → tariff 0.
TTariffSelector DecodeSelector(int selector);
// The inverse: tariff + 10 for relay on, + 20 for relay off.
int EncodeSelector(int tariff, int relay);

// Display colour (0xRRGGBB) of tariff 0 (unknown) .. 4; others cycle through the same colours.
uint32_t TariffColor(int tariff);

// ---- Counts of the calendar's arrays.

struct TCountLimit {
  int Min, Max, Default;
};
constexpr TCountLimit kTariffCount{1, 4, 4};
constexpr TCountLimit kSeasonCount{1, 24, 12};
constexpr TCountLimit kWeekCount{1, 24, 10};
constexpr TCountLimit kDayCount{1, 24, 16};
constexpr TCountLimit kSpecialDayCount{0, 40, 16};

// ---- The timeline.

class TjDay;
class TjDays;

// One interval of a day during which one tariff applies.
class TjTime {
public:
  explicit TjTime(TjDay* day, int pos = 0, int size = 0) : FDay(day), FPos(pos), FSize(size) {}

  int Pos() const { return FPos; }
  int Size() const { return FSize; }
  int EndPos() const { return FPos + FSize; }
  // Length := x - start, at least 30 minutes, rounded to the nearest 30 minutes; the following interval then
  // starts at the new end and keeps its end through the same rule, so a change ripples forward.
  void SetEndPos(int x);
  // After a drag, from this interval forward: an end past the day is clipped; an end at the day's end deletes
  // the followers; an end before it with no follower gets a copy of this interval up to the day's end, or,
  // when the day is full, is moved to the day's end.
  void CorrectTime();
  // The following interval of the day, or nullptr.
  TjTime* NextTime() const;

  uint32_t Color = TariffColor(0);
  QString Text;        // the tariff number as text; empty on a new day
  QString TextSufix;   // shown after the number
  int ItemIndex = rmNone;  // the relay mark

private:
  friend class TjDay;
  TjDay* FDay;
  int FPos, FSize;
};

// One day profile: intervals in time order covering the day from 00:00 to 24:00 without gaps.
class TjDay {
public:
  explicit TjDay(TjDays* days = nullptr) : FDays(days) {}
  TjDay(const TjDay&) = delete;
  TjDay& operator=(const TjDay&) = delete;

  // Adds a switch point: at or after the day's end nothing; an empty day first gets one interval over the
  // whole day; an interval starting at pos takes colour and text; one holding pos strictly inside is split
  // there; otherwise a new interval from pos to the day's end is appended.
  void NewTime(uint32_t color, const QString& text, int pos);
  void Clear();
  // A new day: one interval over the whole day with an empty tariff text.
  void Reset();
  int TimeCount() const { return int(FTimes.size()); }
  TjTime& Times(int index) const;
  int IndexOf(const TjTime* t) const;
  void Delete(int index);
  // Inserts an interval after `index`.
  TjTime& InsertAfter(int index, int pos, int size);
  int MaxTimes() const;
  void Changed();

  QString Caption;

private:
  TjDays* FDays;
  std::vector<std::unique_ptr<TjTime>> FTimes;
};

// All day profiles of a calendar, one row per profile, with the selection and the change notice. The widget
// that draws and edits it lives with the windows; this is its model.
class TjDays {
public:
  TjDays() = default;
  TjDays(const TjDays&) = delete;
  TjDays& operator=(const TjDays&) = delete;

  int DaysCount() const { return int(FDays.size()); }
  // Sets the number of rows; new rows are new days.
  void SetDaysCount(int count);
  TjDay& GetDays(int index) const;

  int MaxTimes = kDefaultMaxTimes;
  int SelectedDay = -1;
  int SelectedTime = -1;
  bool ReadOnly = false;
  int State = 0;  // change notices suppressed while above 0
  std::function<void()> OnChange;
  // Raises OnChange unless State is above 0.
  void DoChange();

  // Tariff commands on the selected interval: up cycles 1 → … → count → 1, down the other way (from 1 or a
  // text that is not a number to the count); Set picks one directly. Each sets text and colour.
  bool IncreaseTariff(int tariffCount);
  bool DecreaseTariff(int tariffCount);
  bool SetTariff(int tariff);
  bool SetRelayMark(int mark);
  TjTime* Selected() const;

private:
  std::vector<std::unique_ptr<TjDay>> FDays;
};

// ---- Timelines and day profiles.

// Trims or extends `days` to dayCount (an added profile has an empty schedule), then builds one row per day
// profile: each action whose start hour is below 24 adds a switch point at its start (00:00 when the start is
// not a time) with the tariff of its selector ("0" when above tariffCount) and its relay mark; an action with
// an unspecified hour gives tariff "0" from 00:00 when it is the first and is skipped otherwise. Change
// notices are suppressed meanwhile; the first interval of the first day is selected.
void LoadTimeline(TjDays& timeline, TDlmsArray<TDayProfile>& days, int dayCount, int tariffCount);
// Rebuilds the day profiles from the rows: ids 1..n, one action per interval at hh:mm:00 (hundredths not
// specified) running the tariff script table with the interval's selector (a text that is not a number is
// tariff 1).
void StoreTimeline(const TjDays& timeline, TDlmsArray<TDayProfile>& days);

// ---- Arrays.

// Surplus entries removed from the end; new entries appended: a season named by the new length starting on
// 1 January 00:00:00 (year and hundredths not specified) with week "0"; a week profile named by the new
// length with day ids 0; an empty day profile; a special day indexed by the new length on 1 January (year not
// specified) with day id 0.
void ResizeSeasons(TDlmsArray<TSeason>& a, int count);
void ResizeWeeks(TDlmsArray<TWeekProfile>& a, int count);
void ResizeDays(TDlmsArray<TDayProfile>& a, int count);
void ResizeSpecialDays(TDlmsArray<TSpecialDay>& a, int count);

// The calendar a tariff page edits: the passive (or active) calendar's arrays and the special days table.
struct TTariffCalendar {
  TDlmsArray<TSeason> Seasons;
  TDlmsArray<TWeekProfile> Weeks;
  TDlmsArray<TDayProfile> Days;
  TDlmsArray<TSpecialDay> SpecialDays;

  // From the hex of the complete array encodings (an empty text is an empty array); raises "DataError" on
  // bytes that are not the expected structures.
  static TTariffCalendar FromHex(const QString& seasons, const QString& weeks, const QString& days,
                                 const QString& specialDays);
  QString SeasonsHex() const;
  QString WeeksHex() const;
  QString DaysHex() const;
  QString SpecialDaysHex() const;
};

// ---- Validity.

// One broken rule: a message of the interface texts (group "Tariffs") with its arguments in order.
struct TCalendarProblem {
  QString Key;
  QStringList Args;
  // The message in the current language with "%s" replaced by the arguments in order.
  QString Text() const;
};

struct TCalendarValidity {
  std::vector<bool> SeasonValid, WeekValid, SpecialDayValid;
  std::vector<TCalendarProblem> Problems;
  bool Ok() const { return Problems.empty(); }
  // The problems' texts, one per line.
  QString Text() const;
};

// The rules a calendar must meet to be written: counts within their limits; at most maxTimes switch points
// per day profile; every season names an existing week profile and seasons start strictly later row by row
// (month and day taken with the largest year met so far, a start without a year in currentYear); every day id
// of a week profile and of a special day between 1 and the day-profile count.
TCalendarValidity CheckCalendar(const TTariffCalendar& c, int currentYear, int maxTimes = kDefaultMaxTimes);

} // namespace qorv
