/*
 * Turns a description node into a TVxoItem that decides how its value is edited: editor kind, data
 * type tag, length bound, range, scale, choices and caption. VxoShow converts a stored value into
 * the text an editor shows, and VxoParse checks typed text and returns the stored form or a
 * localized refusal; the two mirror each other for hex numbers, reversed version octets, scaled
 * numbers and dotted addresses. Both depend on the item VxoItemOf built, since Kind, Tag, Scale
 * and MaxLength choose every conversion. The remaining helpers resolve editor names, the node that
 * holds the value and whether a node is editable or writable.
 */
#include "config/ValueEditors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <limits>

#include "base/Bytes.h"
#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "cosem/DataTypes.h"
#include "cosem/DlmsObject.h"
#include "cosem/Text8.h"
#include "cosem/Vux.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/PageTree.h"

namespace qorv {

namespace {

const QString kType = QStringLiteral("TYPE");
const QString kObis = QStringLiteral("OBIS");

// The refusal texts live in Messages/ValueEditor of the description; the English text is the fallback.
QString Reason(const char* key, const char* english) {
  return GetResourceString(QString::fromLatin1(key), QStringLiteral("ValueEditor"), QString::fromUtf8(english));
}

TVxoInput Refuse(const QString& reason) { return TVxoInput{false, {}, reason}; }
TVxoInput Accept(const QString& value) { return TVxoInput{true, value, {}}; }

// Fifteen significant digits, so a scaled value such as 123 * 0.1 prints as "12.3" rather than its
// binary tail.
QString NumberText(double v) { return QString::number(v, 'g', 15); }

std::optional<TItemAddress> AddressOf(const QDomElement& node) {
  const QString obis = node.attribute(kObis);
  if (!obis.contains(QLatin1Char(':'))) return std::nullopt;
  try {
    return ParseCommaAddress(obis);
  } catch (const std::exception&) {
    return std::nullopt;  // an address that does not parse names no type
  }
}

bool IsHexText(const QString& s) {
  // The pattern also matches empty text, so callers check emptiness or length separately.
  static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]*$"));
  return re.match(s).hasMatch();
}

// Octets of an even-length hex text; nullopt when it is not one.
std::optional<Bytes> HexOctets(const QString& s) {
  Bytes b;
  // Odd length is rejected before parsing, so "ABC" gives nullopt.
  if (s.size() % 2 != 0 || !IsHexText(s) || !TryParseHex(s.toStdString(), b)) return std::nullopt;
  return b;
}

QString Hex(const Bytes& b) { return QString::fromStdString(ToHex(b)).toUpper(); }

// "a.b.c.d" with four decimal octets, most significant first.
std::optional<uint32_t> ParseDotted(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  uint32_t n = 0;
  static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
  for (const QString& p : parts) {
    if (!digits.match(p).hasMatch()) return std::nullopt;
    const int octet = p.toInt();
    if (octet > 255) return std::nullopt;
    n = (n << 8) | uint32_t(octet);
  }
  return n;
}

QString Dotted(uint32_t n) {
  return QStringLiteral("%1.%2.%3.%4").arg(n >> 24).arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
}

TVxoInput BadIp() { return Refuse(Reason("BadIp", "Enter four numbers from 0 to 255 separated by dots")); }

TVxoInput TooLong(int max) {
  return Refuse(Reason("TooLong", "At most %1 characters").arg(max));
}

// A positive MaxLength can narrow the editor-wide bound but never widen it.
int TextBound(const TVxoItem& item) { return item.MaxLength > 0 ? std::min(item.MaxLength, kVxoMaxText) : kVxoMaxText; }

// The number a numeric editor accepts, in the units shown; then scaled back and checked against its type.
TVxoInput ParseNumber(const TVxoItem& item, QString text) {
  text = text.trimmed();
  if (text.isEmpty()) return Refuse(Reason("NoValue", "Enter a value"));
  // Very long text is refused as not a number before any parse.
  if (text.size() > 64) return Refuse(Reason("NotNumber", "Enter a number"));
  double shown = 0;
  bool ok = false;
  if (item.Decimal) {
    static const QRegularExpression re(QStringLiteral("^[-+]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    // Accepts comma or point as separator: "1,5", ".5" and "5." give 1.5, 0.5 and 5.
    if (re.match(text).hasMatch()) shown = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(shown)) return Refuse(Reason("NotNumber", "Enter a number"));
  } else {
    static const QRegularExpression re(QStringLiteral("^[-+]?\\d+$"));
    // The whole number is read as a double here only for the range checks; its exact value is
    // taken further down.
    if (re.match(text).hasMatch()) shown = text.toDouble(&ok);
    if (!ok) return Refuse(Reason("NotWhole", "Enter a whole number"));
  }
  auto outOfRange = [](const QString& lo, const QString& hi) {
    return Refuse(Reason("OutOfRange", "Enter a value from %1 to %2").arg(lo, hi));
  };
  // The valid range applies to the shown value and only when both bounds exist.
  if (item.Min && item.Max && (shown < *item.Min || shown > *item.Max))
    return outOfRange(NumberText(*item.Min), NumberText(*item.Max));

  int64_t lo = 0;
  uint64_t hi = 0;
  const bool integer = item.Tag >= 0 && IntegerRangeOfTag(item.Tag, lo, hi);
  // A register value is kept in its display unit; the writer scales it with the meter's scaler.
  const bool register_ = item.Node.hasAttribute(QStringLiteral("ValUnit"));
  if (!integer || register_) {
    // Non-integer types and registers keep fractions: with Scale 0.1 a shown 12.3 is stored as
    // "123".
    if (item.Scale != 1) return Accept(NumberText(shown / item.Scale));
    // Unscaled whole text is stored as typed without a leading "+", so "+7" becomes "7".
    return Accept(item.Decimal ? NumberText(shown) : text.startsWith(QLatin1Char('+')) ? text.mid(1) : text);
  }
  // Scaled items are stored as whole numbers of the meter's unit, rounded.
  const double stored = std::round(shown / item.Scale);
  const auto bound = [&](double v) { return NumberText(v * item.Scale); };
  // Bounds are reported in shown units: an unsigned 8-bit type with Scale 0.1 reports 0 to 25.5.
  if (stored < double(lo) || stored > double(hi)) return outOfRange(bound(double(lo)), bound(double(hi)));
  if (item.Scale == 1 && !item.Decimal) {
    // Exact for the whole 64-bit range, which a double cannot hold.
    const QString t = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    // Signed types are read as 64-bit signed; text beyond that fails the conversion and is
    // refused.
    if (lo < 0) {
      const qlonglong n = t.toLongLong(&ok);
      if (!ok || n < lo || (n > 0 && uint64_t(n) > hi)) return outOfRange(QString::number(lo), QString::number(hi));
      return Accept(QString::number(n));
    }
    // Negative text was already refused by the range check unless it rounds to zero, so only text
    // like "-0" arrives here and is stored as "0".
    const qulonglong n = t.startsWith(QLatin1Char('-')) ? 0 : t.toULongLong(&ok);
    if (t.startsWith(QLatin1Char('-')) && t.toLongLong() == 0) return Accept(QStringLiteral("0"));
    if (!ok || n > hi) return outOfRange(QString::number(lo), QString::number(hi));
    return Accept(QString::number(n));
  }
  // Remaining integer types with a scale or decimal editing store the rounded value.
  return Accept(QString::number(qint64(stored)));
}

} // namespace

QString VxoKindName(const QDomElement& node) {
  // The vxo attribute wins, then TYPE up to "[" ("uint8[4]" gives "uint8"), then the fourth
  // colon-separated OBIS part in lower case, else empty.
  const QString vxo = node.attribute(QStringLiteral("vxo"));
  if (!vxo.isEmpty()) return vxo;
  const QString type = node.attribute(kType);
  if (!type.isEmpty()) return type.section(QLatin1Char('['), 0, 0);
  const QStringList parts = node.attribute(kObis).split(QLatin1Char(':'));
  return parts.size() >= 4 ? parts[3].toLower() : QString();
}

TVxoKind VxoKindOf(const QString& name) {
  // Names compare case-sensitively; an unlisted name gives None.
  static const std::vector<std::pair<QStringList, TVxoKind>> kKinds = {
      {{QStringLiteral("vxoGroup")}, TVxoKind::Group},
      {{QStringLiteral("enum"), QStringLiteral("vxoEnum")}, TVxoKind::Enum},
      {{QStringLiteral("vxoString")}, TVxoKind::String},
      {{QStringLiteral("vxoHex")}, TVxoKind::Hex},
      {{QStringLiteral("vxoVers")}, TVxoKind::Vers},
      {{QStringLiteral("bool"), QStringLiteral("boolean"), QStringLiteral("vxoBoolean")}, TVxoKind::Boolean},
      {{QStringLiteral("octet-string"), QStringLiteral("array")}, TVxoKind::OctetString},
      {{QStringLiteral("IP")}, TVxoKind::IP},
      {{QStringLiteral("uint8"), QStringLiteral("uint16"), QStringLiteral("uint32"), QStringLiteral("unsigned"),
        QStringLiteral("long_unsigned")},
       TVxoKind::Numeric},
  };
  for (const auto& [names, kind] : kKinds)
    if (names.contains(name)) return kind;
  return TVxoKind::None;
}

QString VxoEditorName(const QDomElement& node) {
  // Example: tag "octet-string" gives "vxooctet_string".
  return QStringLiteral("vxo") + QString(node.tagName()).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QDomElement VxoBoundNode(const QDomElement& node) {
  const bool obis = node.hasAttribute(kObis);
  // An item that took its address from a library reference ("uses", or "obis" for one attribute) carries its
  // value itself.
  const bool ownValue = obis && (node.hasAttribute(QStringLiteral("uses")) || node.hasAttribute(QStringLiteral("obis")));
  // The parent holds the value for an addressed node with "A" that carries no value of its own, or
  // an unaddressed node with "ID"; without a parent element the node itself is used.
  if ((obis && !ownValue && node.hasAttribute(QStringLiteral("A"))) || (!obis && node.hasAttribute(QStringLiteral("ID")))) {
    const QDomElement parent = node.parentNode().toElement();
    if (!parent.isNull()) return parent;
  }
  return node;
}

bool VxoHasEditor(const QDomElement& node) {
  // Nodes without OBIS always get an editor; an addressed node needs a nonzero access attribute,
  // and an absent one counts as 0.
  if (!node.hasAttribute(kObis)) return true;
  return xml::AttrInt(node, QStringLiteral("access"), 0) != 0;
}

bool VxoAccessWritable(const QDomElement& node) {
  // An absent access attribute is taken as 3.
  return IsWritable(xml::AttrInt(node, QStringLiteral("access"), 3));
}

TVxoItem VxoItemOf(const QDomElement& node, int language) {
  TVxoItem item;
  item.Node = node;
  // A null node yields an item with only Node set.
  if (node.isNull()) return item;
  const TDescription& d = TDescription::Instance();
  item.KindName = VxoKindName(node);
  item.Kind = VxoKindOf(item.KindName);
  item.Secret = IsSecretElement(node);
  item.Enabled = VxoAccessWritable(node);

  // The data type: the address's, else TYPE, else the tag of the raw value as read.
  const std::optional<TItemAddress> address = AddressOf(node);
  if (address) item.Tag = DataTypeFromName(address->DataType);
  if (item.Tag < 0) item.Tag = DataTypeFromName(node.attribute(kType));
  // "uint8" names a numeric editor but is no type name of the value model.
  if (item.Tag < 0 && (item.KindName == QLatin1String("uint8") ||
                       node.attribute(kType).section(QLatin1Char('['), 0, 0) == QLatin1String("uint8")))
    item.Tag = int(TDataType::unsigned_);
  if (item.Tag < 0) {
    Bytes raw;
    // The first octet of the raw encoded value is its type tag.
    if (TryParseHex(node.attribute(QStringLiteral("raw")).toStdString(), raw) && !raw.empty()) item.Tag = raw[0];
  }

  item.MaxLength = xml::AttrInt(node, QStringLiteral("TextSize"), 0);
  // TextSize wins, otherwise the address size; after clamping, 0 means the item has no bound of
  // its own.
  if (item.MaxLength <= 0 && address && address->Size > 0) item.MaxLength = address->Size;
  item.MaxLength = std::clamp(item.MaxLength, 0, kVxoMaxText);

  const QString valid = node.attribute(QStringLiteral("valid"));
  // Needs JSON under 1024 characters with numeric min and max; equal bounds are ignored and
  // reversed ones swapped, so {"min":10,"max":1} gives 1..10.
  if (!valid.isEmpty() && valid.size() < 1024) {
    const QJsonObject o = QJsonDocument::fromJson(valid.toUtf8()).object();
    if (o.value(QStringLiteral("min")).isDouble() && o.value(QStringLiteral("max")).isDouble()) {
      const double lo = o.value(QStringLiteral("min")).toDouble(), hi = o.value(QStringLiteral("max")).toDouble();
      if (lo != hi) item.Min = std::min(lo, hi), item.Max = std::max(lo, hi);
    }
  }
  bool ok = false;
  const double scale = node.attribute(QStringLiteral("scale")).toDouble(&ok);
  // A scale that is not a number, infinite or zero is ignored and the item keeps its default.
  if (ok && std::isfinite(scale) && scale != 0) item.Scale = scale;

  // No editor of its own: one inferred from the data type, so that every item of a page can be edited.
  const bool custom = item.Kind == TVxoKind::None && node.hasAttribute(QStringLiteral("vxo"));
  // A named custom editor missing from the kind table stays None, so VxoParse refuses its values.
  if (item.Kind == TVxoKind::None && !custom) {
    int64_t lo = 0;
    uint64_t hi = 0;
    // Choices take precedence over the data type.
    if (!ItemChoices(node).empty()) item.Kind = TVxoKind::Enum;
    else if (item.Tag == int(TDataType::boolean_)) item.Kind = TVxoKind::Boolean;
    else if (item.Tag >= 0 && IntegerRangeOfTag(item.Tag, lo, hi)) item.Kind = TVxoKind::Numeric;
    else if (item.Tag == int(TDataType::float32) || item.Tag == int(TDataType::float64)) item.Kind = TVxoKind::Numeric;
    else if (item.Tag == int(TDataType::visible_string) || item.Tag == int(TDataType::utf8_string)) item.Kind = TVxoKind::String;
    else if (item.Tag == int(TDataType::octet_string)) item.Kind = TVxoKind::OctetString;
  }
  // Scaled, unit-bearing and floating-point values are edited with fractions.
  item.Decimal = item.Scale != 1 || node.hasAttribute(QStringLiteral("ValUnit")) ||
                 item.Tag == int(TDataType::float32) || item.Tag == int(TDataType::float64);
  // Method 2 of a class 3, 4 or 5 address is edited as a decimal unless its data type reads
  // "Action" in any case.
  if (address && (address->Class_id == 3 || address->Class_id == 4 || address->Class_id == 5) && address->Method_id == 2 &&
      address->DataType.compare(QLatin1String("Action"), Qt::CaseInsensitive) != 0)
    item.Decimal = true;

  if (item.Kind == TVxoKind::Enum) {
    int position = 0;
    for (const QDomElement& c : xml::Children(node)) {
      // Internal children without TYPE are skipped and do not advance the position.
      if (IsInternalNode(c) && !c.hasAttribute(kType)) continue;
      // A child without TYPE is numbered by its position among the kept children: "0", "1", and so
      // on.
      const QString number = c.attribute(kType, QString::number(position)).trimmed();
      item.Choices.emplace_back(number, d.Text(c, true, language));
      ++position;
    }
  }

  item.Caption = d.Text(node, true, language);
  const QString unit = node.attribute(QStringLiteral("ValUnit"));
  if (!unit.isEmpty() && (item.Kind == TVxoKind::Numeric || item.Kind == TVxoKind::OctetString))
    item.Caption = QStringLiteral("%1 (%2)").arg(item.Caption, unit);
  return item;
}

int VxoChoiceIndex(const TVxoItem& item, const std::optional<QString>& stored) {
  // An absent value looks up choice "0"; numbers compare as trimmed text, so "01" does not find
  // choice "1".
  const QString v = stored ? stored->trimmed() : QStringLiteral("0");
  for (size_t i = 0; i < item.Choices.size(); ++i)
    if (item.Choices[i].first == v) return int(i);
  return -1;
}

QString VxoShow(const TVxoItem& item, const std::optional<QString>& stored) {
  if (item.Kind == TVxoKind::Boolean) {
    const QString v = stored.value_or(QString()).trimmed();
    bool ok = false;
    const double n = v.toDouble(&ok);
    // "true" in any case or any nonzero number shows true; absent or other text shows false.
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (ok && n != 0) ? QStringLiteral("true")
                                                                                      : QStringLiteral("false");
  }
  if (item.Kind == TVxoKind::Enum) {
    const int i = VxoChoiceIndex(item, stored);
    // An unmatched value is shown as stored, empty when absent.
    return i < 0 ? stored.value_or(QString()) : item.Choices[size_t(i)].second;
  }
  if (!stored) return {};
  const QString v = stored->trimmed();
  switch (item.Kind) {
  case TVxoKind::Hex: {
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    // Example: stored "10" shows as "0A" and "300" as "12C".
    return ok ? QString::number(n, 16).toUpper().rightJustified(2, QLatin1Char('0')) : *stored;
  }
  case TVxoKind::Vers: {
    const std::optional<Bytes> b = HexOctets(v);
    // Octet order is reversed: "0102" shows as "0201"; VxoParse reverses it back.
    return b ? Hex(Bytes(b->rbegin(), b->rend())) : *stored;
  }
  case TVxoKind::String:
    if (item.Tag == int(TDataType::octet_string)) {
      const std::optional<Bytes> b = HexOctets(v);
      if (!b) return *stored;
      std::string octets(b->begin(), b->end());
      // The text ends at the first zero octet and is decoded from Windows-1251.
      octets = octets.substr(0, octets.find('\0'));
      return FromWin1251(octets);
    }
    return *stored;
  case TVxoKind::IP: {
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    if (item.Tag == int(TDataType::double_long_unsigned) && ok && n <= 0xFFFFFFFFull) return Dotted(uint32_t(n));
    if (item.Tag == int(TDataType::octet_string)) {
      const std::optional<Bytes> b = HexOctets(v);
      if (b && b->size() == 4) return Dotted(uint32_t((*b)[0]) << 24 | uint32_t((*b)[1]) << 16 | uint32_t((*b)[2]) << 8 | (*b)[3]);
    }
    return *stored;
  }
  case TVxoKind::Numeric:
    if (item.Scale != 1) {
      bool ok = false;
      const double n = v.toDouble(&ok);
      // Example: stored 1234 with Scale 0.01 shows "12.34".
      return ok ? NumberText(n * item.Scale) : *stored;
    }
    return *stored;
  default: return *stored;
  }
}

TVxoInput VxoParse(const TVxoItem& item, const QString& text) {
  // The raw length is checked before trimming, for every kind.
  if (text.size() > kVxoMaxText) return TooLong(kVxoMaxText);
  switch (item.Kind) {
  case TVxoKind::None:
  case TVxoKind::Group: return Refuse(Reason("NotEditable", "This value cannot be edited here"));
  case TVxoKind::Boolean: {
    const QString t = text.trimmed().toLower();
    // Stored as "True" or "False"; "yes" is refused.
    if (t == QLatin1String("true") || t == QLatin1String("1")) return Accept(QStringLiteral("True"));
    if (t == QLatin1String("false") || t == QLatin1String("0")) return Accept(QStringLiteral("False"));
    return Refuse(Reason("NotChoice", "Choose one of the list"));
  }
  case TVxoKind::Enum:
    for (const auto& [number, caption] : item.Choices)
      if (number == text.trimmed()) return Accept(number);
    return Refuse(Reason("NotChoice", "Choose one of the list"));
  case TVxoKind::Numeric: return ParseNumber(item, text);
  case TVxoKind::Hex: {
    const QString t = text.trimmed();
    if (t.isEmpty()) return Refuse(Reason("NoValue", "Enter a value"));
    if (!IsHexText(t)) return Refuse(Reason("NotHex", "Enter hexadecimal digits (0-9, A-F)"));
    // Leading zeros go but one digit stays: "000A" gives "A", "000" gives "0"; 16 digits is the
    // most 64 bits hold.
    const QString digits = QString(t).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
    if (digits.size() > 16) return TooLong(16);
    bool ok = false;
    const qulonglong n = digits.toULongLong(&ok, 16);
    if (!ok) return Refuse(Reason("NotHex", "Enter hexadecimal digits (0-9, A-F)"));
    // The number then goes through the type's range like a typed number.
    TVxoItem asNumber = item;
    asNumber.Kind = TVxoKind::Numeric;
    asNumber.Decimal = false;
    // Stored as decimal text: "0A" becomes "10" after the type's range check.
    return ParseNumber(asNumber, QString::number(n));
  }
  case TVxoKind::Vers: {
    const QString t = text.trimmed();
    if (!IsHexText(t)) return Refuse(Reason("NotHex", "Enter hexadecimal digits (0-9, A-F)"));
    const std::optional<Bytes> b = HexOctets(t);
    if (!b) return Refuse(Reason("OddHex", "Enter whole octets: an even number of hexadecimal digits"));
    if (item.MaxLength > 0 && int(b->size()) > item.MaxLength) return TooLong(item.MaxLength * 2);
    // The limit is reported in hex digits, two per octet.
    return Accept(Hex(Bytes(b->rbegin(), b->rend())));
  }
  case TVxoKind::String: {
    const std::optional<std::string> octets = ToWin1251(text);
    // Text with characters Windows-1251 lacks is refused, and so is a NUL, since VxoShow ends the
    // text at the first zero octet.
    if (!octets || octets->find('\0') != std::string::npos)
      return Refuse(Reason("NotCodePage", "The text holds characters the meter cannot store"));
    // The bound counts characters of the typed text.
    if (int(text.size()) > TextBound(item)) return TooLong(TextBound(item));
    // Octet-string items store the uppercase hex of the Windows-1251 octets.
    if (item.Tag == int(TDataType::octet_string)) return Accept(Hex(Bytes(octets->begin(), octets->end())));
    return Accept(text);
  }
  case TVxoKind::OctetString: {
    if (item.Tag == int(TDataType::octet_string) || item.Tag == int(TDataType::array_) ||
        item.Tag == int(TDataType::structure)) {
      // Kept as the hex of its octets (or of its encoding, for lists).
      const QString t = QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('|'));
      // Spaces and "|" were removed first, so "01 02|03" is accepted as "010203".
      if (!IsHexText(t)) return Refuse(Reason("NotHex", "Enter hexadecimal digits (0-9, A-F)"));
      const std::optional<Bytes> b = HexOctets(t);
      if (!b) return Refuse(Reason("OddHex", "Enter whole octets: an even number of hexadecimal digits"));
      if (item.MaxLength > 0 && int(b->size()) > item.MaxLength) return TooLong(item.MaxLength * 2);
      return Accept(t.toUpper());
    }
    // Other tags store the text as typed, within TextBound.
    if (int(text.size()) > TextBound(item)) return TooLong(TextBound(item));
    return Accept(text);
  }
  case TVxoKind::IP: {
    const QString t = text.trimmed();
    if (item.Tag == int(TDataType::double_long_unsigned)) {
      const std::optional<uint32_t> n = ParseDotted(t);
      return n ? Accept(QString::number(*n)) : BadIp();
    }
    if (item.Tag == int(TDataType::octet_string)) {
      const std::optional<uint32_t> n = ParseDotted(t);
      if (!n) return BadIp();
      return Accept(Hex(Bytes{uint8_t(*n >> 24), uint8_t(*n >> 16), uint8_t(*n >> 8), uint8_t(*n)}));
    }
    if (item.KindName == QLatin1String("IP") && item.Node.attribute(kType) == QLatin1String("array")) {
      // Decimal octets, each followed by ",".
      static const QRegularExpression re(QStringLiteral("^(\\d{1,3},)+$"));
      // Every octet needs a trailing comma: "10,0,0,1," passes, "10,0,0,1" does not.
      if (!re.match(t).hasMatch()) return BadIp();
      for (const QString& p : t.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (p.toInt() > 255) return BadIp();
      return Accept(t);
    }
    // Any other form is stored as typed, but a dotted address must still be one.
    if (t.contains(QLatin1Char('.')) && !ParseDotted(t)) return BadIp();
    if (int(t.size()) > TextBound(item)) return TooLong(TextBound(item));
    return Accept(t);
  }
  }
  // Reached only for a kind value outside the switch's cases.
  return Refuse(Reason("NotEditable", "This value cannot be edited here"));
}

} // namespace qorv
