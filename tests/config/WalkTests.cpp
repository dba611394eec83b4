// The processing walk (filters, address ranges and masks, For loops, version dates, xaForce) and the progress
// arithmetic and states.
#include <gtest/gtest.h>

#include <thread>

#include "base/Errors.h"
#include "base/Xml.h"
#include "config/Progress.h"

using namespace qorv;

namespace {

// Val and the OBIS c, d, e and f groups as they stood at one handler call.
struct Call {
  int val;
  int c, d, e, f;
};

// Walks the tree twice: first with a null handler to count, then with a recording handler, and
// checks that the two numbers agree. Today is fixed at 10.01.2024, so date loops without a
// MeterDate give the same numbers on every run.
std::vector<Call> Walk(const char* xmlText, int mask = 0, const QString& versDate = QStringLiteral("20240101")) {
  QDomDocument doc = xml::ParseOrThrow(QByteArray(xmlText));
  std::vector<Call> calls;
  THandleParams hp;
  hp.VersDate = versDate;
  TNodeWalker w;
  w.Today = [] { return QDate(2024, 1, 10); };
  TjNodeHandler h = [&](QDomElement, TjProgress*, int) {
    calls.push_back({hp.Val.toInt(), hp.OBIS.c, hp.OBIS.d, hp.OBIS.e, hp.OBIS.f});
  };
  // The counting pass works on its own copy of the parameters, so whatever it changes does not
  // carry into the handled pass.
  THandleParams countHp = hp;
  const int count = w.HandleTree(doc.documentElement(), mask, {}, countHp, nullptr);
  const int handled = w.HandleTree(doc.documentElement(), mask, {}, hp, h);
  EXPECT_EQ(count, handled) << "the count equals the number of handler calls";
  EXPECT_EQ(size_t(handled), calls.size());
  return calls;
}

} // namespace

// The range 1-4 in group c gives four calls, with Val running 0..3 alongside c 1..4. Adding
// ObisMask cuts this to two calls.
TEST(NodeWalker, AnAddressRangeIsHandledOncePerValue) {
  auto calls = Walk(R"(<R><N OBIS="1,0,1-4,8,0,255:3:2:uint32"/></R>)");
  ASSERT_EQ(calls.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].val, i);
    EXPECT_EQ(calls[i].c, i + 1);
  }
  EXPECT_EQ(Walk(R"(<R><N OBIS="1,0,1-4,8,0,255:3:2:uint32" ObisMask="1,0,2,8,0,255"/></R>)").size(), 2u);
}

// The ranges e 1-2 and f 1-3 give four calls, not six: when e advances to 2, f stays at 3 instead
// of restarting at 1.
TEST(NodeWalker, LaterGroupsAreNotResetWhenAnEarlierOneAdvances) {
  auto calls = Walk(R"(<R><N OBIS="1,0,1,8,1-2,1-3:3:2:uint32"/></R>)");
  std::vector<std::pair<int, int>> ef;
  for (auto& c : calls) ef.push_back({c.e, c.f});
  EXPECT_EQ(ef, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 3}}));
}

// The number of days back from MeterDate 10.01 goes into f: 01.01 gives 9 and 03.01 gives 7. Day1
// counts one more, so 01.01 gives 10. Month counts back from Today, so November 2023 gives 2.
// E=1..3 sets group e directly. VBDay also yields one call per day.
TEST(NodeWalker, DayLoopsCountBackFromTheMeterDate) {
  auto calls = Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="Day=01.01.2024..03.01.2024" MeterDate="10.01.2024"/></R>)");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].f, 9);
  EXPECT_EQ(calls[2].f, 7);
  EXPECT_EQ(calls[1].d, 10);
  auto day1 = Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="Day1=01.01.2024..03.01.2024" MeterDate="10.01.2024"/></R>)");
  EXPECT_EQ(day1.front().f, 10);
  auto month = Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="Month=01.11.2023..01.12.2023"/></R>)");
  ASSERT_EQ(month.size(), 2u);
  EXPECT_EQ(month[0].f, 2);
  EXPECT_EQ(month[0].d, 9);
  auto e = Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="E=1..3"/></R>)");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].e, 3);
  EXPECT_EQ(Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="VBDay=01.01.2024..03.01.2024"/></R>)").size(), 3u);
  EXPECT_EQ(Walk(R"(<R><N OBIS="1,0,1,0,0,0:3:2:uint32" For="Other=01.01.2024..03.01.2024"/></R>)").size(), 0u)
      << "other kinds only set the dates";
}

// One filter condition, the mask and version date given to Walk, and the number of handler calls
// expected.
struct FilterCase {
  const char* name;
  const char* xml;
  int mask;
  const char* versDate;
  size_t calls;
};

class NodeWalkerFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(NodeWalkerFilters, SkipsWhatTheFiltersSay) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(Walk(c.xml, c.mask, QString::fromLatin1(c.versDate)).size(), c.calls);
}

