/*
 * Registers the five manufacturer and register-activation class ids with their generic class
 * creators.
 */
#include "cosem/Manufacturer.h"

namespace qorv {

void RegisterManufacturerClasses() {
  RegisterClassOf<TobjRegisterActivation>();
  RegisterClassOf<TobjClass8191>();
  RegisterClassOf<TobjTarifingModelVUX>();
  RegisterClassOf<TobjMenuList>();
  RegisterClassOf<TobjMenuManager>();
}

} // namespace qorv
