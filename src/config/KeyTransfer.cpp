/*
 * Turns typed hexadecimal keys into 16-octet keys, wraps them with crypto::AesKeyWrap, and encodes
 * the result either as the parameter of a security setup object's method 2 or as key-file text.
 * TKeyTransfer holds the edited item and whether a transfer is prepared. Each Change rebuilds the
 * parameter from scratch, then either sets it as the pending value of the item's M2 child
 * (creating that child on first use) or withdraws the value set before.
 */
#include "config/KeyTransfer.h"

#include <cctype>

#include "base/Errors.h"
#include "base/Xml.h"
#include "crypto/Crypto.h"
#include "description/Values.h"

namespace qorv {

namespace {

const QString kNewVal = QStringLiteral("NewVal");

constexpr uint8_t kArray = 0x01, kStructure = 0x02, kOctetString = 0x09, kEnum = 0x16;

// Wipes a key when it leaves scope, whichever way.
struct TWiped {
  Bytes B;
  ~TWiped() { WipeBytes(B); }
};

} // namespace

std::optional<Bytes> KeyOfText(const QString& text) {
  if (text.size() > kKeyTextMax) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  for (QChar c : text) {
    if (c == QLatin1Char(' ')) continue;
    // toLatin1 gives 0 for a character outside Latin-1, which isxdigit rejects; the code-point
    // test also rejects Latin-1 characters above ASCII.
    if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F) return std::nullopt;
    digits.push_back(c.toLatin1());
  }
  // Example: four groups of 8 digits separated by blanks leave 32 digits, which give 16 octets.
  if (digits.size() != 32) return std::nullopt;
  Bytes key;
  if (!TryParseHex(digits, key) || key.size() != 16) return std::nullopt;
  return key;
}

QString KeyTransferParameter(TKeyType type, const Bytes& wrapped) {
  // The wrapped key is 8 octets longer than the key (RFC 3394), so its length is written by
  // crypto::AppendLength rather than fixed.
  Bytes v{kArray, 1, kStructure, 2, kEnum, uint8_t(type), kOctetString};
  crypto::AppendLength(v, wrapped.size());
  v.insert(v.end(), wrapped.begin(), wrapped.end());
  return QString::fromStdString(ToHex(v));
}

QString KeyFileText(const QString& keyText, const Bytes& fileKek) {
  // Declared before the parse so the key is wiped even when a throw below leaves the function.
  TWiped key;
  if (auto k = KeyOfText(keyText)) key.B = std::move(*k);
  else throw TLocalException::Plain("the key is not 32 hexadecimal digits");
  if (fileKek.size() != 16 && fileKek.size() != 24 && fileKek.size() != 32)
    throw TLocalException::Plain("the key-file key-encryption key is not set");
  return QString::fromStdString(ToHex(crypto::AesKeyWrap(fileKek, key.B)));
}

void TKeyTransfer::Init(QDomElement item) { FItem = item; }

QDomElement TKeyTransfer::M2() {
  if (FItem.isNull()) return {};
  QDomElement m2 = xml::Child(FItem, QStringLiteral("M2"));
  if (m2.isNull()) {
    m2 = FItem.ownerDocument().createElement(QStringLiteral("M2"));
    m2.setAttribute(QStringLiteral("M"), 2);
    FItem.appendChild(m2);
  }
  return m2;
}

bool TKeyTransfer::Change(int type, const QString& key, const QString& kek) {
  const bool wasReady = FReady;
  // Cleared first so that a change failing at any step leaves nothing prepared.
  FReady = false;
  QString parameter;
  if (type >= int(TKeyType::UnicastEncryption) && type <= int(TKeyType::Authentication)) {
    TWiped k, e;
    if (auto v = KeyOfText(key)) k.B = std::move(*v);
    if (auto v = KeyOfText(kek)) e.B = std::move(*v);
    if (!k.B.empty() && !e.B.empty()) {
      try {
        parameter = KeyTransferParameter(TKeyType(type), crypto::AesKeyWrap(e.B, k.B));
        FReady = true;
      } catch (const std::exception&) {
        // A wrap that fails prepares nothing; the reason would name nothing the user can change.
      }
    }
  }
  QDomElement m2 = M2();
  if (FReady) {
    if (!m2.isNull()) SetNewValue(m2, parameter);
    return true;
  }
  if (wasReady && !m2.isNull()) m2.removeAttribute(kNewVal);
  // Without a new transfer, returns true only when a transfer prepared before was withdrawn; an
  // item that was not ready stays as it is and reports false.
  return wasReady;
}

} // namespace qorv
