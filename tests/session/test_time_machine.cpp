// The time machine's arithmetic: the step text, the next setting of the window and of the frame for a meter
// time, the frame's step count, and the runs refused before anything is sent.
#include <gtest/gtest.h>

#include "cosem/TimeZone.h"
#include "session/TimeMachine.h"

using namespace qorv;

namespace {

QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return MakeLocal(QDate(y, mo, d), QTime(h, mi, s, ms));
}

std::string Text(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString(); }

} // namespace

TEST(TimeMachineStep, ReadsMonthsDaysAndTimeByPosition) {
  struct Case {
    const char* text;
    std::optional<TTimeStep> step;
  };
  const Case cases[] = {
      {"00.00 00:30", TTimeStep{0, 30 * 60'000}},
      {"01.00 00:00", TTimeStep{1, 0}},
      {"00.01 00:00", TTimeStep{0, kMsPerDay}},
      {"02.07 23:59", TTimeStep{2, 7 * kMsPerDay + (23 * 60 + 59) * 60'000}},
      {"00.00 00:00", TTimeStep{0, 0}},  // parses; the plan refuses it
      {"00.00 24:00", std::nullopt},     // no such time of day
      {"00.00 00:60", std::nullopt},
      {"0a.00 00:30", std::nullopt},
      {"  .   00:30", std::nullopt},  // a mask left blank
      {"00.00 00:30 ", std::nullopt},
      {"00-00 00:30", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTimeStep(QString::fromLatin1(c.text)), c.step);
  }
  EXPECT_EQ(ParseIterationTime(QStringLiteral("00:00:12")), 12'000);
  EXPECT_EQ(ParseIterationTime(QStringLiteral("01:02:03")), 3'723'000);
  EXPECT_FALSE(ParseIterationTime(QStringLiteral("00:00:60")));
  EXPECT_FALSE(ParseIterationTime(QStringLiteral("00:0x:12")));
}

TEST(TimeMachineStep, DayCountStartsOnSaturday30December1899) {
  EXPECT_EQ(StampOf(At(1899, 12, 30)), 0);
  EXPECT_EQ(StampOf(At(1900, 1, 1, 6)), 2 * kMsPerDay + kMsPerDay / 4);
  EXPECT_EQ(Text(LocalOfStamp(StampOf(At(2027, 5, 1, 10, 14, 50, 123)))), "2027-05-01 10:14:50.123");
  // A 7-day step lands on Saturdays.
  const QDateTime week = WindowTarget(At(2027, 3, 10, 12), {0, 7 * kMsPerDay}).addSecs(2);
  EXPECT_EQ(week.date().dayOfWeek(), Qt::Saturday) << Text(week);
  EXPECT_EQ(Text(AddMonths(At(2027, 1, 31, 8), 1)), "2027-02-28 08:00:00.000");
  EXPECT_EQ(Text(AddMonths(At(2028, 1, 31), 1)), "2028-02-29 00:00:00.000");
  EXPECT_EQ(Text(AddMonths(At(2027, 12, 15), 2)), "2028-02-15 00:00:00.000");
}

TEST(TimeMachineStep, NextSettingOfTheWindowAndTheFrame) {
  struct Case {
    const char* what;
    QDateTime meter;
    const char* step;
    bool frame;
    qint64 halfMs;
    const char* expected;
  };
  const Case cases[] = {
      {"half hour", At(2027, 5, 1, 10, 14, 50), "00.00 00:30", false, 0, "2027-05-01 10:29:58.000"},
      {"12 s later the meter has crossed", At(2027, 5, 1, 10, 30, 10), "00.00 00:30", false, 0,
       "2027-05-01 10:59:58.000"},
      {"exactly on a boundary: the next one", At(2027, 5, 1, 10, 30), "00.00 00:30", false, 0,
       "2027-05-01 10:59:58.000"},
      {"one day", At(2027, 5, 1, 10, 14, 50), "00.01 00:00", false, 0, "2027-05-01 23:59:58.000"},
      {"one day, just past midnight", At(2027, 5, 2, 0, 0, 1), "00.01 00:00", false, 0, "2027-05-02 23:59:58.000"},
      {"window month: rounds to midnight, adds a month", At(2027, 3, 15, 14), "01.00 00:00", false, 0,
       "2027-04-15 23:59:58.000"},
      {"window month from the morning", At(2027, 3, 15, 9), "01.00 00:00", false, 0, "2027-04-14 23:59:58.000"},
      {"frame month: the 1st of the next month", At(2027, 3, 15, 14), "01.00 00:00", true, 6'000,
       "2027-03-31 23:59:54.000"},
      {"frame month clamps nothing: always the 1st", At(2027, 1, 31, 23), "01.00 00:00", true, 6'000,
       "2027-01-31 23:59:54.000"},
      {"frame half hour", At(2027, 5, 1, 10, 14, 50), "00.00 00:30", true, 500, "2027-05-01 10:29:59.500"},
      {"across the year", At(2027, 12, 31, 23, 45), "00.00 00:30", false, 0, "2027-12-31 23:59:58.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTimeMachinePlan plan;
    plan.Frame = c.frame;
    plan.Step = *ParseTimeStep(QString::fromLatin1(c.step));
    plan.LeadMs = c.halfMs;
    EXPECT_EQ(Text(plan.Next(c.meter)), c.expected);
  }
}

TEST(TimeMachinePlan, FrameCountsItsStepsFromStartToEnd) {
  TTimeMachinePlan plan;
  ASSERT_EQ(PlanFrameRun(At(2027, 5, 1), At(2027, 5, 2), QStringLiteral("00.00 00:30"), QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::None);
  EXPECT_EQ(plan.Count, 48);  // Round((1 day + 12 s) / 30 min)
  EXPECT_EQ(Text(plan.First), "2027-04-30 23:59:54.000");
  EXPECT_EQ(Text(plan.Last), "2027-05-02 00:00:06.000");
  EXPECT_EQ(plan.IntervalMs, 12'000);
  // A month counts as 31 days.
  ASSERT_EQ(PlanFrameRun(At(2027, 1, 1), At(2027, 7, 1), QStringLiteral("01.00 00:00"), QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::None);
  EXPECT_EQ(plan.Count, 6);  // 181 days / 31
}

TEST(TimeMachinePlan, WindowStartsTwoSecondsBeforeTheStart) {
  TTimeMachinePlan plan;
  ASSERT_EQ(PlanWindowRun(At(2027, 5, 1, 10), QStringLiteral("00.00 00:30"), QStringLiteral("90"),
                          QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::None);
  EXPECT_FALSE(plan.Frame);
  EXPECT_EQ(plan.Count, 90);
  EXPECT_EQ(plan.IntervalMs, 12'000);
  EXPECT_EQ(Text(plan.First), "2027-05-01 09:59:58.000");
  ASSERT_EQ(PlanWindowRun(At(2027, 5, 1, 10), QStringLiteral("00.00 00:30"), QStringLiteral("0"),
                          QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::None);
  EXPECT_EQ(plan.Count, 0);  // the start is set once, and the first tick ends the run
}

TEST(TimeMachinePlan, BadInputIsRefusedBeforeAnythingIsSent) {
  using P = TTimeMachineProblem;
  struct Case {
    const char* step;
    const char* count;
    const char* time;
    P window;
    P frame;
  };
  const Case cases[] = {
      {"00.00 00:00", "90", "00:00:12", P::ZeroStep, P::ZeroStep},
      {"00.00 0x:30", "90", "00:00:12", P::BadStep, P::BadStep},
      {"00.00 00:30", "90", "00:00:00", P::ZeroIterationTime, P::ZeroIterationTime},
      {"00.00 00:30", "90", "25:00:00", P::BadIterationTime, P::BadIterationTime},
      {"00.00 00:30", "90", "00:00:02", P::ShortIterationTime, P::None},  // the frame sets 1 s ahead
      {"00.00 00:30", "-1", "00:00:12", P::BadCount, P::None},
      {"00.00 00:30", "ten", "00:00:12", P::BadCount, P::None},
      {"00.00 00:30", "100001", "00:00:12", P::BadCount, P::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " / " + c.count + " / " + c.time);
    TTimeMachinePlan plan;
    plan.Count = -7;
    EXPECT_EQ(PlanWindowRun(At(2027, 5, 1), QString::fromLatin1(c.step), QString::fromLatin1(c.count),
                            QString::fromLatin1(c.time), plan),
              c.window);
    if (c.window != P::None) {
      EXPECT_EQ(plan.Count, -7) << "a refused plan is left as it was";
    }
    EXPECT_EQ(PlanFrameRun(At(2027, 5, 1), At(2027, 5, 2), QString::fromLatin1(c.step), QString::fromLatin1(c.time), plan),
              c.frame);
  }
  TTimeMachinePlan plan;
  // A minute's steps over a hundred years.
  EXPECT_EQ(PlanFrameRun(At(2027, 5, 1), At(2127, 5, 1), QStringLiteral("00.00 00:01"), QStringLiteral("00:00:01"), plan),
            TTimeMachineProblem::TooManySteps);
  EXPECT_EQ(PlanFrameRun(At(2027, 5, 2), At(2027, 5, 1), QStringLiteral("00.00 00:30"), QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::EndBeforeStart);
  EXPECT_EQ(PlanWindowRun(QDateTime(), QStringLiteral("00.00 00:30"), QStringLiteral("1"), QStringLiteral("00:00:12"), plan),
            TTimeMachineProblem::BadStart);
}
