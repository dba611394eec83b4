#pragma once
// The payment objects as the credit system page reads and writes them: money amounts scaled by the account's
// currency scale, bit lists held as "1"/"0" texts, the account's credit reference list, and the parameters of
// the credit methods.
//
// Texts come from meters, files and edits: their length is bounded, and an entry that cannot be turned into a
// value of its type is refused with its reason and builds nothing.

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace qorv {

// The longest amount text accepted from an edit.
inline constexpr int kAmountTextMax = 24;
// The longest stored value decoded here (hex characters).
inline constexpr int kCreditStoredMax = 4096;

// Money: stored as an integer of the smallest currency unit; shown = stored x 10^Scale with -Scale decimals
// (none for a scale of 0 or more).
struct TAmountCodec {
  int Scale = 0;
  int Decimals() const { return Scale < 0 ? -Scale : 0; }
  // The shown text of a stored integer text; a stored text that is no integer is shown as it is.
  QString Shown(const QString& stored) const;
  // The stored integer of an entered decimal text (rounded to the nearest unit, halves away from zero), within
  // lo..hi; nullopt with the reason otherwise.
  std::optional<qint64> Stored(const QString& text, qint64 lo, qint64 hi, QString* reason) const;
};

// The value range of an integer type of the description ("double_long", "long_unsigned", "integer", ...);
// false for other types.
bool IntegerRange(const QString& typeName, qint64& lo, qint64& hi);

// The A-XDR parameter (hex) of a credit method: the entered amount stored with the scale, encoded as the type
// its Value element names ("double-long", "integer"); nullopt with the reason when the text is no number, the
// result does not fit the type, or the type is none of those.
std::optional<QString> AmountParameter(const QString& text, const TAmountCodec& codec, const QString& typeName,
                                       QString* reason);

// A bit list: item i is checked when character i of the text is "1".
QList<bool> BitsOf(const QString& text, int count);
// The bit text after the user set the checks: the read text with its first characters replaced (its length and
// further bits kept); without a read text, the checks followed by "0" up to padTo characters.
QString BitsWith(const QString& read, const QList<bool>& checks, int padTo);

// The logical names (12 hex digits each) of an array of octet-strings, as the account's credit reference
// list holds them; nullopt when the text is no such array.
std::optional<QStringList> ReferenceListOf(const QString& hex);

// A method item of a configuration page: the object's class and logical name (dotted) and the method number.
struct TItemMethod {
  uint16_t ClassId = 0;
  QString Ln;
  int Method = 0;
};
// From a method element: its own address ("...:class:method:Action"), or its "M" number under an object element
// that carries the address (dash notation with "Cl", or comma notation); nullopt otherwise.
std::optional<TItemMethod> ItemMethodOf(const QDomElement& method);
// The method may be invoked: the meter granted access to it (access 1 as read).
bool MethodGranted(const QDomElement& method);

} // namespace qorv
