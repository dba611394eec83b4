#pragma once
// The arithmetic of the time machine: it sets the meter's clock to a start moment and then, every iteration
// time, to just before the next step boundary, so that tariff and season switches happen within seconds.
//
// Date-times are wall-clock local times counted in milliseconds from 30 December 1899 00:00 (a Saturday),
// and step multiples are counted from there too: a 7-day step lands on Saturdays. Integer milliseconds keep
// 10:30:00.000 from slipping to the boundary before it.
//
// Two variants share the step: the window steps a given number of times and sets each boundary minus 2 s;
// the frame steps from a start to an end and sets each boundary minus half the iteration time.

#include <QDateTime>
#include <QString>
#include <optional>

namespace qorv {

// A step "MM.dd hh:mm": calendar months, and a span of days, hours and minutes.
struct TTimeStep {
  int Months = 0;
  qint64 SpanMs = 0;
  bool IsZero() const { return Months == 0 && SpanMs == 0; }
  bool operator==(const TTimeStep&) const = default;
};

constexpr qint64 kMsPerDay = 86'400'000;
// The window sets each boundary this long before it.
constexpr qint64 kWindowLeadMs = 2'000;
// The most steps one run may take, and the longest iteration time.
constexpr int kMaxTimeMachineSteps = 100'000;
constexpr qint64 kMaxIterationMs = 24 * 3'600'000;

// "MM.dd hh:mm" by character positions: months 1-2, days 4-5, hours 7-8, minutes 10-11 (hours below 24,
// minutes below 60); nothing for any other text.
std::optional<TTimeStep> ParseTimeStep(const QString& text);
// "hh:mm:ss" (minutes and seconds below 60) as milliseconds; nothing for any other text.
std::optional<qint64> ParseIterationTime(const QString& text);

// Milliseconds from 1899-12-30 00:00 of a local date-time's wall-clock reading, and back.
qint64 StampOf(const QDateTime& local);
QDateTime LocalOfStamp(qint64 stamp);
// Calendar months added, the day clamped to the month's length (31 January + 1 month = 28/29 February).
QDateTime AddMonths(const QDateTime& local, int months);

// The next multiple of the step's span strictly after t; with no span, t rounded to the nearest midnight.
qint64 StepBase(qint64 t, qint64 spanMs);
// The window's next setting for a meter at t: the base plus the step's months, minus 2 s.
QDateTime WindowTarget(const QDateTime& meter, const TTimeStep& step);
// The frame's next setting: the base (with no span, the 1st of t's month at 00:00) plus the months, minus half
// the iteration time.
QDateTime FrameTarget(const QDateTime& meter, const TTimeStep& step, qint64 halfMs);
// The frame's number of steps from `first` to `last`, a month counted as 31 days, rounded; -1 for a zero step
// or `last` before `first`.
qint64 FrameIterCount(const QDateTime& first, const QDateTime& last, const TTimeStep& step);

enum class TTimeMachineProblem {
  None,
  BadStep,             // the step is not "MM.dd hh:mm"
  ZeroStep,            // "00.00 00:00" would set the same moment again and again
  BadCount,            // the iteration count is no whole number from 0 to the limit
  BadIterationTime,    // the iteration time is not "hh:mm:ss" or longer than a day
  ZeroIterationTime,   // a timer of 0 ms fires continuously
  ShortIterationTime,  // the window's meter would not pass the boundary set 2 s ahead before the next step
  BadStart,            // the start (or end) is no valid date and time
  EndBeforeStart,
  TooManySteps,
};

// A run as planned before anything is sent to the meter.
struct TTimeMachinePlan {
  bool Frame = false;
  TTimeStep Step;
  qint64 IntervalMs = 0;  // real time between steps
  qint64 LeadMs = 0;      // how long before each boundary the clock is set
  int Count = 0;          // steps after the first setting
  QDateTime First;        // the first setting: the start minus the lead
  QDateTime Last;         // the frame's end plus the lead (invalid for the window)

  // The setting that follows a meter time of t.
  QDateTime Next(const QDateTime& meter) const;
};

// The window's run: start, step, iteration count ("90") and iteration time ("00:00:12").
TTimeMachineProblem PlanWindowRun(const QDateTime& start, const QString& step, const QString& count,
                                  const QString& iterationTime, TTimeMachinePlan& plan);
// The frame's run from start to end; the count follows from them.
TTimeMachineProblem PlanFrameRun(const QDateTime& start, const QDateTime& end, const QString& step,
                                 const QString& iterationTime, TTimeMachinePlan& plan);

} // namespace qorv
