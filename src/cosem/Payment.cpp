#include "cosem/Payment.h"

namespace qorv {

void RegisterPaymentClasses() {
  RegisterClassOf<TobjAccount>();
  RegisterClassOf<TobjCredit>();
  RegisterClassOf<TobjCharge>();
  RegisterClassOf<TobjToken>();
}

} // namespace qorv
