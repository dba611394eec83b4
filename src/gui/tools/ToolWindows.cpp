#include "gui/tools/ToolWindows.h"

#include "base/LoginLevel.h"
#include "gui/session/SessionWindows.h"
#include "gui/config/TimeVBPage.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "gui/tools/ClockWindow.h"
#include "gui/tools/DlmsTestWindow.h"
#include "gui/tools/TimeMachine.h"
#include "gui/tools/ObjFrames.h"

namespace qorv {

namespace {

void RegisterScreenshots() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmtClock"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    // The factory view shows every control.
    return std::make_unique<TFramePreview<TfmcTools>>(
        std::make_unique<TfmtClock>(SessionManager(main), TLoginID::liManufacturer));
  });
  RegisterScreenshot(QStringLiteral("TfmDlmsTest"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    // Without a meter the tree is empty; the request panel shows every control.
    auto preview = std::make_unique<TFramePreview<TfmcTools>>(
        std::make_unique<TfmDlmsTest>(SessionManager(main), TLoginID::liManufacturer));
    preview->resize(900, 620);
    return preview;
  });
  RegisterScreenshot(QStringLiteral("TfmtTimeMachine"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    return std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmtTimeMachine>(SessionManager(main)));
  });
  RegisterScreenshot(QStringLiteral("TfrTimeMachine"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    // The frame as the DLMS test window shows it for the element "TimeMachine".
    auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfrTimeMachine>(SessionManager(main)));
    preview->resize(560, 480);
    return preview;
  });
  RegisterScreenshot(QStringLiteral("TfmtConfigTimeVB2"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    // A meter in UTC+2 with the standard rule; the model lives as long as the preview.
    static TTimeVBModel model;
    TTimeVBValues v;
    v.Utc = -120;
    v.Summer = QStringLiteral("FFFF03FE0703000000FF8880");
    v.Winter = QStringLiteral("FFFF0AFE0704000000FF8880");
    v.Deviation = 60;
    v.Permit = true;
    const TTimeVBControls shown = model.Load(
        {{QStringLiteral("(GMT) Dublin, London, Lisbon, Edinburgh, Casablanca, Monrovia"), 0},
         {QStringLiteral("(GMT+01:00) Belgrade, Warsaw, Brussels, Copenhagen, Madrid, Paris, Berlin"), 60},
         {QStringLiteral("(GMT+02:00) Bucharest, Vilnius, Kiev, Riga, Sofia, Athens, Beirut, Minsk, Istanbul"), 120}},
        v, false);
    auto page = std::make_unique<TfmtConfigTimeVB2>();
    page->SetModel(&model, shown);
    return std::make_unique<TFramePreview<TfmcTools>>(std::move(page));
  });
}

} // namespace

void RegisterToolWindows(TfmMain& main) {
  main.SetActionHandler(QStringLiteral("acClock"), [&main] {
    TfmtClock frame(SessionManager(main), main.Context().LoginID);
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acDlmsTest"), [&main] {
    // A factory tool: the right is checked here too, not only by the action's state.
    if (main.Context().LoginID != TLoginID::liManufacturer) return;
    TfmDlmsTest frame(SessionManager(main), main.Context().LoginID);
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acTimeMachine"), [&main] {
    // A factory tool: the right is checked here too, not only by the action's state.
    if (main.Context().LoginID != TLoginID::liManufacturer) return;
    TfmtTimeMachine frame(SessionManager(main));
    ShowInContainer<TfmcTools>(&frame, &main);
    // However the window was left, a run ends with the meter's clock back at the computer's time.
    frame.Stop();
    main.UpdateState();
  });
  RegisterScreenshots();
  RegisterObjFrameScreenshots();
}

} // namespace qorv
