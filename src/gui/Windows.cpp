#include "gui/Windows.h"

#include "gui/config/ConfigWindows.h"
#include "gui/config/EditorWindows.h"
#include "gui/meterdata/MeterDataWindows.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/MainWindow.h"
#include "gui/storage/DeviceWindows.h"
#include "gui/tools/ToolWindows.h"
#include "gui/users/UserWindows.h"

namespace qorv {

void RegisterWindows(TfmMain& main) {
  // Each subsystem adds one call here: Register<Subsystem>Windows(main).
  RegisterSessionWindows(main);
  RegisterToolWindows(main);
  RegisterDeviceWindows(main);
  RegisterUsersWindows(main);
  RegisterConfigWindows(main);
  RegisterValueEditorWindows(main);
  RegisterMeterDataWindows(main);
}

} // namespace qorv
