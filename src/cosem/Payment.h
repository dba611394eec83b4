#pragma once
// The payment classes of the prepayment credit system: account (111), credit (112), charge (113) and token
// (115). Their attributes are generic values that the prepayment pages read and write through the device
// description.

#include "cosem/StructAccess.h"

namespace qorv {

using TobjAccount = TGenericClass<111>;
using TobjCredit = TGenericClass<112>;
using TobjCharge = TGenericClass<113>;
using TobjToken = TGenericClass<115>;

void RegisterPaymentClasses();

} // namespace qorv
