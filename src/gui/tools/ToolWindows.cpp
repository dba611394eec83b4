#include "gui/tools/ToolWindows.h"

#include "base/LoginLevel.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "gui/tools/ClockWindow.h"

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
}

} // namespace

void RegisterToolWindows(TfmMain& main) {
  main.SetActionHandler(QStringLiteral("acClock"), [&main] {
    TfmtClock frame(SessionManager(main), main.Context().LoginID);
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  RegisterScreenshots();
}

} // namespace qorv
