#pragma once
// Key transfer to a security setup object (class 64): a new key, wrapped (RFC 3394) under the meter's
// key-encryption key, becomes the pending value of the object's method 2 ("M2"), which the writing pass
// invokes. The same key can be kept in a key file, wrapped under the program's key-file key-encryption key
// (setting "Security/KeyFileKek"), so the connection dialog opens it.
//
// Keys are typed as hexadecimal text; blanks anywhere are ignored so a key may be typed in groups. Neither a
// key nor a KEK is ever put into a log or an error text.

#include <QDomElement>
#include <QString>
#include <optional>

#include "base/Bytes.h"

namespace qorv {

// Key ids of the transfer, in the order of the frame's type list.
enum class TKeyType { UnicastEncryption = 0, BroadcastEncryption = 1, Authentication = 2 };

// The most characters a key edit takes: 32 digits with room for blanks between groups.
constexpr int kKeyTextMax = 64;

// The 16 octets of a key text: 32 hexadecimal digits once blanks are removed; nullopt for anything else.
std::optional<Bytes> KeyOfText(const QString& text);

// The method's parameter as the writing pass takes it (A-XDR, hexadecimal): an array of one structure
// { enum key type, octet-string wrapped key }.
QString KeyTransferParameter(TKeyType type, const Bytes& wrapped);

// The text of a key file: the key wrapped under `fileKek`, in hexadecimal with no line end. Raises with the
// reason when the key text is not a key or the file KEK is not 16, 24 or 32 octets.
QString KeyFileText(const QString& keyText, const Bytes& fileKek);

// One security setup item as its frame edits it. Every change of the type, the key or the KEK prepares the
// transfer anew: with a valid key and KEK the item's "M2" takes the wrapped key as its pending value and the
// key can be saved; otherwise nothing is prepared, and a transfer prepared before is withdrawn.
class TKeyTransfer {
public:
  // The item (an element addressing a class-64 object) whose child "M2" receives the transfer.
  void Init(QDomElement item);
  QDomElement Item() const { return FItem; }
  // Recomputes the transfer. Returns true when M2's pending value changed (the page is to be told).
  bool Change(int type, const QString& key, const QString& kek);
  // A transfer is prepared: Save As may be offered.
  bool Ready() const { return FReady; }

private:
  QDomElement M2();

  QDomElement FItem;
  bool FReady = false;
};

} // namespace qorv
