#include "cosem/Classes.h"

#include <mutex>

namespace qorv {

void EnsureDlmsClassesRegistered() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per class family.
    RegisterRegisterClasses();
    RegisterClockClasses();
    RegisterAssociationClasses();
    RegisterProfileClasses();
    RegisterTimeOfUseClasses();
    RegisterCommunicationClasses();
    RegisterPaymentClasses();
    RegisterLimiterClasses();
    RegisterDisconnectClasses();
    RegisterImageTransferClasses();
    RegisterManufacturerClasses();
  });
}

} // namespace qorv
