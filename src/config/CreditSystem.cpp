/*
 * Converts the credit system page's texts to values and back. Amounts are parsed as a sign, digits
 * and decimals into one 128-bit mantissa, moved by the account's currency scale, rounded and
 * range-checked. AmountParameter then encodes them as an A-XDR integer for a method. Bit lists
 * move between check marks and "1"/"0" texts, the credit reference list is decoded from its array
 * hex, and a method item is resolved from its element's own address or from its object's. The
 * functions share no state; each returns a value, or nullopt with nothing built.
 */
#include "config/CreditSystem.h"

#include <QRegularExpression>

#include "base/Bytes.h"
#include "description/Address.h"

namespace qorv {

namespace {

using Wide = __int128;

Wide Pow10(int n) {
  Wide p = 1;
  // The power is built by repeated multiplication, so it stays exact; no floating point is
  // involved.
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// num / den rounded to the nearest integer, halves away from zero (den > 0).
Wide RoundDiv(Wide num, Wide den) {
  // A remainder of at least half the divisor rounds away from zero. For -25 / 10: q = -2 and r =
  // -5; 2*5 >= 10, so the result is -3. For 24 / 10: 8 < 10, so the result stays 2.
  const Wide q = num / den, r = num % den;
  if (2 * (r < 0 ? -r : r) >= den) return q + (num < 0 ? -1 : 1);
  return q;
}

// A plain decimal text: optional sign, digits, optional point and digits. The mantissa and its decimals.
bool ParseDecimal(const QString& text, Wide& mantissa, int& decimals) {
  // Either side of the point may be empty, so ".5" and "5." parse. A text with no digits on either
  // side, such as "-" or ".", is refused after the match.
  static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
  const QString t = text.trimmed();
  // The length bound keeps the mantissa to at most 24 digits, which fits easily in 128 bits.
  if (t.isEmpty() || t.size() > kAmountTextMax) return false;
  const QRegularExpressionMatch m = re.match(t);
  if (!m.hasMatch()) return false;
  const QString whole = m.captured(2), frac = m.captured(3);
  if (whole.isEmpty() && frac.isEmpty()) return false;
  mantissa = 0;
  // Whole and fraction digits become one integer: "12.345" gives mantissa 12345 and decimals 3.
  for (QChar c : whole + frac) mantissa = mantissa * 10 + (c.unicode() - '0');
  if (m.captured(1) == QLatin1String("-")) mantissa = -mantissa;
  decimals = int(frac.size());
  return true;
}

QString RangeText(qint64 lo, qint64 hi) { return QString::number(lo) + QStringLiteral("..") + QString::number(hi); }

} // namespace

QString TAmountCodec::Shown(const QString& stored) const {
  bool ok = false;
  const qint64 v = stored.trimmed().toLongLong(&ok);
  // A text that is not an integer, or a scale outside -18..18, is shown unchanged.
  if (!ok || Scale < -18 || Scale > 18) return stored;
  // A scale of 0 or more appends zeros. Stored 12 with Scale 2 shows "1200"; zero shows as plain
  // "0".
  if (Scale >= 0) return v == 0 ? QStringLiteral("0") : QString::number(v) + QString(Scale, QLatin1Char('0'));
  const int d = -Scale;
  // Taking the magnitude as -(v+1)+1 in unsigned arithmetic keeps INT64_MIN from overflowing on
  // negation.
  const quint64 mag = v < 0 ? quint64(-(v + 1)) + 1 : quint64(v);
  QString digits = QString::number(mag);
  // The digits are left-padded until at least one stays before the point. Stored 5 with Scale -2
  // becomes "005", which gives "0.05".
  if (digits.size() <= d) digits = QString(d - digits.size() + 1, QLatin1Char('0')) + digits;
  const QString text = digits.left(digits.size() - d) + QLatin1Char('.') + digits.right(d);
  return v < 0 ? QLatin1Char('-') + text : text;
}

std::optional<qint64> TAmountCodec::Stored(const QString& text, qint64 lo, qint64 hi, QString* reason) const {
  Wide mantissa = 0;
  int decimals = 0;
  auto refuse = [&](const QString& why) -> std::optional<qint64> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (!ParseDecimal(text, mantissa, decimals)) return refuse(QStringLiteral("not a number"));
  if (Scale < -18 || Scale > 18) return refuse(QStringLiteral("the currency scale is out of range"));
  // stored = entered x 10^-Scale = mantissa x 10^(-Scale - decimals)
  const int exponent = -Scale - decimals;
  // Example with Scale -2 and text "12.345": the exponent is 2 - 3 = -1, and RoundDiv(12345, 10) =
  // 1235, shown as "12.35". With Scale 1 and text "50": the exponent is -1, giving stored 5.
  const Wide v = exponent >= 0 ? mantissa * Pow10(exponent) : RoundDiv(mantissa, Pow10(-exponent));
  // The range is checked in 128 bits before narrowing, so an entry beyond qint64 is refused rather
  // than wrapped. The reason given is the bounds as "lo..hi".
  if (v < lo || v > hi) return refuse(RangeText(lo, hi));
  return qint64(v);
}

bool IntegerRange(const QString& typeName, qint64& lo, qint64& hi) {
  // Case and dashes are normalised, so "Double-Long" matches the table's "double_long".
  const QString t = typeName.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
  struct Range {
    const char* name;
    qint64 lo, hi;
  };
  static const Range ranges[] = {{"integer", -128, 127},
                                 {"unsigned", 0, 255},
                                 {"long", -32768, 32767},
                                 {"long_unsigned", 0, 65535},
                                 {"double_long", INT32_MIN, INT32_MAX},
                                 {"double_long_unsigned", 0, UINT32_MAX},
                                 {"long64", INT64_MIN, INT64_MAX}};
  for (const Range& r : ranges)
    if (t == QLatin1String(r.name)) {
      lo = r.lo;
      hi = r.hi;
      return true;
    }
  return false;
}

std::optional<QString> AmountParameter(const QString& text, const TAmountCodec& codec, const QString& typeName,
                                       QString* reason) {
  // Only double-long (tag 0x05, 4 bytes) and integer (tag 0x0F, 1 byte) are encoded. The dash form
  // here becomes underscores again inside IntegerRange.
  const QString t = typeName.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  int tag = 0, width = 0;
  if (t == QLatin1String("double-long")) tag = 0x05, width = 4;
  else if (t == QLatin1String("integer")) tag = 0x0F, width = 1;
  else {
    if (reason) *reason = QStringLiteral("a parameter of type \"%1\" is not supported").arg(typeName.left(32));
    return std::nullopt;
  }
  qint64 lo = 0, hi = 0;
  IntegerRange(t, lo, hi);
  const std::optional<qint64> v = codec.Stored(text, lo, hi, reason);
  if (!v) return std::nullopt;
  Bytes b{uint8_t(tag)};
  // The value is written big-endian as two's complement after the tag. For example, -1 as a
  // double-long gives the bytes 05 FF FF FF FF.
  for (int i = width - 1; i >= 0; --i) b.push_back(uint8_t(quint64(*v) >> (8 * i)));
  return QString::fromStdString(ToHex(b));
}

QList<bool> BitsOf(const QString& text, int count) {
  QList<bool> out;
  // Positions beyond the text's end count as unchecked.
  for (int i = 0; i < count; ++i) out << (i < text.size() && text[i] == QLatin1Char('1'));
  return out;
}

QString BitsWith(const QString& read, const QList<bool>& checks, int padTo) {
  // Any character other than "1" becomes "0", so a read text "1x01" is kept as "1001". With checks
  // {false, true} it becomes "0101".
  QString out = read.left(kCreditStoredMax);
  for (QChar& c : out)
    if (c != QLatin1Char('1')) c = QLatin1Char('0');
  // Without a read text, the result is zeros up to the longer of padTo and the check count. For
  // example, checks {1,0,1} with padTo 8 give "10100000".
  if (out.isEmpty()) out = QString(std::max<qsizetype>(padTo, checks.size()), QLatin1Char('0'));
  if (out.size() < checks.size()) out += QString(checks.size() - out.size(), QLatin1Char('0'));
  for (int i = 0; i < checks.size(); ++i) out[i] = checks[i] ? QLatin1Char('1') : QLatin1Char('0');
  return out;
}

std::optional<QStringList> ReferenceListOf(const QString& hex) {
  if (hex.size() > kCreditStoredMax) return std::nullopt;
  Bytes b;
  if (!TryParseHex(hex.toStdString(), b)) return std::nullopt;
  if (b.empty()) return QStringList{};
  // The first byte must be the array tag 0x01, and the count must fit in one length byte (at most
  // 0x7F). Empty hex means an empty list.
  if (b.size() < 2 || b[0] != 0x01 || b[1] > 0x7F) return std::nullopt;
  const size_t count = b[1];
  QStringList out;
  size_t at = 2;
  for (size_t i = 0; i < count; ++i) {
    // Each entry must be an octet-string (0x09) of length 6, taking 8 bytes in all. The 6 value
    // bytes become the 12 hex digits of one name.
    if (at + 8 > b.size() || b[at] != 0x09 || b[at + 1] != 6) return std::nullopt;
    out << QString::fromStdString(ToHex(Bytes(b.begin() + long(at) + 2, b.begin() + long(at) + 8)));
    at += 8;
  }
  // Trailing bytes after the counted entries make the whole text refused.
  if (at != b.size()) return std::nullopt;
  return out;
}

std::optional<TItemMethod> ItemMethodOf(const QDomElement& method) {
  if (method.isNull()) return std::nullopt;
  try {
    const QString own = method.attribute(QStringLiteral("OBIS"));
    if (!own.isEmpty()) {
      const TItemAddress a = ParseCommaAddress(own);
      // A method element's own address must name an action with a nonzero class.
      if (!a.IsAction() || a.Class_id == 0) return std::nullopt;
      return TItemMethod{a.Class_id, QString::fromStdString(a.ToString()), int(a.Method_id)};
    }
    bool ok = false;
    const int m = method.attribute(QStringLiteral("M")).toInt(&ok);
    // Without its own address, the element's "M" number must be nonzero and within -128..255. The
    // address then comes from the parent object element.
    if (!ok || m == 0 || m < -128 || m > 255) return std::nullopt;
    const QDomElement object = method.parentNode().toElement();
    if (object.isNull() || !object.hasAttribute(QStringLiteral("OBIS"))) return std::nullopt;
    TItemAddress a;
    // A "Cl" attribute means the object's OBIS is in the library's dash notation; otherwise it is
    // read as comma notation.
    if (object.hasAttribute(QStringLiteral("Cl"))) {
      a = ElementAddress(object);
    } else {
      a = ParseCommaAddress(object.attribute(QStringLiteral("OBIS")));
    }
    if (a.Class_id == 0) return std::nullopt;
    return TItemMethod{a.Class_id, QString::fromStdString(a.ToString()), m};
  } catch (...) {
    return std::nullopt;
  }
}

bool MethodGranted(const QDomElement& method) {
  // Only an access text of exactly "1" (after trimming) grants the method.
  return !method.isNull() && method.attribute(QStringLiteral("access")).trimmed() == QLatin1String("1");
}

} // namespace qorv
