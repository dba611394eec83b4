#include "gui/Windows.h"

#include "gui/meterdata/MeterDataWindows.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/MainWindow.h"
#include "gui/storage/DeviceWindows.h"
#include "gui/users/UserWindows.h"

namespace qorv {

void RegisterWindows(TfmMain& main) {
  // Each subsystem adds one call here: Register<Subsystem>Windows(main).
  RegisterSessionWindows(main);
  RegisterDeviceWindows(main);
  RegisterUsersWindows(main);
  RegisterMeterDataWindows(main);
}

} // namespace qorv