// A node with no StateIndex runs under mask 99, while StateIndex equal to the mask is skipped.
// VersDate "20200101" means from that date on, and "-20200101" means up to and including it. A
// skipped group skips its children, but xaForce on the group lets its child with StateIndex 1 run
// under mask 2.
INSTANTIATE_TEST_SUITE_P(
    Walk, NodeWalkerFilters,
    testing::Values(FilterCase{"StateAboveMask", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x"/></R>)", 99, "", 1},
                    FilterCase{"StateEqualMask", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" StateIndex="100"/></R>)", 100, "", 0},
                    FilterCase{"Disabled", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" Attr="[xaDisable]"/></R>)", 0, "", 0},
                    FilterCase{"Ignored", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" Attr="[xaIgnore]"/></R>)", 0, "", 0},
                    FilterCase{"FilterDefinition", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" _xt="filter"/></R>)", 0, "", 0},
                    FilterCase{"Result", R"(<R><Result OBIS="0,0,1,0,0,255:8:2:x"/></R>)", 0, "", 0},
                    FilterCase{"VersionFrom", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" VersDate="20200101"/></R>)", 0, "20210101", 1},
                    FilterCase{"VersionTooOld", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" VersDate="20200101"/></R>)", 0, "20191231", 0},
                    FilterCase{"VersionUntil", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" VersDate="-20200101"/></R>)", 0, "20200101", 1},
                    FilterCase{"VersionPast", R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" VersDate="-20200101"/></R>)", 0, "20200102", 0},
                    FilterCase{"SkippedSubtree", R"(<R><G StateIndex="1"><N OBIS="0,0,1,0,0,255:8:2:x"/></G></R>)", 1, "", 0},
                    FilterCase{"ForceOpensChildren",
                               R"(<R><G Attr="[xaForce]" StateIndex="3"><N OBIS="0,0,1,0,0,255:8:2:x" StateIndex="1"/></G></R>)",
                               2, "", 1}),
    [](const auto& i) { return std::string(i.param.name); });

// Abort() on the N call where Val is 2 stops N's int loop after two calls, and the walk still
// reaches M.
TEST(NodeWalker, QuietAbortInAnIntLoopEndsOnlyThatLoop) {
  QDomDocument doc = xml::ParseOrThrow(R"(<R><N OBIS="0,0,1,0,0,255:8:2:x" For="int=1..5"/><M OBIS="0,0,1,0,0,255:8:2:x"/></R>)");
  THandleParams hp;
  TNodeWalker w;
  std::vector<QString> seen;
  w.HandleTree(doc.documentElement(), 0, {}, hp, [&](QDomElement n, TjProgress*, int) {
    seen.push_back(n.tagName());
    if (n.tagName() == "N" && hp.Val.toInt() == 2) Abort();
  });
  EXPECT_EQ(seen, (std::vector<QString>{"N", "N", "M"}));
}

// TProgressBar shows one decimal place and TjProgress whole percents. A zero total gives 0%, and
// TjProgress clamps 5 of 3 to 100%.
TEST(Progress, PercentTexts) {
  EXPECT_EQ(TProgressBar::PercentText(0, 0), "0%");
  EXPECT_EQ(TProgressBar::PercentText(1, 3), "33.3%");
  EXPECT_EQ(TjProgress::PercentText(1, 3), "33%");
  EXPECT_EQ(TjProgress::PercentText(5, 3), "100%") << "clamped when the walk outruns the count";
}

// Step returns the bar's state: 0 while running and 1 after Ok. A later SetState(8) does not
// replace a finished state, but on a fresh bar Step reports the 8. The worker thread spins until
// Step turns non-zero, which happens once Cancel is called from this thread.
TEST(Progress, StepBarStatesTellTheWorkerToStop) {
  TProgressBar bar;
  EXPECT_EQ(bar.Step(1, 3, "a"), 0);
  bar.Ok();
  EXPECT_EQ(bar.Step(2, 3, "b"), 1);
  bar.SetState(8);
  EXPECT_EQ(bar.State(), 1) << "a finished bar stays finished when its display goes";
  TProgressBar gone;
  gone.SetState(8);
  EXPECT_EQ(gone.Step(0, 1, "x"), 8);
  TProgressBar cancelled;
  std::thread worker([&] {
    while (cancelled.Step(0, 10, "busy") == 0) std::this_thread::yield();
  });
  cancelled.Cancel();
  EXPECT_EQ(cancelled.Show(), 2);
  worker.join();
}

// Each Progress call appends its path and a space to the reported path. Once Cancel is called,
// Progress returns false.
TEST(Progress, CancelMakesProgressFalse) {
  TjProgress p;
  p.InitProgress(2);
  QString lastPath, lastPercent;
  p.OnProgress = [&](const QString& path, const QString& pct) {
    lastPath = path;
    lastPercent = pct;
  };
  EXPECT_TRUE(p.Progress("Time", nullptr, 0));
  EXPECT_TRUE(p.Progress("Clock", nullptr, 1));
  EXPECT_EQ(lastPath, "Time Clock ");
  EXPECT_EQ(lastPercent, "100%");
  p.Cancel();
  EXPECT_FALSE(p.Progress("Zone", nullptr, 1));
}
