/*
 * Registers the disconnect control class with the object factory.
 */
#include "cosem/Disconnect.h"

namespace qorv {

void RegisterDisconnectClasses() { RegisterClassOf<TobjDisconnectControl>(); }

} // namespace qorv
