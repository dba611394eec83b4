#include "session/TimeMachine.h"

#include "cosem/TimeZone.h"

namespace qorv {

namespace {

const QDate kEpoch(1899, 12, 30);

// Two ASCII digits at `pos` as a number; -1 otherwise.
int TwoDigits(const QString& s, int pos) {
  const QChar a = s.at(pos), b = s.at(pos + 1);
  if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9')) return -1;
  return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

qint64 FloorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// a / b rounded to the nearest whole number, halves away from zero; b > 0, a >= 0.
qint64 RoundDiv(qint64 a, qint64 b) { return (2 * a + b) / (2 * b); }

} // namespace

std::optional<TTimeStep> ParseTimeStep(const QString& text) {
  if (text.size() != 11 || text.at(2) != QLatin1Char('.') || text.at(5) != QLatin1Char(' ') ||
      text.at(8) != QLatin1Char(':'))
    return std::nullopt;
  const int months = TwoDigits(text, 0), days = TwoDigits(text, 3), hours = TwoDigits(text, 6),
            minutes = TwoDigits(text, 9);
  if (months < 0 || days < 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  TTimeStep s;
  s.Months = months;
  s.SpanMs = days * kMsPerDay + (hours * 60 + minutes) * qint64(60'000);
  return s;
}

std::optional<qint64> ParseIterationTime(const QString& text) {
  if (text.size() != 8 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':')) return std::nullopt;
  const int h = TwoDigits(text, 0), m = TwoDigits(text, 3), s = TwoDigits(text, 6);
  if (h < 0 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
  return ((h * 60 + m) * 60 + s) * qint64(1000);
}

qint64 StampOf(const QDateTime& local) {
  return kEpoch.daysTo(local.date()) * kMsPerDay + local.time().msecsSinceStartOfDay();
}

QDateTime LocalOfStamp(qint64 stamp) {
  const qint64 days = FloorDiv(stamp, kMsPerDay);
  return MakeLocal(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(stamp - days * kMsPerDay)));
}

QDateTime AddMonths(const QDateTime& local, int months) {
  return MakeLocal(local.date().addMonths(months), local.time());
}

qint64 StepBase(qint64 t, qint64 spanMs) {
  if (spanMs <= 0) return (FloorDiv(t + kMsPerDay / 2, kMsPerDay)) * kMsPerDay;
  return (FloorDiv(t, spanMs) + 1) * spanMs;
}

QDateTime WindowTarget(const QDateTime& meter, const TTimeStep& step) {
  const QDateTime base = LocalOfStamp(StepBase(StampOf(meter), step.SpanMs));
  return LocalOfStamp(StampOf(AddMonths(base, step.Months)) - kWindowLeadMs);
}

QDateTime FrameTarget(const QDateTime& meter, const TTimeStep& step, qint64 halfMs) {
  const QDateTime base = step.SpanMs <= 0 ? MakeLocal(QDate(meter.date().year(), meter.date().month(), 1))
                                          : LocalOfStamp(StepBase(StampOf(meter), step.SpanMs));
  return LocalOfStamp(StampOf(AddMonths(base, step.Months)) - halfMs);
}

qint64 FrameIterCount(const QDateTime& first, const QDateTime& last, const TTimeStep& step) {
  const qint64 unit = step.Months * 31 * kMsPerDay + step.SpanMs;
  const qint64 length = StampOf(last) - StampOf(first);
  if (unit <= 0 || length < 0) return -1;
  return RoundDiv(length, unit);
}

QDateTime TTimeMachinePlan::Next(const QDateTime& meter) const {
  return Frame ? FrameTarget(meter, Step, LeadMs) : WindowTarget(meter, Step);
}

namespace {

// What both variants check first: the step and the iteration time.
TTimeMachineProblem PlanCommon(const QString& step, const QString& iterationTime, TTimeMachinePlan& plan) {
  const auto s = ParseTimeStep(step);
  if (!s) return TTimeMachineProblem::BadStep;
  if (s->IsZero()) return TTimeMachineProblem::ZeroStep;
  const auto ms = ParseIterationTime(iterationTime);
  if (!ms || *ms > kMaxIterationMs) return TTimeMachineProblem::BadIterationTime;
  if (*ms == 0) return TTimeMachineProblem::ZeroIterationTime;
  plan.Step = *s;
  plan.IntervalMs = *ms;
  return TTimeMachineProblem::None;
}

} // namespace

TTimeMachineProblem PlanWindowRun(const QDateTime& start, const QString& step, const QString& count,
                                  const QString& iterationTime, TTimeMachinePlan& plan) {
  TTimeMachinePlan p;
  if (const auto problem = PlanCommon(step, iterationTime, p); problem != TTimeMachineProblem::None) return problem;
  bool ok = false;
  const QString c = count.trimmed();
  const int n = c.size() <= 6 ? c.toInt(&ok) : 0;
  if (!ok || n < 0 || n > kMaxTimeMachineSteps) return TTimeMachineProblem::BadCount;
  // The meter passes each boundary 2 s after it is set; a shorter iteration sets the same boundary again.
  if (p.IntervalMs <= kWindowLeadMs) return TTimeMachineProblem::ShortIterationTime;
  if (!start.isValid()) return TTimeMachineProblem::BadStart;
  p.Frame = false;
  p.LeadMs = kWindowLeadMs;
  p.Count = n;
  p.First = LocalOfStamp(StampOf(start) - kWindowLeadMs);
  plan = p;
  return TTimeMachineProblem::None;
}

TTimeMachineProblem PlanFrameRun(const QDateTime& start, const QDateTime& end, const QString& step,
                                 const QString& iterationTime, TTimeMachinePlan& plan) {
  TTimeMachinePlan p;
  if (const auto problem = PlanCommon(step, iterationTime, p); problem != TTimeMachineProblem::None) return problem;
  if (!start.isValid() || !end.isValid()) return TTimeMachineProblem::BadStart;
  if (StampOf(end) < StampOf(start)) return TTimeMachineProblem::EndBeforeStart;
  p.Frame = true;
  p.LeadMs = p.IntervalMs / 2;
  p.First = LocalOfStamp(StampOf(start) - p.LeadMs);
  p.Last = LocalOfStamp(StampOf(end) + p.LeadMs);
  const qint64 n = FrameIterCount(p.First, p.Last, p.Step);
  if (n < 0) return TTimeMachineProblem::EndBeforeStart;
  if (n > kMaxTimeMachineSteps) return TTimeMachineProblem::TooManySteps;
  p.Count = int(n);
  plan = p;
  return TTimeMachineProblem::None;
}

} // namespace qorv
