// The AARE parser on arbitrary bytes: it must read only inside them and always give a result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocols/Dlms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past the end is caught.
  qorv::Bytes copy(data, data + size);
  qorv::TAare a = qorv::ParseAare(copy.data(), copy.size());
  if (a.Result < 0 || a.Result > 255) std::abort();
  if (a.ServerSystemTitle.size() > size || a.StoC.size() > size) std::abort();
  return 0;
}
