#include "cosem/StructAccess.h"

#include "base/Errors.h"

namespace qorv::cosem {

namespace {

[[noreturn]] void WrongType(const PVuxData& v) {
  int tag = v ? v->typeN() : 0;
  throw TLocalException("DataError", std::to_string(tag), TExceptions::eDataUnsupported);
}

const TVuxSimple& Scalar(const PVuxData& v) {
  auto* s = dynamic_cast<const TVuxSimple*>(v.get());
  if (!s) WrongType(v);
  return *s;
}

bool IsIntegerTag(int t) {
  return t == 3 || t == 5 || t == 6 || (t >= 15 && t <= 18) || (t >= 20 && t <= 22);
}

} // namespace

const IVuxData& ListOf(const PVuxData& v, int tag) {
  if (!v || v->typeN() != tag) WrongType(v);
  return *v;
}

PVuxData Field(const PVuxData& s, int i, int count) {
  const IVuxData& list = ListOf(s, int(TDataType::structure));
  if (list.Count() < count || i >= list.Count() || i < 0)
    throw TLocalException("DataError", std::to_string(list.Count()), TExceptions::eGetPosition);
  return list.GetList(i);
}

int64_t IntOf(const PVuxData& v) {
  if (!v || !IsIntegerTag(v->typeN())) WrongType(v);
  return Scalar(v).AsInt64();
}

uint64_t UIntOf(const PVuxData& v) {
  if (!v || !IsIntegerTag(v->typeN())) WrongType(v);
  return Scalar(v).AsUInt64();
}

Bytes OctetsOf(const PVuxData& v) {
  if (!v || (v->typeN() != int(TDataType::octet_string) && v->typeN() != int(TDataType::visible_string)))
    WrongType(v);
  const std::string& o = Scalar(v).Octets();
  return Bytes(o.begin(), o.end());
}

TObis ObisOf(const PVuxData& v) {
  Bytes b = OctetsOf(v);
  if (b.size() != 6) throw TLocalException("DataError", std::to_string(b.size()), TExceptions::eLocal_nameSizeError);
  return TObis::FromBytes(b.data(), b.size());
}

std::shared_ptr<TClock> ClockOf(const PVuxData& v) {
  if (!v) throw TLocalException("DataError", "0", TExceptions::eClockDateTypeError);
  return std::make_shared<TClock>(*v);
}

PVuxData Octets(const Bytes& b) { return MakeValue(TDataType::octet_string, QString::fromStdString(ToHex(b))); }

PVuxData ObisValue(const TObis& ln) { return Octets(ln.getBytes()); }

PVuxData Number(TDataType t, int64_t v) { return MakeValue(t, QVariant::fromValue<qlonglong>(v)); }

PVuxData UNumber(TDataType t, uint64_t v) { return MakeValue(t, QVariant::fromValue<qulonglong>(v)); }

PVuxData ClockValue(const std::shared_ptr<IClock>& c, const char* what) {
  if (!c) throw TLocalException("DataError", what, TExceptions::eClockSizeError);
  return c->Data();
}

QString NameFromOctets(const Bytes& b) {
  if (b.empty()) return {};
  if (b.size() > 8) throw TLocalException("DataError", std::to_string(b.size()), TExceptions::eDataUnsupported);
  uint64_t n = 0;
  for (uint8_t x : b) n = n << 8 | x;
  return QString::number(qulonglong(n));
}

Bytes NameToOctets(const QString& name) {
  if (name.isEmpty()) return {};
  bool ok = false;
  qulonglong n = name.toULongLong(&ok, 10);
  if (!ok) throw TLocalException("DataError", name.toStdString(), TExceptions::eDataUnsupported);
  Bytes out;
  do {
    out.insert(out.begin(), uint8_t(n & 0xFF));
    n >>= 8;
  } while (n);
  return out;
}

} // namespace qorv::cosem

namespace qorv {

PVuxData TCosemObject::ValueOf(int attr) const {
  auto it = FAttributes.find(attr);
  if (it == FAttributes.end()) return nullptr;
  return it->second->Data ? it->second->Data : it->second->DefData;
}

int64_t TCosemObject::IntValue(int attr, int64_t def) const {
  PVuxData v = ValueOf(attr);
  return v ? cosem::IntOf(v) : def;
}

int TCosemObject::Invoke(int method, PVuxData parameter) {
  GetMethods(method)->Data = std::move(parameter);
  return action(false, method);
}

} // namespace qorv
