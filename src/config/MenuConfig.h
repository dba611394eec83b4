#pragma once
// The meter's display menus and display formats as their configuration pages edit them.
//
// A menu list object holds its entries (which object and attribute is shown, in which number format, and which
// script a key press on the entry runs), a lock mask (bit i set: entry i keeps its place), two time-outs, a
// name of 10 octets and a menu type. The display format object holds one format per position: a code (align x
// 256 + integer digits x 16 + fraction digits), a scaler and a unit.
//
// Stored texts come from meters and files: their length is bounded and they are decoded whole or not at all.
// An entry keeps the logical name it was read with, whether or not the meter's object list knows the object,
// so editing a menu never rewrites entries the user did not touch.

#include <QDomElement>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qorv {

// The longest stored entries or formats value decoded (hex characters).
inline constexpr int kMenuStoredMax = 65536;
// The octets of a menu name.
inline constexpr int kMenuNameOctets = 10;
// The entries a lock mask can hold (the mask is a double-long-unsigned).
inline constexpr int kMenuLockBits = 32;
// The longest number text accepted from an edit.
inline constexpr int kMenuTextMax = 12;

// One menu entry.
struct TObjectParams {
  QString Ln = QStringLiteral("000000000000");  // logical name of the shown object, 12 hex digits
  int Attribute = 2;
  int FormatId = 0;                                            // position in the display formats
  int ScriptId = 0;                                            // script selector (0..255); 0: no script
  QString ScriptLogicalName = QStringLiteral("000000000000");  // script table, 12 hex digits
  bool Lock = false;
  int LockIndex = 0;  // the position a locked entry keeps
  bool operator==(const TObjectParams&) const = default;
};

// The entries of a stored value (hex of an array of { { octet-string(6), unsigned, unsigned },
// { octet-string(6), unsigned } }); nullopt when it is not such an array. An empty text is an empty menu.
std::optional<QList<TObjectParams>> MenuEntriesOf(const QString& stored);
// The stored value of the entries. An entry without script is written with the empty script (logical name of
// zeros, selector 0).
QString MenuEntriesText(const QList<TObjectParams>& entries);

// The lock mask of the entries: bit i for each locked entry at position i (positions from 32 on cannot be
// locked and are not counted).
quint64 LockMask(const QList<TObjectParams>& entries);
// Marks entry i locked (at its own position) when bit i of the mask is set.
void ApplyLockMask(QList<TObjectParams>& entries, quint64 mask);

// A menu name from its stored octets (hex): the characters up to the first zero octet (Windows-1251).
QString MenuNameOf(const QString& stored);
// The stored octets of a typed name, padded with zero octets to 10; nullopt with the reason when the name is
// longer than 10 characters or has a character without a Windows-1251 code.
std::optional<QString> MenuNameValue(const QString& name, QString* reason);
// An unsigned 8-bit time-out typed as text; nullopt with the reason otherwise.
std::optional<QString> TimeoutValue(const QString& text, QString* reason);

// The entries of one menu and the commands the menu tab offers on them.
class TMenuEntries {
public:
  QList<TObjectParams> Items;

  void Add(const TObjectParams& e);
  // Deletes an entry that is not locked; then each locked entry found before its lock position goes back to
  // that position (a position beyond the list counts as the last). False when the entry is locked or absent.
  bool Delete(int index);
  void DeleteAll() { Items.clear(); }
  // Moves an entry to another position.
  bool Move(int from, int to);
  // Locks or unlocks an entry at its current position; false with the reason when the position is beyond the
  // lock mask.
  bool SetLock(int index, bool lock, QString* reason);
  bool SetFormat(int index, int formatId);
  bool SetScript(int index, int selector, const QString& scriptLn);
};

// One display format.
struct TDisplayFormat {
  int Align = 0;     // 0 right, 1 right with leading zeros, 2 left, 255 special
  int Integer = 0;   // integer digits, 0..15
  int Fraction = 0;  // fraction digits, 0..15
  int Scaler = 0;    // -128..127
  int Unit = 0;      // 0..255
  int Code() const { return Align * 256 + Integer * 16 + Fraction; }
  static TDisplayFormat FromCode(int code, int scaler, int unit);
  bool operator==(const TDisplayFormat&) const = default;
};
// The formats of a stored value (hex of an array of { long-unsigned, integer, unsigned }); nullopt otherwise.
std::optional<QList<TDisplayFormat>> DisplayFormatsOf(const QString& stored);
QString DisplayFormatsText(const QList<TDisplayFormat>& formats);
// A format field typed as text: "align", "format1", "format2", "scaler" or "unit"; nullopt with the reason
// when it is no whole number in the field's range.
std::optional<int> FormatField(const QString& field, const QString& text, QString* reason);

// The caption of a format choice: "%s (lcd:0x%x, scaler:%d, unit:%s)".
QString FormatCaption(const QString& name, const TDisplayFormat& f, const QString& unitName);
// The caption of an entry whose object is not in the available objects: "(%d-%d:%d.%d.%d*%d)[%d] %s".
QString UnknownEntryCaption(const QString& lnHex, int attribute, const QString& unknownText);

// The name of an available object in the object tree: "_O" + logical name hex + "_" + class name + "_" +
// attribute + "_", then "D<d>_" for an electricity value, then "man_" for a manufacturer-specific name.
QString EnergyListName(const QString& lnHex, const QString& className, int attribute);

// One object of the meter's list as the available objects are built from it.
struct TMenuObject {
  int ClassId = 0;
  QString LnHex;              // 12 hex digits
  QList<int> Attributes;      // the attributes the object has
  QString Description;        // its description text
};
// Appends to `energyList` the displayable attributes of the objects not yet in `seen` (logical name hex +
// attribute; updated): attribute 2 of data, registers, extended and demand registers, attribute 6 of menu
// lists, and for accounts, credits, charges and G3-PLC MAC set-ups the attributes named by the `A` children
// of the filter list's class choices. Each element gets `OBIS`, `A` and its text in every language.
void BuildEnergyList(QDomElement energyList, const QList<TMenuObject>& objects, const QDomElement& list,
                     QSet<QString>& seen);

// Filters of the object tree: groups of texts; a name passes when every group has a text it contains.
class TxFilters {
public:
  // Adds a group from texts separated by ";" (empty texts dropped); a group without texts is not added.
  void Add(const QString& group, const QString& filter);
  bool Check(const QString& s) const;
  void Clear() { FGroups.clear(); }
  bool Empty() const { return FGroups.isEmpty(); }

private:
  QList<QStringList> FGroups;
};

} // namespace qorv
