/*
 * Connects the meter-data windows to the main window and registers their preview pictures.
 * RegisterMeterDataWindows installs handlers for two main-window actions. Each handler builds its
 * frame on its own stack and shows it through ShowInContainer with TfmcTools, then refreshes the
 * main window's state. RegisterScreenshots runs once and registers four named factories that build
 * a window at a fixed size. The profile factory is fed by SampleReading, a generated document.
 */
#include "gui/meterdata/MeterDataWindows.h"

#include <QDomDocument>
#include <cmath>
#include <QListWidget>

#include "base/Xml.h"
#include "gui/meterdata/MeterViews.h"
#include "gui/meterdata/Period.h"
#include "gui/meterdata/ProfileChart.h"
#include "gui/meterdata/ReadMeterData.h"
#include "gui/meterdata/ViewMeterData.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"

namespace qorv {

namespace {

// Sample data for the pictures: a day of 15-minute values with a gap, and current values by phase.
QDomDocument SampleReading() {
  // The shape is main, then LoadProfile with Period and ProfileData, then one Result for each
  // sample, each holding two value elements.
  QDomDocument d;
  QDomElement root = d.createElement(QStringLiteral("main"));
  d.appendChild(root);
  QDomElement p = d.createElement(QStringLiteral("LoadProfile"));
  p.setAttribute(QStringLiteral("en"), QStringLiteral("Load profile"));
  root.appendChild(p);
  QDomElement period = d.createElement(QStringLiteral("Period"));
  // The value 900 matches the 900-second step that addSecs uses below.
  period.setAttribute(QStringLiteral("Val"), 900);
  p.appendChild(period);
  QDomElement data = d.createElement(QStringLiteral("ProfileData"));
  data.setAttribute(QStringLiteral("OBIS"), QStringLiteral("1,0,99,1,0,255:7:2:array"));
  p.appendChild(data);
  const QDateTime start(QDate(2024, 4, 27), QTime(0, 0));
  // There are 96 quarter-hours in a day. Skipping indexes 40 to 45 drops six rows, leaving 90, and
  // opens a gap from 10:00 to 11:30.
  for (int i = 0; i < 96; ++i) {
    if (i >= 40 && i < 46) continue; // the meter was off
    QDomElement r = d.createElement(QStringLiteral("Result"));
    r.setAttribute(QStringLiteral("Val"), start.addSecs(900 * i).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    // h is hours since the start; for example i = 10 gives h = 2.5.
    const double h = i / 4.0;
    // The first value stays between 0.05 and 0.35 and the second between 0.01 and 0.09; at i = 0
    // they are 0.2000 and 0.0900.
    for (auto [name, title, unit, v] : {std::tuple{"F0100010800FF_2", "Active energy import (+A)", "kWh", 0.2 + 0.15 * std::sin(h / 3.8)},
                                        std::tuple{"F0100030800FF_3", "Reactive energy import (+R)", "kvarh", 0.05 + 0.04 * std::cos(h / 2.5)}}) {
      QDomElement c = d.createElement(QString::fromLatin1(name));
      // The same title goes on every language attribute, so any interface language finds one.
      for (const char* lang : {"en", "ru", "ua", "pl"}) c.setAttribute(QLatin1String(lang), QString::fromLatin1(title));
      c.setAttribute(QStringLiteral("ValUnit"), QString::fromLatin1(unit));
      c.setAttribute(QStringLiteral("Val"), QString::number(v, 'f', 4));
      r.appendChild(c);
    }
    data.appendChild(r);
  }
  return d;
}

void RegisterScreenshots() {
  // The static flag makes repeated registration calls harmless: the factories are added only the
  // first time.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmxtReadMeterData"), [](AppContext& ctx, TfmMain& main) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmxtReadMeterData>(ctx, SessionManager(main)));
    w->resize(900, 560);
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmxtViewMeterData"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmxtViewMeterData>(ctx));
    w->resize(900, 560);
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmvMeterProfileDlms"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    // The document is static so it outlives this factory call while the view still shows its
    // elements; each call rebuilds its content.
    static QDomDocument sample;
    sample = SampleReading();
    auto view = std::make_unique<TfmvMeterProfileDlms>();
    view->LoadResource();
    // The view gets the document's first element under the root, LoadProfile, not the root itself.
    view->ShowNode(sample.documentElement().firstChildElement());
    auto w = std::make_unique<TFramePreview<TfmcTools>>(std::move(view));
    w->resize(1000, 520);
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfrPeriod"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TfrPeriod>();
    w->LoadResource();
    w->resize(520, 70);
    return w;
  });
}

} // namespace

void RegisterMeterDataWindows(TfmMain& main) {
  main.SetActionHandler(QStringLiteral("acReadMeterData"), [&main] {
    // The test follows the enum's order: an account at liReader or below does nothing here, and
    // only higher logins open the reading window.
    if (main.Context().LoginID <= TLoginID::liReader) return;
    // The frame lives on this handler's stack and is destroyed when the handler returns, after
    // ShowInContainer has returned.
    TfmxtReadMeterData frame(main.Context(), SessionManager(main));
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acViewMeterData"), [&main] {
    TfmxtViewMeterData frame(main.Context());
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  RegisterScreenshots();
}

} // namespace qorv
