#pragma once
// Security settings of one DLMS association: system titles, keys, the two challenges, the security control
// and the routines that cipher, decipher and check messages. The connection dialog builds one and hands it to
// TDlms::Connect; the association layer fills the meter's system title and challenge in place.
//
// The routines are supplied by the crypto module (a higher layer), so this layer never needs OpenSSL: it only
// calls what it is given. Keys live in buffers that are wiped when the settings object goes away.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Data.h"

namespace qorv {

// Protects `data` as a ciphered message whose first byte is `tag` (tag, length, security control, invocation
// counter, ciphertext and/or authentication tag), with `title` in the initialisation vector. `authentication`
// true computes the HLS reply form instead: security control 0x10, the counter and the GMAC tag of `data`,
// with no data in the message. With security 0 and authentication false the data come back unchanged.
using TEncryption = std::function<Bytes(uint8_t tag, const Bytes& title, const Bytes& data, bool authentication)>;
// Deciphers the ciphered message at the start of `data` (bytes after it are ignored) and returns the plain
// message; a failed authentication tag or a malformed message raises.
using TDecryption = std::function<Bytes(const Bytes& title, const uint8_t* data, int size)>;
// True when `reply` (security control, counter, GMAC tag: 17 bytes) is the meter's correct answer to our
// `challenge`, computed with the meter's system title `title`.
using THlsCheck = std::function<bool(const Bytes& title, const Bytes& challenge, const Bytes& reply)>;

// Security control bits.
constexpr uint8_t kSecurityAuthentication = 0x10;
constexpr uint8_t kSecurityEncryption = 0x20;

class ISettings;
using PSettings = std::shared_ptr<ISettings>;

class ISettings {
public:
  virtual ~ISettings() = default;
  // The getters of the buffers return the buffer itself, so callers fill them in place.
  virtual PData getAuthenticationKey() = 0;
  virtual PData getBlockCipherKey() = 0;
  virtual PData getClientSystemTitle() = 0;
  virtual PData getCtoS() = 0;
  virtual PData getEncryptedData() = 0;
  virtual void setEncryption(TEncryption fn) = 0;
  virtual TEncryption getEncryption() const = 0;
  virtual PData getServerSystemTitle() = 0;
  virtual PData getStoC() = 0;
  virtual void setDecryption(TDecryption fn) = 0;
  virtual TDecryption getDecryption() const = 0;
  virtual void setSecurity(uint8_t v) = 0;
  virtual uint8_t getSecurity() const = 0;
  // Check of the meter's HLS reply (mutual authentication).
  virtual void setHlsCheck(THlsCheck fn) = 0;
  virtual THlsCheck getHlsCheck() const = 0;
};

class TSettings final : public ISettings {
public:
  TSettings();
  ~TSettings() override;
  static std::shared_ptr<TSettings> Create() { return std::make_shared<TSettings>(); }

  PData getAuthenticationKey() override { return FAuthenticationKey; }
  PData getBlockCipherKey() override { return FBlockCipherKey; }
  PData getClientSystemTitle() override { return FClientSystemTitle; }
  PData getCtoS() override { return FCtoS; }
  PData getEncryptedData() override { return FEncryptedData; }
  void setEncryption(TEncryption fn) override { FEnctyption = std::move(fn); }
  TEncryption getEncryption() const override { return FEnctyption; }
  PData getServerSystemTitle() override { return FServerSystemTitle; }
  PData getStoC() override { return FStoC; }
  void setDecryption(TDecryption fn) override { FDectiption = std::move(fn); }
  TDecryption getDecryption() const override { return FDectiption; }
  void setSecurity(uint8_t v) override { FSecurity = v; }
  uint8_t getSecurity() const override { return FSecurity; }
  void setHlsCheck(THlsCheck fn) override { FHlsCheck = std::move(fn); }
  THlsCheck getHlsCheck() const override { return FHlsCheck; }

  // The ciphered ("glo") tag of a plain APDU tag; any other tag raises "Invalid GLO command.".
  static uint8_t GetGloMessage(uint8_t command);

private:
  PData FClientSystemTitle;
  PData FBlockCipherKey;
  PData FAuthenticationKey;
  PData FCtoS;
  PData FStoC;
  PData FEncryptedData;
  PData FServerSystemTitle;
  TEncryption FEnctyption;
  TDecryption FDectiption;
  THlsCheck FHlsCheck;
  uint8_t FSecurity = 0;
};

// Overwrites the bytes of a buffer with zeros in a way the compiler may not drop, then empties it.
void WipeData(IData& d);

} // namespace qorv
