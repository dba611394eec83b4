/*
 * Converts the display menu's stored values (entry lists, display formats, menu names, timeouts)
 * between their hexadecimal encodings and the structures the menu page edits, and builds the list
 * of objects that can be added as entries. Decoders bound the input by kMenuStoredMax, take an
 * empty text as an empty list, and reject the whole value when any element is malformed. Encoders
 * write the octets directly and replace an unparsable logical name with zeros. TMenuEntries edits
 * the list while keeping locked entries at their LockIndex position, and TxFilters matches texts
 * against groups of filter words.
 */
#include "config/MenuConfig.h"

#include <limits>

#include "base/Bytes.h"
#include "base/Xml.h"
#include "cosem/DataTypes.h"
#include "cosem/Register.h"
#include "cosem/Text8.h"
#include "cosem/Vux.h"
#include "description/Description.h"
#include "description/Localization.h"

namespace qorv {

namespace {

// Twelve zero digits: the script name written for an entry without a script.
const QString kNoLn = QStringLiteral("000000000000");

PVuxData Decoded(const QString& stored) { return TDlmsComplex::TryDecodeHex(stored, kMenuStoredMax); }

QString Hex(const Bytes& b) { return QString::fromStdString(ToHex(b)); }

// A count below zero accepts any number of members.
bool IsList(const PVuxData& v, TDataType t, int count) {
  return v && v->typeN() == int(t) && (count < 0 || v->Count() == count);
}

// The 12 hex digits of an octet-string(6) value.
std::optional<QString> LnOf(const PVuxData& v) {
  if (!v || v->typeN() != int(TDataType::octet_string)) return std::nullopt;
  const QString hex = v->Val().toString().toUpper();
  if (hex.size() != 12) return std::nullopt;
  return hex;
}

std::optional<int> NumberIn(const PVuxData& v, int lo, int hi) {
  int64_t n = 0;
  if (!VuxNumber(v, n) || n < lo || n > hi) return std::nullopt;
  return int(n);
}

void PutLn(Bytes& b, const QString& lnHex) {
  Bytes ln;
  // A name that is not 12 hex digits is written as six zero octets, so the entry stays well
  // formed.
  if (lnHex.size() != 12 || !TryParseHex(lnHex.toStdString(), ln) || ln.size() != 6) ln = Bytes(6, 0);
  b.insert(b.end(), {uint8_t(TDataType::octet_string), 6});
  b.insert(b.end(), ln.begin(), ln.end());
}

// Length prefix of one, two or three octets: 100 gives 64, 200 gives 81 C8, 300 gives 82 01 2C.
void PutLength(Bytes& b, int n) {
  if (n < 0x80) {
    b.push_back(uint8_t(n));
  } else if (n < 0x100) {
    b.insert(b.end(), {0x81, uint8_t(n)});
  } else {
    b.insert(b.end(), {0x82, uint8_t(n >> 8), uint8_t(n & 0xFF)});
  }
}

QString Message(const char* key, const char* def) {
  return GetResourceString(QString::fromLatin1(key), QStringLiteral("ValueEditor"), QString::fromUtf8(def));
}

QString OutOfRange(int lo, int hi) {
  return GetResourceString(QStringLiteral("OutOfRange"), QStringLiteral("ValueEditor"),
                           QStringLiteral("Enter a value from %1 to %2"))
      .arg(lo)
      .arg(hi);
}

std::optional<int> WholeNumber(const QString& text, int lo, int hi, QString* reason) {
  const QString t = text.trimmed();
  bool ok = false;
  // Overlong or non-numeric text gets the same out-of-range reason as a number outside lo..hi.
  const qint64 v = t.size() <= kMenuTextMax ? t.toLongLong(&ok) : 0;
  if (!ok || v < lo || v > hi) {
    if (reason) *reason = OutOfRange(lo, hi);
    return std::nullopt;
  }
  return int(v);
}

} // namespace

// Entries ------------------------------------------------------------------------------------------------------

std::optional<QList<TObjectParams>> MenuEntriesOf(const QString& stored) {
  // An empty stored value is a menu with no entries, not a decoding failure.
  if (stored.trimmed().isEmpty()) return QList<TObjectParams>{};
  const PVuxData v = Decoded(stored);
  if (!IsList(v, TDataType::array_, -1)) return std::nullopt;
  QList<TObjectParams> out;
  for (int i = 0; i < v->Count(); ++i) {
    const PVuxData e = v->GetList(i);
    // Each entry is a structure of two structures: the shown object (name, attribute, format id)
    // and the script (name, selector). One bad entry rejects the whole list.
    if (!IsList(e, TDataType::structure, 2)) return std::nullopt;
    const PVuxData shown = e->GetList(0), script = e->GetList(1);
    if (!IsList(shown, TDataType::structure, 3) || !IsList(script, TDataType::structure, 2)) return std::nullopt;
    TObjectParams p;
    const auto ln = LnOf(shown->GetList(0));
    const auto attr = NumberIn(shown->GetList(1), -128, 255);
    const auto format = NumberIn(shown->GetList(2), 0, 255);
    const auto scriptLn = LnOf(script->GetList(0));
    const auto selector = NumberIn(script->GetList(1), 0, 255);
    if (!ln || !attr || !format || !scriptLn || !selector) return std::nullopt;
    p.Ln = *ln;
    p.Attribute = *attr;
    p.FormatId = *format;
    p.ScriptId = *selector;
    // Selector 0 means no script, so the stored script name is replaced by zeros; LockIndex starts
    // as the entry's position.
    p.ScriptLogicalName = *selector ? *scriptLn : kNoLn;
    p.LockIndex = i;
    out << p;
  }
  return out;
}

QString MenuEntriesText(const QList<TObjectParams>& entries) {
  Bytes b{uint8_t(TDataType::array_)};
  PutLength(b, int(entries.size()));
  for (const TObjectParams& e : entries) {
    b.insert(b.end(), {uint8_t(TDataType::structure), 2, uint8_t(TDataType::structure), 3});
    PutLn(b, e.Ln);
    // The attribute and format id are each written as one octet; an attribute decoded as negative
    // keeps its low eight bits.
    b.insert(b.end(), {0x11, uint8_t(e.Attribute & 0xFF), 0x11, uint8_t(e.FormatId & 0xFF)});
    b.insert(b.end(), {uint8_t(TDataType::structure), 2});
    const bool none = e.ScriptId == 0;
    PutLn(b, none ? kNoLn : e.ScriptLogicalName);
    // ScriptId 0 writes the zero name and selector whatever ScriptLogicalName holds, which matches
    // what MenuEntriesOf reads back.
    b.insert(b.end(), {0x11, uint8_t(none ? 0 : e.ScriptId & 0xFF)});
  }
  return Hex(b);
}

quint64 LockMask(const QList<TObjectParams>& entries) {
  quint64 mask = 0;
  // Bit i is entry i's lock, and entries from kMenuLockBits on are left out. Example: locks on
  // entries 0 and 2 give mask 5.
  for (int i = 0; i < entries.size() && i < kMenuLockBits; ++i)
    if (entries[i].Lock) mask |= quint64(1) << i;
  return mask;
}

void ApplyLockMask(QList<TObjectParams>& entries, quint64 mask) {
  for (int i = 0; i < entries.size(); ++i) {
    // Each LockIndex is reset to the entry's current position, which is the place Delete restores
    // a locked entry to.
    entries[i].Lock = i < kMenuLockBits && (mask >> i) & 1;
    entries[i].LockIndex = i;
  }
}

QString MenuNameOf(const QString& stored) {
  Bytes b;
  const QString t = stored.trimmed();
  if (t.size() > 2 * 255 || !TryParseHex(t.toStdString(), b)) return {};
  std::string octets;
  for (uint8_t c : b) {
    // The name ends at the first zero octet, which MenuNameValue uses as padding.
    if (c == 0) break;
    octets.push_back(char(c));
  }
  return FromWin1251(octets);
}

std::optional<QString> MenuNameValue(const QString& name, QString* reason) {
  const std::optional<std::string> octets = name.size() <= kMenuNameOctets ? ToWin1251(name) : std::nullopt;
  // Refused when the text is too long, holds a character Windows-1251 cannot represent, or
  // contains a zero octet, which MenuNameOf would read as the end.
  if (!octets || octets->size() > size_t(kMenuNameOctets) || octets->find('\0') != std::string::npos) {
    if (reason)
      *reason = name.size() > kMenuNameOctets
                    ? Message("TooLong", "At most %1 characters").arg(kMenuNameOctets)
                    : Message("NotCodePage", "The text holds characters the meter cannot store");
    return std::nullopt;
  }
  Bytes b(octets->begin(), octets->end());
  // Padded with zeros to the fixed field size.
  b.resize(kMenuNameOctets, 0);
  return Hex(b);
}

std::optional<QString> TimeoutValue(const QString& text, QString* reason) {
  const std::optional<int> v = WholeNumber(text, 0, 255, reason);
  if (!v) return std::nullopt;
  return QString::number(*v);
}

// The menu's commands ------------------------------------------------------------------------------------------

void TMenuEntries::Add(const TObjectParams& e) {
  TObjectParams n = e;
  n.Lock = false;
  // A new entry is unlocked, and its LockIndex is its place at the end.
  n.LockIndex = int(Items.size());
  Items << n;
}

bool TMenuEntries::Delete(int index) {
  if (index < 0 || index >= Items.size() || Items[index].Lock) return false;
  Items.removeAt(index);
  // Locked entries that moved up go back to their places. A lock position beyond the list counts as the last
  // one, and the number of moves is bounded, so the walk ends whatever the positions are.
  int i = index;
  int moves = 0;
  const int maxMoves = int(Items.size()) * int(Items.size()) + 1;
  while (i < Items.size()) {
    const TObjectParams& e = Items[i];
    // A lock position past the end is clamped to the last index. Example: in [A, B, C locked at 2,
    // D], deleting 0 leaves C at 1; it moves back to 2, giving [B, D, C].
    const int target = std::min<int>(e.LockIndex, int(Items.size()) - 1);
    if (e.Lock && i < target && moves++ < maxMoves) {
      Items.move(i, target);
    } else {
      ++i;
    }
  }
  return true;
}

bool TMenuEntries::Move(int from, int to) {
  if (from < 0 || from >= Items.size() || to < 0 || to >= Items.size()) return false;
  if (from != to) Items.move(from, to);
  return true;
}

bool TMenuEntries::SetLock(int index, bool lock, QString* reason) {
  if (index < 0 || index >= Items.size()) return false;
  // Only positions LockMask can encode may be locked; unlocking is allowed at any position.
  if (lock && index >= kMenuLockBits) {
    if (reason)
      *reason = Message("LockBeyondMask", "Only the first %1 entries of a menu can be locked").arg(kMenuLockBits);
    return false;
  }
  Items[index].Lock = lock;
  // The position at lock time is the one Delete restores the entry to.
  Items[index].LockIndex = index;
  return true;
}

bool TMenuEntries::SetFormat(int index, int formatId) {
  if (index < 0 || index >= Items.size() || formatId < 0 || formatId > 255) return false;
  Items[index].FormatId = formatId;
  return true;
}

bool TMenuEntries::SetScript(int index, int selector, const QString& scriptLn) {
  if (index < 0 || index >= Items.size() || selector < 0 || selector > 255) return false;
  Items[index].ScriptId = selector;
  // The name is kept, uppercased, only with a nonzero selector and exactly 12 characters;
  // otherwise it becomes the zero name.
  Items[index].ScriptLogicalName = selector && scriptLn.size() == 12 ? scriptLn.toUpper() : kNoLn;
  return true;
}

// Display formats ----------------------------------------------------------------------------------------------

TDisplayFormat TDisplayFormat::FromCode(int code, int scaler, int unit) {
  // Splits the code into its high octet and then its two low nibbles: 0x1234 gives 0x12, 3 and 4.
  return TDisplayFormat{(code >> 8) & 0xFF, (code >> 4) & 0x0F, code & 0x0F, scaler, unit};
}

std::optional<QList<TDisplayFormat>> DisplayFormatsOf(const QString& stored) {
  if (stored.trimmed().isEmpty()) return QList<TDisplayFormat>{};
  const PVuxData v = Decoded(stored);
  if (!IsList(v, TDataType::array_, -1)) return std::nullopt;
  QList<TDisplayFormat> out;
  for (int i = 0; i < v->Count(); ++i) {
    const PVuxData e = v->GetList(i);
    if (!IsList(e, TDataType::structure, 3)) return std::nullopt;
    // Each format is a structure of code (0..65535), scaler (-128..127) and unit (0..255); any
    // member out of range rejects the list.
    const auto code = NumberIn(e->GetList(0), 0, 65535);
    const auto scaler = NumberIn(e->GetList(1), -128, 127);
    const auto unit = NumberIn(e->GetList(2), 0, 255);
    if (!code || !scaler || !unit) return std::nullopt;
    out << TDisplayFormat::FromCode(*code, *scaler, *unit);
  }
  return out;
}

QString DisplayFormatsText(const QList<TDisplayFormat>& formats) {
  Bytes b{uint8_t(TDataType::array_)};
  PutLength(b, int(formats.size()));
  for (const TDisplayFormat& f : formats) {
    // The code is masked to 16 bits and written high octet first, then the scaler as a signed
    // octet and the unit as one octet.
    const int code = f.Code() & 0xFFFF;
    b.insert(b.end(), {uint8_t(TDataType::structure), 3, 0x12, uint8_t(code >> 8), uint8_t(code & 0xFF), 0x0F,
                       uint8_t(int8_t(f.Scaler)), 0x11, uint8_t(f.Unit & 0xFF)});
  }
  return Hex(b);
}

std::optional<int> FormatField(const QString& field, const QString& text, QString* reason) {
  // The scaler is signed, the two format fields are nibbles (0..15), and any other field is one
  // octet (0..255).
  if (field == QLatin1String("scaler")) return WholeNumber(text, -128, 127, reason);
  if (field == QLatin1String("format1") || field == QLatin1String("format2")) return WholeNumber(text, 0, 15, reason);
  return WholeNumber(text, 0, 255, reason);
}

QString FormatCaption(const QString& name, const TDisplayFormat& f, const QString& unitName) {
  // The code is shown in lowercase hexadecimal, e.g. "Name (lcd:0x1234, scaler:-2, unit:X)", with
  // unitName as given.
  return QStringLiteral("%1 (lcd:0x%2, scaler:%3, unit:%4)")
      .arg(name, QString::number(f.Code(), 16), QString::number(f.Scaler), unitName);
}

QString UnknownEntryCaption(const QString& lnHex, int attribute, const QString& unknownText) {
  Bytes b;
  // A name that does not parse is shown as six zeros, so a caption is always built.
  if (!TryParseHex(lnHex.toStdString(), b) || b.size() != 6) b = Bytes(6, 0);
  return QStringLiteral("(%1-%2:%3.%4.%5*%6)[%7] %8")
      .arg(b[0])
      .arg(b[1])
      .arg(b[2])
      .arg(b[3])
      .arg(b[4])
      .arg(b[5])
      .arg(attribute)
      .arg(unknownText);
}

// Available objects --------------------------------------------------------------------------------------------

QString EnergyListName(const QString& lnHex, const QString& className, int attribute) {
  Bytes b;
  if (!TryParseHex(lnHex.toStdString(), b) || b.size() != 6) b = Bytes(6, 0);
  // Example: lnHex "01000a0b00ff", class name C and attribute 2 give "_O01000A0B00FF_C_2_D11_".
  // The first octet is 1 and the third octet (10) is not in the excluded set, so D and the fourth
  // octet are added.
  QString name = QStringLiteral("_O%1_%2_%3_").arg(lnHex.toUpper(), className).arg(attribute);
  static const QSet<int> notElectricity{0, 93, 94, 96, 98, 99};
  if (b[0] == 1 && !notElectricity.contains(b[2])) name += QStringLiteral("D%1_").arg(b[3]);
  // If any of the first five octets is 128 or above, "man_" is added once.
  for (int i = 0; i < 5; ++i)
    if (b[size_t(i)] >= 128) {
      name += QStringLiteral("man_");
      break;
    }
  return name;
}

void BuildEnergyList(QDomElement energyList, const QList<TMenuObject>& objects, const QDomElement& list,
                     QSet<QString>& seen) {
  QDomDocument doc = energyList.ownerDocument();
  auto add = [&](const TMenuObject& o, int attribute, const QDomElement& caption) {
    // Attribute 1, and attributes the object does not list, are never added.
    if (attribute == 1 || !o.Attributes.contains(attribute)) return;
    const QString key = o.LnHex.toUpper() + QLatin1Char('_') + QString::number(attribute);
    // seen is owned by the caller and keyed by name and attribute, so each object-attribute pair
    // appears once across every call that shares it.
    if (seen.contains(key)) return;
    Bytes b;
    // An unparsable name is skipped before it is marked as seen.
    if (!TryParseHex(o.LnHex.toStdString(), b) || b.size() != 6) return;
    seen.insert(key);
    const QString className = QString::fromStdString(ObjectTypeToName(o.ClassId));
    QDomElement e = doc.createElement(EnergyListName(o.LnHex, className, attribute));
    e.setAttribute(QStringLiteral("OBIS"),
                   QStringLiteral("%1,%2,%3,%4,%5,%6:").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]).arg(b[4]).arg(b[5]));
    e.setAttribute(QStringLiteral("A"), attribute);
    // One caption attribute per language: "(c.d.e) description caption", built from the third to
    // fifth octets, with the caption in that language when one is given.
    for (int l = 0; l < kLanguageCount; ++l) {
      const QString attrCaption = caption.isNull() ? QString() : TDescription::Instance().Text(caption, false, l);
      e.setAttribute(QLatin1String(LanguageCode(l)),
                     QStringLiteral("(%1.%2.%3) %4 %5").arg(b[2]).arg(b[3]).arg(b[4]).arg(o.Description, attrCaption));
    }
    energyList.appendChild(e);
  };
  // First pass: the value attribute, 2 for classes 1, 3, 4 and 5 and 6 for class 9005, without a
  // caption.
  for (const TMenuObject& o : objects) {
    switch (o.ClassId) {
      case 1:
      case 3:
      case 4:
      case 5: add(o, 2, {}); break;
      case 9005: add(o, 6, {}); break;
      default: break;
    }
  }
  const QDomElement classes = xml::Child(list, QStringLiteral("filterClass"));
  // Second pass: for these classes the attributes and captions come from the child of list's
  // filterClass with the same name; a child without a numeric A is skipped.
  const std::pair<int, const char*> extra[] = {{111, "Account"}, {112, "Credit"}, {113, "Charge"}, {91, "G3PlcMacSetup"}};
  for (const auto& [classId, name] : extra) {
    const QDomElement choice = xml::Child(classes, QString::fromLatin1(name));
    for (const TMenuObject& o : objects) {
      if (o.ClassId != classId) continue;
      for (const QDomElement& a : xml::Children(choice)) {
        bool ok = false;
        const int attribute = a.attribute(QStringLiteral("A")).toInt(&ok);
        if (ok) add(o, attribute, a);
      }
    }
  }
}

// Filters ------------------------------------------------------------------------------------------------------

void TxFilters::Add(const QString&, const QString& filter) {
  // The first argument is not used. Empty pieces from doubled or trailing semicolons are dropped,
  // and a filter with no pieces adds no group.
  QStringList texts;
  for (const QString& t : filter.split(QLatin1Char(';')))
    if (!t.isEmpty()) texts << t;
  if (!texts.isEmpty()) FGroups << texts;
}

bool TxFilters::Check(const QString& s) const {
  // Every group must have at least one text contained in s; with no groups, everything passes.
  // Example: groups {a, b} and {c} accept "cab" and refuse "ab".
  for (const QStringList& group : FGroups) {
    bool any = false;
    for (const QString& t : group)
      if (s.contains(t)) {
        any = true;
        break;
      }
    if (!any) return false;
  }
  return true;
}

} // namespace qorv
