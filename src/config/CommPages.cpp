/*
 * Turns the stored hex text of A-XDR structures and arrays into what the communication pages show,
 * and builds that text back for the PPP user name and password. Each reader starts from Decoded,
 * which yields nullptr for anything that does not decode whole, then checks the type and member
 * count it needs and returns nullopt otherwise, so a malformed value shows nothing. The alarm
 * filter functions work on a decimal text and a bit list read from the description item, and
 * AlarmValueWith combines them. No state is kept between calls.
 */
#include "config/CommPages.h"

#include "base/Bytes.h"
#include "base/Xml.h"
#include "cosem/DataTypes.h"
#include "cosem/Text8.h"
#include "cosem/ValueText.h"
#include "cosem/Vux.h"
#include "description/Description.h"
#include "description/Localization.h"

namespace qorv {

namespace {

// A stored structure or array; nullptr for anything that does not decode whole. Stored texts come from files
// and meters: their length is bounded before decoding.
PVuxData Decoded(const QString& stored) { return TDlmsComplex::TryDecodeHex(stored, 8192); }

// Arrays and structures are the two kinds Flatten descends into; a null value is neither.
bool IsList(const PVuxData& v) { return v && (v->typeN() == int(TDataType::array_) || v->typeN() == int(TDataType::structure)); }

// The characters of an octet string, up to the first zero octet.
std::optional<QString> OctetText(const PVuxData& v) {
  if (!v || v->typeN() != int(TDataType::octet_string)) return std::nullopt;
  Bytes b;
  // The octet string's value is its hex text, parsed back to octets; a malformed hex text gives
  // nullopt rather than an empty name.
  if (!TryParseHex(v->Val().toString().toStdString(), b)) return std::nullopt;
  std::string octets(b.begin(), b.end());
  // When there is no zero octet, find returns npos and substr keeps the whole string; octets
  // "ab\0cd" give "ab".
  return FromWin1251(octets.substr(0, octets.find('\0')));
}

// depth counts the levels still allowed. With the default 2, a structure of two structures of five
// numbers recurses once into each inner one at depth 1 and gives ten texts; a list inside those
// clears ok. ok is only ever cleared, and the caller discards out once it is false.
void Flatten(const PVuxData& v, int depth, QStringList& out, bool& ok) {
  for (int i = 0; i < v->Count(); ++i) {
    PVuxData m = v->GetList(i);
    if (IsList(m)) {
      if (depth <= 1) {
        ok = false;
        return;
      }
      Flatten(m, depth - 1, out, ok);
    } else {
      out << ValueText(m);
    }
  }
}

} // namespace

// Every option must be a structure of at least three members: member 0 is the type number, member
// 2 the data. One bad option refuses the whole list; an empty array gives an empty text, not
// nullopt.
std::optional<QString> OptionListText(const QDomElement& item, const QString& stored) {
  const PVuxData v = Decoded(stored);
  if (!v || v->typeN() != int(TDataType::array_)) return std::nullopt;
  const QDomElement types = xml::Child(item, QStringLiteral("Types"));
  QString text;
  for (int i = 0; i < v->Count(); ++i) {
    const PVuxData option = v->GetList(i);
    if (!option || option->typeN() != int(TDataType::structure) || option->Count() < 3) return std::nullopt;
    bool ok = false;
    // A missing or non-numeric type member leaves ok false.
    const int type = option->GetList(0) ? option->GetList(0)->Val().toInt(&ok) : 0;
    if (!ok) return std::nullopt;
    QString name;
    // IDs are compared as trimmed text against the decimal type; the first matching child wins.
    for (const QDomElement& t : xml::Children(types))
      if (t.attribute(QStringLiteral("ID")).trimmed() == QString::number(type)) {
        name = ElementText(t);
        break;
      }
    // An unlisted type 7 is shown as "Type(7)".
    if (name.isEmpty()) name = QString::asprintf("Type(%d)", type);
    const PVuxData data = option->GetList(2);
    const QString typeName = data ? QString::fromStdString(DataTypeToName(data->typeN())) : QString();
    text += QStringLiteral("%1=%2(%3)\n").arg(name, typeName, ValueText(data));
  }
  return text;
}

std::optional<QStringList> StructureMemberTexts(const QString& stored, int depth) {
  const PVuxData v = Decoded(stored);
  if (!v || v->typeN() != int(TDataType::structure)) return std::nullopt;
  QStringList out;
  bool ok = true;
  Flatten(v, depth, out, ok);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<TPppAuthentication> PppAuthenticationOf(const QString& stored) {
  const PVuxData v = Decoded(stored);
  if (!v || v->typeN() != int(TDataType::structure) || v->Count() != 2) return std::nullopt;
  const std::optional<QString> user = OctetText(v->GetList(0)), password = OctetText(v->GetList(1));
  if (!user || !password) return std::nullopt;
  return TPppAuthentication{*user, *password};
}

// Builds the A-XDR encoding by hand: structure tag, count 2, then for each text an octet-string
// tag, one length octet and the octets.
std::optional<QString> PppAuthenticationValue(const TPppAuthentication& a, QString* reason) {
  Bytes out{uint8_t(TDataType::structure), 2};
  for (const QString& text : {a.UserName, a.Password}) {
    const std::optional<std::string> octets = ToWin1251(text);
    // A zero octet is refused because PppAuthenticationOf cuts each member at the first one, so
    // the text would not read back whole. The kPppTextMax check on a single-byte code page keeps
    // the length within the one length octet written below.
    if (!octets || octets->find('\0') != std::string::npos || text.size() > kPppTextMax) {
      if (reason)
        *reason = !octets || octets->find('\0') != std::string::npos
                      ? GetResourceString(QStringLiteral("NotCodePage"), QStringLiteral("ValueEditor"),
                                          QStringLiteral("The text holds characters the meter cannot store"))
                      : GetResourceString(QStringLiteral("TooLong"), QStringLiteral("ValueEditor"),
                                          QStringLiteral("At most %1 characters"))
                            .arg(kPppTextMax);
      return std::nullopt;
    }
    out.push_back(uint8_t(TDataType::octet_string));
    out.push_back(uint8_t(octets->size()));
    out.insert(out.end(), octets->begin(), octets->end());
  }
  return QString::fromStdString(ToHex(out)).toUpper();
}

// A child's "bit" attribute wins; without it the child's position among all children is used,
// skipped ones included, so a third child without "bit" gets 2.
std::vector<TAlarmBit> AlarmBitsOf(const QDomElement& item) {
  std::vector<TAlarmBit> bits;
  int position = 0;
  for (const QDomElement& c : xml::Children(xml::Child(item, QStringLiteral("items")))) {
    bool ok = false;
    const int bit = c.attribute(QStringLiteral("bit")).toInt(&ok);
    // A filter is at most 64 bits wide; an entry outside is not offered.
    const int b = ok ? bit : position;
    ++position;
    // Only 0 to 63 are kept, so the shift in AlarmValueWith stays within a 64-bit value.
    if (b < 0 || b > 63) continue;
    bits.push_back({b, ElementText(c)});
  }
  return bits;
}

std::optional<uint64_t> AlarmValueOf(const QString& stored) {
  bool ok = false;
  // Surrounding blanks are ignored; a negative, empty or non-decimal text fails.
  const qulonglong n = stored.trimmed().toULongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

// bits[i] pairs with checked[i] up to the shorter list. Previous 10 (0b1010), bits {1, 2}, checked
// {false, true}: bit 1 cleared gives 8, bit 2 set gives 12.
uint64_t AlarmValueWith(uint64_t previous, const std::vector<TAlarmBit>& bits, const std::vector<bool>& checked) {
  uint64_t v = previous;
  for (size_t i = 0; i < bits.size() && i < checked.size(); ++i) {
    const uint64_t mask = uint64_t(1) << bits[i].Bit;
    v = checked[i] ? (v | mask) : (v & ~mask);
  }
  return v;
}

} // namespace qorv
