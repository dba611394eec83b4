/*
 * Converts limiter values between the hexadecimal encodings kept in items and the forms the page
 * edits. Decoders pass the stored text through TDlmsComplex::TryDecodeHex with the
 * kLimiterStoredMax bound, check each member's type and range, and return nullopt on any mismatch.
 * Encoders build the octets directly and use a logical name of six zero octets when the given text
 * does not parse. Edit texts are checked by WholeNumber, which puts a localized reason into the
 * caller's string.
 */
#include "config/Limiter.h"

#include <cmath>
#include <limits>

#include "base/Bytes.h"
#include "base/Xml.h"
#include "cosem/DataTypes.h"
#include "cosem/Register.h"
#include "cosem/Vux.h"
#include "description/Localization.h"

namespace qorv {

namespace {

PVuxData Decoded(const QString& stored) { return TDlmsComplex::TryDecodeHex(stored, kLimiterStoredMax); }

QString Message(const char* key, const char* def) {
  return GetResourceString(QString::fromLatin1(key), QStringLiteral("ValueEditor"), QString::fromUtf8(def));
}

QString OutOfRange(qint64 lo, quint64 hi) {
  return GetResourceString(QStringLiteral("OutOfRange"), QStringLiteral("ValueEditor"),
                           QStringLiteral("Enter a value from %1 to %2"))
      .arg(QString::number(lo), QString::number(hi));
}

// The integer types a threshold may have: size in octets and range.
struct TIntType {
  int Size;
  qint64 Lo;
  quint64 Hi;
};
// Maps a threshold type code to its octet size and range; any other code makes the threshold
// uneditable in ThresholdValue.
std::optional<TIntType> IntType(int code) {
  switch (code) {
    case 5: return TIntType{4, std::numeric_limits<qint32>::min(), quint64(std::numeric_limits<qint32>::max())};
    case 6: return TIntType{4, 0, std::numeric_limits<quint32>::max()};
    case 15: return TIntType{1, -128, 127};
    case 16: return TIntType{2, -32768, 32767};
    case 17: return TIntType{1, 0, 255};
    case 18: return TIntType{2, 0, 65535};
    case 20: return TIntType{8, std::numeric_limits<qint64>::min(), quint64(std::numeric_limits<qint64>::max())};
    default: return std::nullopt;
  }
}

Bytes LnOctets(const QString& ln) {
  Bytes out;
  const QStringList parts = ln.split(QLatin1Char('.'));
  // A malformed name becomes six zero octets, so encoders always emit exactly six.
  if (parts.size() != 6) return Bytes(6, 0);
  for (const QString& p : parts) {
    bool ok = false;
    const int v = p.toInt(&ok);
    if (!ok || v < 0 || v > 255) return Bytes(6, 0);
    out.push_back(uint8_t(v));
  }
  return out;
}

QString Hex(const Bytes& b) { return QString::fromStdString(ToHex(b)); }

// An integer text within the length bound; nullopt with the reason otherwise.
std::optional<qint64> WholeNumber(const QString& text, QString* reason) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    if (reason) *reason = Message("NoValue", "Enter a value");
    return std::nullopt;
  }
  bool ok = false;
  // Text longer than kLimiterTextMax is not parsed, counts as not whole, and gets the reason
  // "Enter a whole number".
  const qint64 v = t.size() <= kLimiterTextMax ? t.toLongLong(&ok) : 0;
  if (!ok) {
    if (reason) *reason = Message("NotWhole", "Enter a whole number");
    return std::nullopt;
  }
  return v;
}

} // namespace

std::optional<QString> LnText(const QString& hex) {
  Bytes b;
  if (hex.size() != 12 || !TryParseHex(hex.toStdString(), b) || b.size() != 6) return std::nullopt;
  QStringList parts;
  for (uint8_t o : b) parts << QString::number(o);
  return parts.join(QLatin1Char('.'));
}

QList<TLimiterChoice> LimiterChoices(const QDomElement& objects) {
  QList<TLimiterChoice> out;
  for (const QDomElement& c : xml::Children(objects)) {
    const QStringList obj = c.attribute(QStringLiteral("obj")).split(QLatin1Char(':'));
    if (obj.size() != 2) continue;
    TLimiterChoice choice;
    choice.Name = c.tagName();
    const Bytes ln = LnOctets(obj[0].trimmed());
    QStringList parts;
    for (uint8_t o : ln) parts << QString::number(o);
    choice.Ln = parts.join(QLatin1Char('.'));
    // Round-trip check: a name is kept only when it prints back unchanged, so "01.2.3.4.5.6", or a
    // name with five numbers that LnOctets turned into zeros, is skipped. Example: obj
    // "1.2.3.4.5.6:18" gives Ln "1.2.3.4.5.6" and TypeCode 18.
    if (choice.Ln != obj[0].trimmed()) continue;
    bool ok = false;
    choice.TypeCode = obj[1].trimmed().toInt(&ok);
    if (!ok || choice.TypeCode < 0 || choice.TypeCode > 255) continue;
    // Without the attribute, Scale stays 1; a scale that is not a finite positive number drops the
    // choice.
    if (c.hasAttribute(QStringLiteral("scale"))) {
      choice.Scale = c.attribute(QStringLiteral("scale")).toDouble(&ok);
      if (!ok || !(choice.Scale > 0) || !std::isfinite(choice.Scale)) continue;
    }
    choice.Default = c.attribute(QStringLiteral("default")).left(kLimiterTextMax);
    out << choice;
  }
  return out;
}

