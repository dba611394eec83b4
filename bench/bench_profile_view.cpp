// A stored load profile of 50,000 rows in the profile view, offscreen: opened (table and chart), scrolled,
// sorted by a column from its header and exported to a workbook the way the read window exports. Besides the
// time of each step it reports the longest stretch the UI thread did not get back to its event loop: a timer
// ticks every 5 ms and the longest gap between two ticks, less the 5 ms, is how long the window was frozen.
// Run with --benchmark_repetitions=1; each iteration runs the whole sequence once.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "description/Description.h"
#include "gui/meterdata/MeterViews.h"
#include "gui/meterdata/ProfileChart.h"
#include "gui/shell/RowProgress.h"
#include "shell/XlsxExport.h"

using namespace qorv;

namespace {

constexpr int kRows = 50000;
constexpr int kTickMs = 5;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_profile_view";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// A 15-minute profile as the reading pass leaves it in the read window: capture time and four registers, one
// null cell in ten, and a gap of six periods every thousand rows. (As text it is about 15 MB, beyond what a
// stored document may be, so it is built here as the reading builds it.)
QDomDocument ProfileDocument(int rows) {
  QDomDocument d;
  QDomElement root = d.createElement(QStringLiteral("main"));
  d.appendChild(root);
  QDomElement p = d.createElement(QStringLiteral("LoadProfile"));
  p.setAttribute(QStringLiteral("en"), QStringLiteral("Load profile"));
  root.appendChild(p);
  QDomElement period = d.createElement(QStringLiteral("Period"));
  period.setAttribute(QStringLiteral("Val"), 900);
  p.appendChild(period);
  QDomElement data = d.createElement(QStringLiteral("ProfileData"));
  data.setAttribute(QStringLiteral("OBIS"), QStringLiteral("1,0,99,1,0,255:7:2:array"));
  p.appendChild(data);
  const char* names[] = {"F0100010800FF_1", "F0100020800FF_2", "F0100030800FF_3", "F0100040800FF_4"};
  const char* units[] = {"kWh", "kWh", "kvarh", "kvarh"};
  QDateTime t(QDate(2023, 1, 1), QTime(0, 0));
  for (int i = 0; i < rows; ++i) {
    if (i % 1000 == 999) t = t.addSecs(6 * 900);
    QDomElement r = d.createElement(QStringLiteral("Result"));
    r.setAttribute(QStringLiteral("le"), QStringLiteral("Attr.capture_time"));
    r.setAttribute(QStringLiteral("Val"), t.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    for (int c = 0; c < 4; ++c) {
      QDomElement e = d.createElement(QString::fromLatin1(names[c]));
      e.setAttribute(QStringLiteral("en"), QStringLiteral("Register %1").arg(c + 1));
      e.setAttribute(QStringLiteral("ValUnit"), QString::fromLatin1(units[c]));
      const bool null = (i + c) % 10 == 0;
      e.setAttribute(QStringLiteral("Val"), null ? QString() : QString::number(0.2 + 0.15 * std::sin(i / (7.0 + c)), 'f', 4));
      r.appendChild(e);
    }
    data.appendChild(r);
    t = t.addSecs(900);
  }
  return d;
}

// Runs `start` from the event loop and keeps the loop running until `done` says so (and at least `settleMs`
// longer, so that the paints the step caused are counted). Returns the step's time; `block` receives the
// longest gap between timer ticks beyond the tick interval.
double RunStep(const std::function<void()>& start, const std::function<bool()>& done, double& block, int settleMs = 200) {
  QElapsedTimer clock, tick;
  qint64 longest = 0, finished = -1;
  QEventLoop loop;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(kTickMs);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longest = std::max(longest, tick.nsecsElapsed());
    tick.restart();
    if (finished < 0 && done()) finished = clock.nsecsElapsed();
    if (finished >= 0 && clock.nsecsElapsed() - finished > qint64(settleMs) * 1000000) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    clock.start();
    tick.start();
    beat.start();
    start();
  });
  loop.exec();
  beat.stop();
  block = std::max(0.0, double(longest) / 1e6 - kTickMs);
  return double(finished) / 1e6;
}

void BM_ProfileView50000(benchmark::State& state) {
  TDescription::Instance(); // parsed once, as at start-up
  const QDomDocument doc = ProfileDocument(kRows);
  const QDomElement node = doc.documentElement().firstChildElement();
  QTemporaryDir dir;
  double open = 0, scroll = 0, sort = 0, exportMs = 0;
  double blockOpen = 0, blockScroll = 0, blockSort = 0, blockExport = 0;
  for (auto _ : state) {
    TfmvMeterProfileDlms view;
    view.LoadResource();
    view.resize(1200, 700);
    view.show();
    QApplication::processEvents();
    QTableView* grid = view.Grid();
    double b = 0;

    open = RunStep([&] { view.ShowNode(node); }, [&] { return !view.Loading() && view.Table().RowCount() > 0; }, b);
    blockOpen = std::max(blockOpen, b);
    if (view.Table().RowCount() < kRows) state.SkipWithError("rows missing");

    scroll = RunStep([&] { grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum()); },
                     [] { return true; }, b);
    blockScroll = std::max(blockScroll, b);

    // Sorted by the second register, largest first, as a click on its title does; then back to time.
    sort = RunStep([&] { grid->sortByColumn(2, Qt::DescendingOrder); }, [] { return true; }, b);
    blockSort = std::max(blockSort, b);
    RunStep([&] { grid->sortByColumn(0, Qt::AscendingOrder); }, [] { return true; }, b);
    blockSort = std::max(blockSort, b);

    const QString path = dir.filePath(QStringLiteral("profile.xlsx"));
    bool exported = false;
    TExportResult result;
    exportMs = RunStep(
        [&] {
          result = ExportWithProgress(&view, {{&view.Table(), QStringLiteral("Load profile")}}, path);
          exported = true;
        },
        [&] { return exported; }, b);
    blockExport = std::max(blockExport, b);
    if (!result.ok) state.SkipWithError(result.error.toStdString().c_str());
    state.SetIterationTime((open + scroll + sort + exportMs) / 1000.0);
  }
  state.counters["open_ms"] = open;
  state.counters["scroll_ms"] = scroll;
  state.counters["sort_ms"] = sort;
  state.counters["export_ms"] = exportMs;
  state.counters["block_open_ms"] = blockOpen;
  state.counters["block_scroll_ms"] = blockScroll;
  state.counters["block_sort_ms"] = blockSort;
  state.counters["block_export_ms"] = blockExport;
  state.counters["block_max_ms"] = std::max({blockOpen, blockScroll, blockSort, blockExport});
}
BENCHMARK(BM_ProfileView50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  App();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
