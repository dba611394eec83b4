#pragma once
// The manufacturer's own classes of VUX meters and register activation: meter functions (8191, at
// 0.0.130.0.0.255), the tariffing model (8200), display menu lists (9005, at 0.0.128.n.0.255, one per menu)
// and the menu manager (9006, at 0.0.129.0.0.255, attribute 2 an array). Their attribute layouts come from
// the device description; here they are generic values with the generic XML form.

#include "cosem/StructAccess.h"

namespace qorv {

using TobjRegisterActivation = TGenericClass<6>;
using TobjClass8191 = TGenericClass<8191>;
using TobjTarifingModelVUX = TGenericClass<8200>;
using TobjMenuList = TGenericClass<9005>;
using TobjMenuManager = TGenericClass<9006>;

void RegisterManufacturerClasses();

} // namespace qorv
