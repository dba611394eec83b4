#include "protocols/Settings.h"

#include "base/Errors.h"

namespace qorv {

TSettings::TSettings()
    : FClientSystemTitle(TData::Create()),
      FBlockCipherKey(TData::Create()),
      FAuthenticationKey(TData::Create()),
      FCtoS(TData::Create()),
      FStoC(TData::Create()),
      FEncryptedData(TData::Create()),
      FServerSystemTitle(TData::Create()) {}

TSettings::~TSettings() {
  // Keys and challenges never outlive the settings that held them.
  WipeData(*FBlockCipherKey);
  WipeData(*FAuthenticationKey);
  WipeData(*FCtoS);
  WipeData(*FStoC);
  WipeData(*FEncryptedData);
}

uint8_t TSettings::GetGloMessage(uint8_t command) {
  switch (command) {
  case 5: return 37;
  case 6: return 38;
  case 12: return 44;
  case 13: return 45;
  case 0xC0: return 0xC8;
  case 0xC1: return 0xC9;
  case 0xC3: return 0xCB;
  case 0xC4: return 0xCC;
  case 0xC5: return 0xCD;
  case 0xC7: return 0xCF;
  default: throw TLocalException::Plain("Invalid GLO command.");
  }
}

void WipeData(IData& d) {
  int n = d.getSize();
  if (n > 0) {
    // Written through the buffer's own (virtual) writer, so the stores cannot be optimised away.
    Bytes zeros(static_cast<size_t>(n), 0);
    d.setPosition(0);
    d.setData(zeros.data(), n);
  }
  d.Clear();
}

} // namespace qorv
