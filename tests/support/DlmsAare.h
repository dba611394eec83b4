#pragma once
// AAREs in the standard element order (A1, A2, A3, A4, 88, 89, AA, BE), as meters send them, for tests.

#include "base/Bytes.h"

namespace qorv::test {

inline Bytes MakeAare(uint8_t result, const Bytes* title, const Bytes* stoc, const Bytes& userInfo, bool ciphered) {
  Bytes e{0xA1, 0x09, 0x06, 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x01, static_cast<uint8_t>(ciphered ? 0x03 : 0x01)};
  e.insert(e.end(), {0xA2, 0x03, 0x02, 0x01, result});
  e.insert(e.end(), {0xA3, 0x05, 0xA1, 0x03, 0x02, 0x01, static_cast<uint8_t>(stoc ? 0x0E : 0x00)});
  if (title) {
    e.insert(e.end(), {0xA4, static_cast<uint8_t>(title->size() + 2), 0x04, static_cast<uint8_t>(title->size())});
    e.insert(e.end(), title->begin(), title->end());
  }
  if (stoc) {
    e.insert(e.end(), {0x88, 0x02, 0x07, 0x80, 0x89, 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x05});
    e.insert(e.end(), {0xAA, static_cast<uint8_t>(stoc->size() + 2), 0x80, static_cast<uint8_t>(stoc->size())});
    e.insert(e.end(), stoc->begin(), stoc->end());
  }
  e.insert(e.end(), {0xBE, static_cast<uint8_t>(userInfo.size() + 2), 0x04, static_cast<uint8_t>(userInfo.size())});
  e.insert(e.end(), userInfo.begin(), userInfo.end());
  Bytes a{0x61, static_cast<uint8_t>(e.size())};
  a.insert(a.end(), e.begin(), e.end());
  return a;
}

// The plain InitiateResponse: version 6, conformance 00 1E 1D, max PDU 0x0400, VAA name 7.
inline Bytes PlainInitiateResponse() {
  return {0x08, 0x00, 0x06, 0x5F, 0x1F, 0x04, 0x00, 0x00, 0x1E, 0x1D, 0x04, 0x00, 0x00, 0x07};
}

} // namespace qorv::test
