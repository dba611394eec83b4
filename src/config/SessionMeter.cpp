#include "config/SessionMeter.h"

namespace qorv {

PDlmsObject TSessionPassMeter::FindObject(uint16_t classId, const TObis& ln) {
  const auto& objects = FSession.AssociationObjects();
  auto it = objects.find(ln.ToString());
  if (it == objects.end() || !it->second || it->second->ClassID() != classId) return nullptr;
  return it->second;
}

} // namespace qorv
