#include "cosem/Vux.h"

#include <QDomDocument>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/Text8.h"

namespace qorv {

namespace {

[[noreturn]] void ShortData() { throw TLocalException("DataParserError", {}, TExceptions::eGetPosition); }
[[noreturn]] void Unsupported(int tag) {
  throw TLocalException("DataError", std::to_string(tag), TExceptions::eDataUnsupported);
}
[[noreturn]] void TooDeep() { throw TLocalException("DataError", std::to_string(kMaxDepth), TExceptions::eMaxSize); }

int Remaining(const IData& d) { return d.getSize() - d.getPosition(); }

int FixedHexSize(int tag) {
  switch (tag) {
  case 25: return 12;
  case 26: return 5;
  case 27: return 4;
  default: return -1;
  }
}

int NumberSize(TVarKind k) {
  switch (k) {
  case TVarKind::vkBool:
  case TVarKind::vkInt8:
  case TVarKind::vkUInt8: return 1;
  case TVarKind::vkInt16:
  case TVarKind::vkUInt16: return 2;
  case TVarKind::vkInt32:
  case TVarKind::vkUInt32:
  case TVarKind::vkFloat32: return 4;
  case TVarKind::vkInt64:
  case TVarKind::vkUInt64:
  case TVarKind::vkFloat64: return 8;
  default: return 0;
  }
}

bool IsSigned(TVarKind k) {
  return k == TVarKind::vkInt8 || k == TVarKind::vkInt16 || k == TVarKind::vkInt32 || k == TVarKind::vkInt64;
}
bool IsUnsigned(TVarKind k) {
  return k == TVarKind::vkUInt8 || k == TVarKind::vkUInt16 || k == TVarKind::vkUInt32 || k == TVarKind::vkUInt64;
}
bool IsFloat(TVarKind k) { return k == TVarKind::vkFloat32 || k == TVarKind::vkFloat64; }

float BitsToFloat(uint64_t u) {
  uint32_t b = uint32_t(u);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
double BitsToDouble(uint64_t u) {
  double f;
  std::memcpy(&f, &u, 8);
  return f;
}

// Shortest text that reads back to the same number, independent of the locale.
template <typename F>
QString FloatText(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, r.ptr - buf);
}

bool ParseDouble(QString s, double& out) {
  s = s.trimmed();
  s.replace(QChar(','), QChar('.'));
  QByteArray a = s.toLatin1();
  const char* b = a.constData();
  const char* e = b + a.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

template <typename T>
bool ParseInt(const QString& text, T& out) {
  QByteArray a = text.trimmed().toLatin1();
  const char* b = a.constData();
  const char* e = b + a.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  auto r = std::from_chars(b, e, out, 10);
  return r.ec == std::errc() && r.ptr == e;
}

int64_t SignedMin(TVarKind k) {
  switch (k) {
  case TVarKind::vkInt8: return INT8_MIN;
  case TVarKind::vkInt16: return INT16_MIN;
  case TVarKind::vkInt32: return INT32_MIN;
  default: return INT64_MIN;
  }
}
int64_t SignedMax(TVarKind k) {
  switch (k) {
  case TVarKind::vkInt8: return INT8_MAX;
  case TVarKind::vkInt16: return INT16_MAX;
  case TVarKind::vkInt32: return INT32_MAX;
  default: return INT64_MAX;
  }
}
uint64_t UnsignedMax(TVarKind k) {
  switch (k) {
  case TVarKind::vkUInt8: return UINT8_MAX;
  case TVarKind::vkUInt16: return UINT16_MAX;
  case TVarKind::vkUInt32: return UINT32_MAX;
  default: return UINT64_MAX;
  }
}

QDomDocument OwnerOf(QDomNode& parent) {
  return parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
}

} // namespace

void WriteAxdrLength(IData& d, uint32_t n) {
  if (n < 0x80) {
    d.setByte(uint8_t(n));
    return;
  }
  int bytes = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
  d.setByte(uint8_t(0x80 + bytes));
  for (int i = bytes - 1; i >= 0; --i) d.setByte(uint8_t(n >> (8 * i)));
}

uint32_t ReadAxdrLength(IData& d) {
  uint8_t b = d.getByte();
  if (b < 0x80) return b;
  int n = b & 0x7F;
  if (n == 0 || n > 4) ShortData();
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | d.getByte();
  if (v > uint64_t(std::numeric_limits<int32_t>::max())) ShortData();
  return uint32_t(v);
}

Bytes IVuxData::Encode() const {
  TData d;
  d.setByte(uint8_t(typeN()));
  setData(d);
  return d.ToBytes();
}

QDomDocument IVuxData::ToXmlDocument() const {
  QDomDocument doc;
  doc.createElement(QStringLiteral("x")); // gives the document its storage; a null document takes no child
  ToXml(doc);
  return doc;
}

QByteArray IVuxData::ToXmlText() const { return xml::Write(ToXmlDocument()); }

void IVuxData::FromXmlText(const QByteArray& xml) {
  QDomDocument doc = xml::ParseOrThrow(xml);
  FromXml(doc.documentElement());
}

TVarKind KindOfTag(int tag) {
  switch (tag) {
  case 0: return TVarKind::vkNull;
  case 3: return TVarKind::vkBool;
  case 4: return TVarKind::vkBits;
  case 5: return TVarKind::vkInt32;
  case 6: return TVarKind::vkUInt32;
  case 9: return TVarKind::vkHex;
  case 10:
  case 12: return TVarKind::vkText;
  case 15: return TVarKind::vkInt8;
  case 16: return TVarKind::vkInt16;
  case 17: return TVarKind::vkUInt8;
  case 18: return TVarKind::vkUInt16;
  case 20: return TVarKind::vkInt64;
  case 21: return TVarKind::vkUInt64;
  case 22: return TVarKind::vkUInt8;
  case 23: return TVarKind::vkFloat32;
  case 24: return TVarKind::vkFloat64;
  case 25:
  case 26:
  case 27: return TVarKind::vkHex;
  default: Unsupported(tag);
  }
}

bool IntegerRangeOfTag(int tag, int64_t& lo, uint64_t& hi) {
  if (!IsSupportedDataType(tag)) return false;
  const TVarKind k = KindOfTag(tag);
  if (IsSigned(k)) {
    lo = SignedMin(k);
    hi = uint64_t(SignedMax(k));
    return true;
  }
  if (IsUnsigned(k)) {
    lo = 0;
    hi = UnsignedMax(k);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------- scalars

TVuxSimple::TVuxSimple(int typeN, TVarKind kind) : FtypeN(typeN), FSize(NumberSize(kind)), FVarType(kind) {
  if (typeN < 0 || typeN > 255) qorv::Unsupported(typeN);
}

void TVuxSimple::Unsupported() const { qorv::Unsupported(FtypeN); }

void TVuxSimple::Clear() {
  FNum.u = 0;
  FOctets.clear();
  if (FVarType == TVarKind::vkText || FVarType == TVarKind::vkHex || FVarType == TVarKind::vkBits) FSize = 0;
}

int TVuxSimple::getData(IData& data, int) {
  int start = data.getPosition();
  switch (FVarType) {
  case TVarKind::vkNull: break;
  case TVarKind::vkText:
  case TVarKind::vkHex: {
    int n = FixedHexSize(FtypeN);
    if (n < 0) n = int(ReadAxdrLength(data));
    if (n > Remaining(data)) ShortData();
    FOctets.assign(reinterpret_cast<const char*>(data.getData() + data.getPosition()), size_t(n));
    data.setPosition(data.getPosition() + n);
    FSize = n;
    break;
  }
  case TVarKind::vkBits: {
    uint32_t bits = ReadAxdrLength(data);
    int bytes = int((uint64_t(bits) + 7) / 8);
    if (bytes > Remaining(data)) ShortData();
    const uint8_t* p = data.getData() + data.getPosition();
    std::string s(bits, '0');
    for (uint32_t i = 0; i < bits; ++i)
      if (p[i / 8] & (0x80 >> (i % 8))) s[i] = '1';
    data.setPosition(data.getPosition() + bytes);
    FOctets = std::move(s);
    FSize = int(bits);
    break;
  }
  default: {
    int n = FSize;
    if (n > Remaining(data)) ShortData();
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | data.getByte();
    switch (FVarType) {
    case TVarKind::vkBool: FNum.u = 0; FNum.b = v != 0; break;
    case TVarKind::vkInt8: FNum.i = int8_t(v); break;
    case TVarKind::vkInt16: FNum.i = int16_t(v); break;
    case TVarKind::vkInt32: FNum.i = int32_t(v); break;
    case TVarKind::vkInt64: FNum.i = int64_t(v); break;
    default: FNum.u = v;  // unsigned kinds; floats keep their bit pattern
    }
  }
  }
  return data.getPosition() - start;
}

int TVuxSimple::setData(IData& data) const {
  int start = data.getPosition();
  switch (FVarType) {
  case TVarKind::vkNull: break;
  case TVarKind::vkText:
  case TVarKind::vkHex: {
    int fixed = FixedHexSize(FtypeN);
    if (fixed >= 0) {
      if (int(FOctets.size()) != fixed) Unsupported();
    } else {
      WriteAxdrLength(data, uint32_t(FOctets.size()));
    }
    data.setData(FOctets.data(), int(FOctets.size()));
    break;
  }
  case TVarKind::vkBits: {
    WriteAxdrLength(data, uint32_t(FOctets.size()));
    uint8_t cur = 0;
    for (size_t i = 0; i < FOctets.size(); ++i) {
      if (FOctets[i] == '1') cur |= uint8_t(0x80 >> (i % 8));
      if (i % 8 == 7) {
        data.setByte(cur);
        cur = 0;
      }
    }
    if (FOctets.size() % 8) data.setByte(cur);
    break;
  }
  case TVarKind::vkBool: data.setByte(FNum.b ? 1 : 0); break;
  default: {
    uint64_t v = FNum.u;
    for (int i = FSize - 1; i >= 0; --i) data.setByte(uint8_t(v >> (8 * i)));
  }
  }
  return data.getPosition() - start;
}

int64_t TVuxSimple::AsInt64() const {
  if (IsSigned(FVarType)) return FNum.i;
  if (IsUnsigned(FVarType)) return int64_t(FNum.u);
  if (FVarType == TVarKind::vkBool) return FNum.b ? 1 : 0;
  if (IsFloat(FVarType)) {
    double d = AsDouble();
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
    return int64_t(d);
  }
  return 0;
}

uint64_t TVuxSimple::AsUInt64() const {
  if (IsUnsigned(FVarType)) return FNum.u;
  if (IsFloat(FVarType)) {
    double d = AsDouble();
    if (!(d >= 0 && d < 1.8446744073709552e19)) return 0;
    return uint64_t(d);
  }
  return uint64_t(AsInt64());
}

double AsDoubleOf(TVarKind k, uint64_t u) {
  return k == TVarKind::vkFloat32 ? double(BitsToFloat(u)) : BitsToDouble(u);
}

double TVuxSimple::AsDouble() const {
  if (IsFloat(FVarType)) return AsDoubleOf(FVarType, FNum.u);
  if (IsUnsigned(FVarType)) return double(FNum.u);
  return double(AsInt64());
}

bool TVuxSimple::AsBool() const {
  if (FVarType == TVarKind::vkBool) return FNum.b;
  if (IsFloat(FVarType)) return AsDouble() != 0;
  return FNum.u != 0;
}

QVariant TVuxSimple::Val() const {
  switch (FVarType) {
  case TVarKind::vkNull: return {};
  case TVarKind::vkBool: return FNum.b ? QStringLiteral("True") : QStringLiteral("False");
  case TVarKind::vkText: return FromWin1251(FOctets);
  case TVarKind::vkHex: return QString::fromStdString(qorv::ToHex(reinterpret_cast<const uint8_t*>(FOctets.data()), FOctets.size()));
  case TVarKind::vkBits: return QString::fromLatin1(FOctets.data(), qsizetype(FOctets.size()));
  case TVarKind::vkFloat32: return FloatText(BitsToFloat(FNum.u));
  case TVarKind::vkFloat64: return FloatText(BitsToDouble(FNum.u));
  default:
    if (IsSigned(FVarType)) return QString::number(FNum.i);
    return QString::number(FNum.u);
  }
}

void TVuxSimple::SetOctets(std::string_view octets) {
  int fixed = FixedHexSize(FtypeN);
  if (FVarType == TVarKind::vkBits) {
    if (octets.find_first_not_of("01") != std::string_view::npos) Unsupported();
  } else if (FVarType != TVarKind::vkText && FVarType != TVarKind::vkHex) {
    Unsupported();
  }
  if (fixed >= 0 && int(octets.size()) != fixed) Unsupported();
  if (octets.size() > size_t(TData::kMaxSize)) Unsupported();
  FOctets.assign(octets);
  FSize = int(FOctets.size());
}

void TVuxSimple::SetText(const QString& s) {
  switch (FVarType) {
  case TVarKind::vkText: {
    auto o = ToWin1251(s);
    if (!o) Unsupported();
    SetOctets(*o);
    break;
  }
  case TVarKind::vkHex: {
    QString t = s;
    t.remove(QChar('|'));
    Bytes b;
    if (!TryParseHex(t.toStdString(), b)) Unsupported();
    SetOctets(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    break;
  }
  case TVarKind::vkBits: SetOctets(s.toStdString()); break;
  default: Unsupported();
  }
}

void TVuxSimple::SetVal(const QVariant& v) {
  if (FVarType == TVarKind::vkNull) return;
  const int type = v.typeId();
  const bool isText = type == QMetaType::QString || type == QMetaType::QByteArray || !v.isValid();
  if (FVarType == TVarKind::vkText && type == QMetaType::QByteArray) {
    QByteArray a = v.toByteArray();
    SetOctets(std::string_view(a.constData(), size_t(a.size())));
    return;
  }
  if (FVarType == TVarKind::vkText || FVarType == TVarKind::vkHex || FVarType == TVarKind::vkBits) {
    SetText(v.toString());
    return;
  }
  const QString text = v.toString();
  if (FVarType == TVarKind::vkBool) {
    if (type == QMetaType::Bool) {
      FNum.u = 0;
      FNum.b = v.toBool();
      return;
    }
    double d;
    bool b;
    if (text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) b = true;
    else if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) b = false;
    else if (ParseDouble(text, d)) b = d != 0;
    else Unsupported();
    FNum.u = 0;
    FNum.b = b;
    return;
  }
  if (IsFloat(FVarType)) {
    double d;
    if (isText) {
      if (!ParseDouble(text, d)) Unsupported();
    } else {
      bool ok = false;
      d = v.toDouble(&ok);
      if (!ok) Unsupported();
    }
    if (FVarType == TVarKind::vkFloat32) {
      // The shortest text of the largest float reads back a little above it as a double; what rounds to a
      // finite float is below the largest float plus half its last step.
      constexpr double kFloatLimit = double(std::numeric_limits<float>::max()) + 0x1p103;
      if (std::isfinite(d) && std::fabs(d) >= kFloatLimit) Unsupported();
      float f = float(d);
      uint32_t b;
      std::memcpy(&b, &f, 4);
      FNum.u = b;
    } else {
      std::memcpy(&FNum.u, &d, 8);
    }
    return;
  }
  // Integers: exact parse first; a float text or number is accepted when it is whole.
  if (IsSigned(FVarType)) {
    int64_t i = 0;
    bool ok = false;
    if (type == QMetaType::Double || type == QMetaType::Float || isText) {
      if (isText && ParseInt(text, i)) ok = true;
      double d;
      if (!ok && (isText ? ParseDouble(text, d) : (d = v.toDouble(), true)) && std::trunc(d) == d &&
          d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
        i = int64_t(d);
        ok = true;
      }
    } else if (type == QMetaType::ULongLong || type == QMetaType::UInt || type == QMetaType::ULong) {
      uint64_t u = v.toULongLong(&ok);
      ok = ok && u <= uint64_t(INT64_MAX);
      i = int64_t(u);
    } else if (type == QMetaType::Bool) {
      i = v.toBool();
      ok = true;
    } else {
      i = v.toLongLong(&ok);
    }
    if (!ok || i < SignedMin(FVarType) || i > SignedMax(FVarType)) Unsupported();
    FNum.i = i;
    return;
  }
  uint64_t u = 0;
  bool ok = false;
  if (type == QMetaType::Double || type == QMetaType::Float || isText) {
    if (isText && ParseInt(text, u)) ok = true;
    double d;
    if (!ok && (isText ? ParseDouble(text, d) : (d = v.toDouble(), true)) && std::trunc(d) == d && d >= 0 &&
        d < 1.8446744073709552e19) {
      u = uint64_t(d);
      ok = true;
    }
  } else if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Long) {
    int64_t i = v.toLongLong(&ok);
    ok = ok && i >= 0;
    u = uint64_t(i);
  } else if (type == QMetaType::Bool) {
    u = v.toBool();
    ok = true;
  } else {
    u = v.toULongLong(&ok);
  }
  if (!ok || u > UnsignedMax(FVarType)) Unsupported();
  FNum.u = u;
}

std::string TVuxSimple::ToHex() const { return qorv::ToHex(Encode()); }

size_t TVuxSimple::ToRecord(std::span<uint8_t> r) const {
  if (FVarType != TVarKind::vkHex) return 0;
  size_t n = std::min(r.size(), FOctets.size());
  std::memcpy(r.data(), FOctets.data(), n);
  return n;
}

bool TVuxSimple::Equals(const IVuxData& other) const {
  auto* o = dynamic_cast<const TVuxSimple*>(&other);
  if (!o || o->FtypeN != FtypeN || o->FVarType != FVarType || o->FSize != FSize) return false;
  if (FVarType == TVarKind::vkBool) return FNum.b == o->FNum.b;
  return FNum.u == o->FNum.u && FOctets == o->FOctets;
}

// ------------------------------------------------------------------------------------------------ lists

TVuxComplex::TVuxComplex(int typeN) : FtypeN(typeN) {
  if (typeN != 1 && typeN != 2) qorv::Unsupported(typeN);
}

PVuxData TVuxComplex::GetList(int index) const {
  if (index < 0 || index >= int(FList.size())) return nullptr;
  return FList[size_t(index)];
}

void TVuxComplex::Del(int i) {
  if (i >= 0 && i < int(FList.size())) FList.erase(FList.begin() + i);
}

int TVuxComplex::getData(IData& data, int depth) {
  if (depth >= kMaxDepth) TooDeep();
  int start = data.getPosition();
  uint32_t count = ReadAxdrLength(data);
  // Every element needs at least its tag byte: a count beyond the data is refused before any work.
  if (count > uint32_t(Remaining(data))) ShortData();
  std::vector<PVuxData> list;
  for (uint32_t i = 0; i < count; ++i) {
    int tag = data.getByte();
    PVuxData e = NewElement(tag);
    e->getData(data, depth + 1);
    list.push_back(std::move(e));
  }
  FList = std::move(list);
  return data.getPosition() - start;
}

int TVuxComplex::setData(IData& data) const {
  int start = data.getPosition();
  WriteAxdrLength(data, uint32_t(FList.size()));
  for (const PVuxData& e : FList) {
    if (!e) {
      data.setByte(0);
      continue;
    }
    data.setByte(uint8_t(e->typeN()));
    e->setData(data);
  }
  return data.getPosition() - start;
}

QVariant TVuxComplex::Val() const { return QString::fromStdString(qorv::ToHex(Encode())); }

void TVuxComplex::SetVal(const QVariant& v) {
  QString s = v.toString();
  s.remove(QChar('|'));
  if (s.trimmed().isEmpty()) return;
  Bytes b;
  if (!TryParseHex(s.toStdString(), b) || b.empty() || (b[0] != 1 && b[0] != 2)) qorv::Unsupported(FtypeN);
  PVuxData d = TDlmsComplex::DecodeExact(b);
  auto* c = dynamic_cast<TVuxComplex*>(d.get());
  FtypeN = c->FtypeN;
  FList = std::move(c->FList);
}

bool TVuxComplex::Equals(const IVuxData& other) const {
  auto* o = dynamic_cast<const TVuxComplex*>(&other);
  if (!o || o->FtypeN != FtypeN || o->FList.size() != FList.size()) return false;
  for (size_t i = 0; i < FList.size(); ++i)
    if (!SameValue(FList[i], o->FList[i])) return false;
  return true;
}

bool SameValue(const PVuxData& a, const PVuxData& b) {
  auto isNull = [](const PVuxData& p) { return !p || p->typeN() == 0; };
  if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
  return a->Equals(*b);
}

// ------------------------------------------------------------------------------------------ XML forms

QDomElement TDlmsSimple::ToXml(QDomNode& parent) const {
  QDomDocument doc = OwnerOf(parent);
  QDomElement e = doc.createElement(QString::fromStdString(DataTypeToName(FtypeN)));
  if (FVarType != TVarKind::vkNull) {
    QString text = Val().toString();
    if (FVarType == TVarKind::vkText) {
      // Octets that XML text cannot carry (NUL padding, control bytes, the unmapped 0x98) are kept exactly
      // in "Hex"; "Value" keeps the readable rest.
      bool exact = true;
      QString clean;
      clean.reserve(text.size());
      for (QChar c : text) {
        if (!xml::IsXmlChar(c.unicode()) || c.unicode() == 0xFFFD) exact = false;
        else clean += c;
      }
      if (!exact) {
        text = clean;
        e.setAttribute(QStringLiteral("Hex"),
                       QString::fromStdString(qorv::ToHex(reinterpret_cast<const uint8_t*>(FOctets.data()), FOctets.size())));
      }
    }
    e.setAttribute(QStringLiteral("Value"), text);
  }
  parent.appendChild(e);
  return e;
}

void TDlmsSimple::FromXml(const QDomElement& node, int) {
  if (FVarType == TVarKind::vkText && node.hasAttribute(QStringLiteral("Hex"))) {
    Bytes b;
    if (!TryParseHex(node.attribute(QStringLiteral("Hex")).toStdString(), b)) Unsupported();
    SetOctets(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    return;
  }
  if (node.hasAttribute(QStringLiteral("Value"))) SetVal(node.attribute(QStringLiteral("Value")));
}

QDomElement TDlmsComplex::ToXml(QDomNode& parent) const {
  QDomDocument doc = OwnerOf(parent);
  QDomElement e = doc.createElement(QString::fromStdString(DataTypeToName(FtypeN)));
  e.setAttribute(QStringLiteral("Qty"), int(FList.size()));
  for (const PVuxData& item : FList) {
    if (item) item->ToXml(e);
    else e.appendChild(doc.createElement(QStringLiteral("null-data")));
  }
  parent.appendChild(e);
  return e;
}

void TDlmsComplex::FromXml(const QDomElement& node, int depth) {
  if (depth >= kMaxDepth) TooDeep();
  std::vector<PVuxData> list;
  for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    PVuxData v = NewVuxDataStat(DataTypeFromName(c.tagName()));
    v->FromXml(c, depth + 1);
    list.push_back(std::move(v));
  }
  int tag = DataTypeFromName(node.tagName());
  if (tag == 1 || tag == 2) FtypeN = tag;
  FList = std::move(list);
}

PVuxData TDlmsComplex::clone() const {
  auto c = std::make_shared<TDlmsComplex>(FtypeN);
  c->FList.reserve(FList.size());
  for (const PVuxData& e : FList) c->FList.push_back(e ? e->clone() : nullptr);
  return c;
}

// ------------------------------------------------------------------------------------------- factory

PVuxData TDlmsComplex::NewVuxDataStat(int typeN) {
  if (typeN == 1 || typeN == 2) return std::make_shared<TDlmsComplex>(typeN);
  return std::make_shared<TDlmsSimple>(typeN, KindOfTag(typeN));
}

PVuxData TDlmsComplex::NewVuxDataStat(int typeN, const QVariant& val) {
  PVuxData d = NewVuxDataStat(typeN);
  d->SetVal(val);
  return d;
}

PVuxData TDlmsComplex::NewVuxDataStat(const QString& hex) { return NewVuxDataFromHex(hex); }

PVuxData TDlmsComplex::NewVuxDataFromHex(const QString& hex) {
  QString s = hex;
  s.remove(QChar('|'));
  if (s.trimmed().isEmpty()) return nullptr;
  Bytes b;
  if (!TryParseHex(s.toStdString(), b)) qorv::Unsupported(-1);
  return DecodeExact(b);
}

PVuxData TDlmsComplex::TryDecodeHex(const QString& text, int maxChars) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > maxChars) return nullptr;
  Bytes b;
  if (!TryParseHex(t.toStdString(), b) || b.empty()) return nullptr;
  try {
    return DecodeExact(b);
  } catch (const std::exception&) {
    return nullptr;
  }
}

PVuxData TDlmsComplex::Decode(IData& data, int depth) {
  int tag = data.getByte();
  PVuxData d = NewVuxDataStat(tag);
  d->getData(data, depth);
  return d;
}

PVuxData TDlmsComplex::DecodeExact(const Bytes& bytes) {
  TData d(bytes);
  d.setPosition(0);
  PVuxData v = Decode(d);
  if (d.getPosition() != d.getSize()) ShortData();
  return v;
}

PVuxData MakeValue(TDataType t, const QVariant& val) {
  PVuxData d = TDlmsComplex::NewVuxDataStat(int(t));
  if (val.isValid()) d->SetVal(val);
  return d;
}

PVuxData MakeList(TDataType t, std::vector<PVuxData> items) {
  auto d = std::make_shared<TDlmsComplex>(int(t));
  for (auto& i : items) d->Add(std::move(i));
  return d;
}

} // namespace qorv