std::optional<TMonitoredValue> MonitoredValueOf(const QString& stored) {
  const PVuxData v = Decoded(stored);
  // Expects a structure of class id, logical name and attribute, in that order; the ranges are
  // checked after the logical name is parsed.
  if (!v || v->typeN() != int(TDataType::structure) || v->Count() != 3) return std::nullopt;
  int64_t cls = 0, attr = 0;
  const PVuxData ln = v->GetList(1);
  if (!VuxNumber(v->GetList(0), cls) || !VuxNumber(v->GetList(2), attr) || !ln ||
      ln->typeN() != int(TDataType::octet_string))
    return std::nullopt;
  const std::optional<QString> text = LnText(ln->Val().toString());
  if (!text || cls < 0 || cls > 65535 || attr < -128 || attr > 127) return std::nullopt;
  return TMonitoredValue{int(cls), *text, int(attr)};
}

QString MonitoredValueText(const TMonitoredValue& v) {
  // Written in the member order MonitoredValueOf reads: class id as two octets, high octet first,
  // then the six-octet name, then the attribute as one signed octet.
  Bytes b{uint8_t(TDataType::structure), 3, 0x12, uint8_t((v.ClassId >> 8) & 0xFF), uint8_t(v.ClassId & 0xFF), 0x09, 6};
  const Bytes ln = LnOctets(v.Ln);
  b.insert(b.end(), ln.begin(), ln.end());
  b.push_back(0x0F);
  b.push_back(uint8_t(int8_t(v.Attribute)));
  return Hex(b);
}

std::optional<qint64> ThresholdNumber(const QString& stored) {
  const PVuxData v = Decoded(stored);
  int64_t n = 0;
  if (!v || !VuxNumber(v, n)) return std::nullopt;
  return qint64(n);
}

QString ThresholdShown(const QString& stored, double scale) {
  const std::optional<qint64> n = ThresholdNumber(stored);
  // A missing or undecodable threshold shows as "0" instead of failing.
  if (!n) return QStringLiteral("0");
  // Example: a stored 150 with scale 10 shows "1500".
  return QString::number(qint64(std::llround(double(*n) * scale)));
}

std::optional<QString> ThresholdValue(const QString& text, int typeCode, double scale, QString* reason) {
  const std::optional<TIntType> type = IntType(typeCode);
  const std::optional<qint64> shown = WholeNumber(text, reason);
  if (!shown) return std::nullopt;
  if (!type || !(scale > 0)) {
    if (reason) *reason = Message("NotEditable", "This value cannot be edited here");
    return std::nullopt;
  }
  // Worked example: "1500" with scale 10 and code 18 (2 octets, 0..65535) gives raw 150, encoded
  // as the type code followed by octets 00 96.
  const double raw = std::round(double(*shown) / scale);
  const double lo = double(type->Lo), hi = double(type->Hi);
  if (!(raw >= lo && raw <= hi)) {
    // The reason gives the range in display units: the type's bounds times scale, rounded inward.
    if (reason) *reason = OutOfRange(qint64(std::ceil(lo * scale)), quint64(std::floor(hi * scale)));
    return std::nullopt;
  }
  // Negative values go through two's complement; the loop emits the low Size octets, high octet
  // first.
  const quint64 bits = quint64(qint64(raw));
  Bytes b{uint8_t(typeCode)};
  for (int i = type->Size - 1; i >= 0; --i) b.push_back(uint8_t((bits >> (8 * i)) & 0xFF));
  return Hex(b);
}

std::optional<QString> SecondsValue(const QString& text, QString* reason) {
  const std::optional<qint64> v = WholeNumber(text, reason);
  if (!v) return std::nullopt;
  // The allowed range is 0..4294967295; the item keeps the plain decimal text, not an encoding.
  if (*v < 0 || *v > qint64(std::numeric_limits<quint32>::max())) {
    if (reason) *reason = OutOfRange(0, std::numeric_limits<quint32>::max());
    return std::nullopt;
  }
  return QString::number(*v);
}

std::optional<TLimiterActions> ActionsOf(const QString& stored) {
  const PVuxData v = Decoded(stored);
  if (!v || v->typeN() != int(TDataType::structure) || v->Count() != 2) return std::nullopt;
  TLimiterActions out;
  TLimiterAction* actions[] = {&out.Over, &out.Under};
  for (int i = 0; i < 2; ++i) {
    const PVuxData a = v->GetList(i);
    if (!a || a->typeN() != int(TDataType::structure) || a->Count() != 2) return std::nullopt;
    const PVuxData ln = a->GetList(0);
    int64_t selector = 0;
    if (!ln || ln->typeN() != int(TDataType::octet_string) || !VuxNumber(a->GetList(1), selector) || selector < 0 ||
        selector > 65535)
      return std::nullopt;
    const std::optional<QString> text = LnText(ln->Val().toString());
    if (!text) return std::nullopt;
    // An all-zero script name means no script, and the selector is then reported as 0 whatever the
    // meter stored.
    actions[i]->ScriptLn = *text == QLatin1String("0.0.0.0.0.0") ? QString() : *text;
    actions[i]->Selector = actions[i]->ScriptLn.isEmpty() ? 0 : int(selector);
  }
  return out;
}

QString ActionsText(const TLimiterActions& a) {
  Bytes b{uint8_t(TDataType::structure), 2};
  for (const TLimiterAction* action : {&a.Over, &a.Under}) {
    const bool none = action->ScriptLn.isEmpty();
    b.insert(b.end(), {uint8_t(TDataType::structure), 2, 0x09, 6});
    const Bytes ln = none ? Bytes(6, 0) : LnOctets(action->ScriptLn);
    b.insert(b.end(), ln.begin(), ln.end());
    // The selector is masked to 16 bits so it always fills its two octets.
    const int selector = none ? 0 : action->Selector & 0xFFFF;
    b.insert(b.end(), {0x12, uint8_t(selector >> 8), uint8_t(selector & 0xFF)});
  }
  return Hex(b);
}

} // namespace qorv
