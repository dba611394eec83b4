/*
 * Base COSEM object: attribute and method records live in index-keyed maps and are read and
 * written through the device's get and set requests. The device answers through the IDlmsTarget
 * callbacks. DlmsSetRaw decodes a value read, DlmsNewValue encodes the pending value, DlmsWritten
 * promotes it to Data, and the error callbacks store failures. FOp and FOpAttr record the current
 * operation, so an error is filed as a get or a set error. The records also go to and from an XML
 * form, and a factory creates objects by class id.
 */
#include "cosem/DlmsObject.h"

#include <QDomDocument>
#include <mutex>

#include "base/Xml.h"
#include "cosem/Classes.h"
#include "cosem/DataTypes.h"
#include "cosem/Text8.h"

namespace qorv {

// Codes 3 and 6 allow both read and write, 4 allows read only, and 5 allows write only.
bool IsReadable(int access) { return access == 1 || access == 3 || access == 4 || access == 6; }
bool IsWritable(int access) { return access == 2 || access == 3 || access == 5 || access == 6; }
// Any nonzero method access counts as invocable.
bool IsInvocable(int access) { return access != 0; }

// ------------------------------------------------------------------------------------------ TAttribute

QVariant TAttribute::Value() const {
  // The last value read comes before the default, and a null QVariant is returned when there is
  // neither.
  if (Data) return Data->Val();
  if (DefData) return DefData->Val();
  return {};
}

PVuxData TAttribute::NewDataValue() const {
  // Raw bytes are decoded only on demand and an empty byte string counts as no value. A decode
  // failure propagates to the caller.
  if (auto* v = std::get_if<PVuxData>(&NewData)) return *v;
  if (auto* b = std::get_if<Bytes>(&NewData)) return b->empty() ? nullptr : TDlmsComplex::DecodeExact(*b);
  return nullptr;
}

QVariant TAttribute::NewValue() const {
  // A null value pointer falls through to Value(). Raw bytes are shown as hex text without being
  // decoded.
  if (auto* v = std::get_if<PVuxData>(&NewData); v && *v) return (*v)->Val();
  if (auto* b = std::get_if<Bytes>(&NewData)) return QString::fromStdString(ToHex(*b));
  return Value();
}

void TAttribute::SetNewValue(const QVariant& value) {
  // The new value takes its type from the value read, else from the default. With neither, it
  // raises eUnknownDataType before NewData is touched.
  const PVuxData& model = Data ? Data : DefData;
  if (!model) throw TLocalException("DataError", "0", TExceptions::eUnknownDataType, {"0"});
  NewData = TDlmsComplex::NewVuxDataStat(model->typeN(), value);
}

// ----------------------------------------------------------------------------------------- TDlmsObject

TDlmsObject::TDlmsObject(TDevice* device, const std::string& ln, int classId)
    : TDevObject(device, ln), FObis(TObis::Create(ln)), FClassID(classId) {
  // Being static, attribute 1 is skipped by full reads and writes once it holds a value.
  RegisterAttributeName("logical_name", 1);
  GetAttributes(1)->IsStatic = true;
}

void TDlmsObject::RegisterAttributeName(const std::string& name, int index) {
  // Registering a name again moves it to the new index rather than adding a second entry.
  for (auto& [n, i] : FAttributeNames)
    if (n == name) {
      i = index;
      return;
    }
  FAttributeNames.emplace_back(name, index);
}

int TDlmsObject::AttributeIndex(const std::string& name) const {
  for (const auto& [n, i] : FAttributeNames)
    if (n == name) return i;
  return -1;
}

PAttribute TDlmsObject::GetAttributes(int index) {
  // operator[] creates an empty record on first use. Asking for any index adds it to
  // AttributeList, and so to later reads, writes and the XML form.
  auto& p = FAttributes[index];
  if (!p) p = std::make_unique<TAttribute>();
  return p.get();
}

PAttribute TDlmsObject::GetMethods(int index) {
  auto& p = FMethods[index];
  if (!p) p = std::make_unique<TAttribute>();
  return p.get();
}

std::vector<int> TDlmsObject::AttributeList() const {
  std::vector<int> out;
  // The map is ordered, so indices come ascending, with negative manufacturer ids first.
  for (const auto& [i, a] : FAttributes) out.push_back(i);
  return out;
}

std::vector<int> TDlmsObject::MethodList() const {
  std::vector<int> out;
  for (const auto& [i, a] : FMethods) out.push_back(i);
  return out;
}

std::string TDlmsObject::logical_name() const {
  auto it = FAttributes.find(1);
  // Gives "" when attribute 1 has no value read or its value yields fewer than six octets.
  if (it == FAttributes.end() || !it->second->Data) return {};
  uint8_t b[6];
  if (it->second->Data->ToRecord(b) < 6) return {};
  return TObis(b[0], b[1], b[2], b[3], b[4], b[5]).ToString();
}

TDevice& TDlmsObject::Dev() const {
  if (!FDevice) throw TLocalException("DlmsError", {}, TExceptions::eNoConnection);
  return *FDevice;
}

template <typename Body>
int TDlmsObject::AccessFrame(ICallBackObject* callBack, TMethod method, Body&& body) {
  // This keeps the object alive across the request and needs the object to be owned by a
  // shared_ptr, otherwise shared_from_this throws std::bad_weak_ptr.
  PDevObject self = shared_from_this();
  TDevice& dev = Dev();
  // The callback starts after the device and ends before it, so the notifications nest. On failure
  // both get the exception and it is rethrown to the caller.
  dev.StartRequest(TMethod::mGet, self);
  if (callBack) callBack->StartRequest(TMethod::mGet, self);
  int result = 0;
  try {
    result = body(dev, self);
  } catch (const std::exception& e) {
    if (callBack) callBack->EndRequest(TMethod::mGet, self, &e);
    dev.EndRequest(TMethod::mGet, self, &e);
    FOp = TMethod::mGet;
    throw;
  }
  if (callBack) callBack->EndRequest(TMethod::mGet, self, nullptr);
  dev.EndRequest(TMethod::mGet, self, nullptr);
  // After each frame FOp returns to mGet, so an error reported later outside a frame is filed as a
  // get error.
  FOp = TMethod::mGet;
  (void)method;
  return result;
}

int TDlmsObject::ReadAttributes(ICallBackObject* callBack, int attr, TRequestParams params) {
  return AccessFrame(callBack, TMethod::mGet, [&](TDevice& dev, const PDevObject& self) {
    FOp = TMethod::mGet;
    // A nonzero attr sends one request and returns its result as it is.
    if (attr != 0) return dev.getRequest(self, attr, params);
    int result = 0;
    for (int index : AttributeList()) {
      TAttribute& a = *FAttributes[index];
      // Attributes without read access are skipped, and so are static ones that already hold a
      // value, so the logical name is read only once.
      if (!IsReadable(a.Access) || (a.IsStatic && a.Data)) continue;
      int r;
      try {
        r = dev.getRequest(self, index, params);
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception&) {
        continue; // the error stays in the attribute's record
      }
      if (r == 0) {
        // A successful read passes the raw reply kept in FRaw by DlmsSetRaw to the device's Step.
        dev.Step(TMethod::mGet, FRaw);
      } else {
        // The pass returns the last nonzero result: results 0, 2, 0 give 2.
        result = r;
        if (r < 0) break; // only an abort stops the pass; an ignored error moves on
      }
    }
    return result;
  });
}

int TDlmsObject::WriteAttributes(ICallBackObject* callBack, int attr, TRequestParams params) {
  return AccessFrame(callBack, TMethod::mSet, [&](TDevice& dev, const PDevObject& self) {
    FOp = TMethod::mSet;
    if (attr != 0) return dev.setRequest(self, attr, params); // 0: every attribute; negative: the maker's own
    int result = 0;
    for (int index : AttributeList()) {
      TAttribute& a = *FAttributes[index];
      // The meter checks access itself; an attribute with nothing pending would make a malformed SET.
      if ((a.IsStatic && a.Data) || !a.HasNewData()) continue;
      int r;
      try {
        r = dev.setRequest(self, index, params);
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception&) {
        continue;
      }
      // The same last-nonzero rule as reads applies, but a successful write makes no Step.
      if (r != 0) {
        result = r;
        if (r < 0) break;
      }
    }
    return result;
  });
}

void TDlmsObject::SetAttributeData(int index, const PData& data) {
  TAttribute& a = *GetAttributes(index);
  // Raw bytes already carry their tag and go out as they stand. A value gets its tag byte and then
  // its body. With nothing pending, data stays empty and DlmsNewValue raises.
  if (auto* b = std::get_if<Bytes>(&a.NewData)) {
    data->setArray(*b);
  } else if (auto* v = std::get_if<PVuxData>(&a.NewData); v && *v) {
    data->setByte(uint8_t((*v)->typeN()));
    (*v)->setData(*data);
  }
}

void TDlmsObject::ParseAttributeData(int index, IData& data) {
  // Three bytes or fewer are only the padding behind the value: no value.
  if (data.getSize() - data.getPosition() <= 3) return;
  PVuxData v = getVuxData(data);
  TAttribute& a = *GetAttributes(index);
  // NewData is a clone, so editing the pending value leaves the value read unchanged.
  a.Data = v;
  a.NewData = v->clone();
}

void TobjGeneric::ParseAttributeData(int index, IData& data) {
  const int start = data.getPosition(), end = data.getSize() - 3; // the padding behind the value
  if (end <= start) return;
  TAttribute& a = *GetAttributes(index);
  try {
    // Data holds the decoded value when the model can. NewData always gets the value's own bytes,
    // so writing back sends exactly what was read even when Data was reset.
    a.Data = getVuxData(data);
  } catch (const TLocalException&) {
    a.Data.reset(); // the value model cannot hold it; the bytes below still can
  }
  a.NewData = Bytes(data.getData() + start, data.getData() + end);
}

void TDlmsObject::CreateError(int index, const std::string& code, TExceptionMess& mess) {
  CreateError(index, code, mess, FOpAttr);
}

void TDlmsObject::CreateError(int index, const std::string& code, TExceptionMess& mess, int) {
  // An out-of-range index maps to the last exception id. The code becomes a number when it parses,
  // so "3" gives 3 and "abc" gives -1.
  auto id = TExceptions(index >= 0 && index < kExceptionCount ? index : kExceptionCount - 1);
  int result = -1;
  try {
    result = std::stoi(code);
  } catch (...) {
  }
  mess = TExceptionMess(ExceptionName(id), ErrorCode(result), code, id);
}

// --------------------------------------------------------------------------------------- IDlmsTarget

bool TDlmsObject::DlmsAccessSelection(int attribute, uint8_t& selector, Bytes& parameter) {
  auto it = FAttributes.find(attribute);
  // Returns false when the attribute has no record or no access selection. A selection without a
  // parameter gives empty bytes.
  if (it == FAttributes.end() || !it->second->AccessSelection) return false;
  selector = it->second->AccessSelection->Selector();
  PVuxData p = it->second->AccessSelection->Parameter();
  parameter = p ? p->Encode() : Bytes{};
  return true;
}

Bytes DlmsNewValueOf(TDlmsObject& o, int attribute) {
  PData d = TData::Create();
  o.SetAttributeData(attribute, d);
  return d->ToBytes();
}

Bytes TDlmsObject::DlmsNewValue(int attribute) {
  // FOp and FOpAttr are set before encoding, so an error reported for this attribute lands in its
  // setError.
  FOp = TMethod::mSet;
  FOpAttr = attribute;
  Bytes b = DlmsNewValueOf(*this, attribute);
  // An attribute with nothing pending encodes to no bytes and raises rather than send an empty
  // SET.
  if (b.empty()) throw TLocalException("DataError", std::to_string(attribute), TExceptions::eDataUnsupported);
  return b;
}

bool TDlmsObject::DlmsMethodParameter(int method, Bytes& parameter) {
  auto it = FMethods.find(method);
  // A method gets a parameter only when its record holds Data; otherwise this returns false.
  if (it == FMethods.end() || !it->second->Data) return false;
  parameter = it->second->Data->Encode();
  return true;
}

void TDlmsObject::DlmsSetRaw(int attribute, const Bytes& raw) {
  FOp = TMethod::mGet;
  FOpAttr = attribute;
  // Kept for the Step call that ReadAttributes makes after a successful read.
  FRaw = TData::Create(raw);
  // Cleared first, so a value that fails to decode leaves no stale Data behind.
  GetAttributes(attribute)->Data.reset();
  // The value followed by the three padding bytes the decoders expect after it.
  TData stream(raw);
  stream.setPosition(stream.getSize());
  stream.setArray({0, 0, 0});
  stream.setPosition(0);
  // The call is virtual, so a class such as the clock applies its own parsing to the value.
  ParseAttributeData(attribute, stream);
}

void TDlmsObject::DlmsWritten(int attribute) {
  TAttribute& a = *GetAttributes(attribute);
  PVuxData v;
  try {
    v = a.NewDataValue();
  } catch (const TLocalException&) {
    v = nullptr; // raw bytes that are not one value: the last value read no longer holds
  }
  // The pending value becomes Data as a clone. With nothing pending, or bytes that do not decode,
  // Data becomes null.
  a.Data = v ? v->clone() : nullptr;
}

void TDlmsObject::DlmsAttributeError(int attribute, const TExceptionMess* error) {
  TAttribute& a = *GetAttributes(attribute);
  // FOp picks the slot: set errors go to setError and anything else to getError. A null error
  // clears that slot.
  auto& slot = FOp == TMethod::mSet ? a.setError : a.getError;
  if (error) slot = *error;
  else slot.reset();
}

void TDlmsObject::DlmsMethodError(int method, const TExceptionMess* error) {
  TAttribute& m = *GetMethods(method);
  // Method errors always use getError.
  if (error) m.getError = *error;
  else m.getError.reset();
}

// ------------------------------------------------------------------------------------------- XML form

void TDlmsObject::SaveToXml(QDomElement& node) {
  QDomDocument doc = node.ownerDocument();
  node.setAttribute(QStringLiteral("ClassID"), FClassID);
  node.setAttribute(QStringLiteral("ClassName"), QString::fromStdString(ObjectTypeToName(FClassID)));
  node.setAttribute(QStringLiteral("Version"), QStringLiteral("1"));
  node.setAttribute(QStringLiteral("LogicalName"), QString::fromStdString(FName));
  node.setAttribute(QStringLiteral("Description"), FDescription);
  for (const auto& [index, a] : FAttributes) {
    QDomElement e = doc.createElement(QStringLiteral("Attribute"));
    e.setAttribute(QStringLiteral("Id"), index);
    e.setAttribute(QStringLiteral("Access"), int(a->Access));
    QDomElement result = doc.createElement(QStringLiteral("Result"));
    e.appendChild(result);
    // Secret attributes keep their Id and Access, but their Result stays empty and no Default is
    // written.
    const bool secret = IsSecretAttribute(FClassID, index);
    if (!secret) {
      // A recorded get error takes the place of Data in Result. The element name is the error kind
      // passed through SafeName.
      if (a->getError) {
        QDomElement err = doc.createElement(xml::SafeName(QString::fromStdString(a->getError->GetKind())));
        err.setAttribute(QStringLiteral("Value"), QString::fromStdString(a->getError->GetError()));
        err.setAttribute(QStringLiteral("Code"), QString::fromStdString(a->getError->GetCode()));
        result.appendChild(err);
      } else if (a->Data) {
        QDomElement data = doc.createElement(QStringLiteral("Data"));
        result.appendChild(data);
        a->Data->ToXml(data);
      }
      // The Default is written whether or not there is an error.
      if (a->DefData) {
        QDomElement def = doc.createElement(QStringLiteral("Default"));
        e.appendChild(def);
        a->DefData->ToXml(def);
      }
    }
    node.appendChild(e);
  }
  for (const auto& [index, m] : FMethods) {
    QDomElement e = doc.createElement(QStringLiteral("Method"));
    e.setAttribute(QStringLiteral("Id"), index);
    e.setAttribute(QStringLiteral("Access"), int(m->Access));
    node.appendChild(e);
  }
}

void TDlmsObject::LoadFromXml(const QDomElement& node) {
  for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const bool method = c.tagName() == QLatin1String("Method");
    if (!method && c.tagName() != QLatin1String("Attribute")) continue;
    int id = xml::AttrInt(c, QStringLiteral("Id"), -1);
    // A missing Access gives 0: no access, not invocable.
    int access = xml::AttrInt(c, QStringLiteral("Access"), 0);
    // Ids are one byte on the wire; manufacturer-specific ones are negative (-128 ... -1).
    if (id < -128 || id > 255) continue;
    if (method) {
      GetMethods(id)->Access = uint8_t(access);
      continue;
    }
    TAttribute& a = *GetAttributes(id);
    a.Access = uint8_t(access);
    // Secret attributes take only their access from the XML.
    if (IsSecretAttribute(FClassID, id)) continue;
    // A value that does not read back leaves the attribute as it was.
    QDomElement data = c.firstChildElement(QStringLiteral("Result")).firstChildElement(QStringLiteral("Data"));
    if (!data.isNull()) {
      QDomElement v = data.firstChildElement();
      // An empty Data element clears the value read.
      if (v.isNull()) {
        a.Data.reset();
      } else {
        try {
          PVuxData d = TDlmsComplex::NewVuxDataStat(DataTypeFromName(v.tagName()));
          d->FromXml(v);
          a.Data = d;
        } catch (const TLocalException&) {
        }
      }
    }
    QDomElement def = c.firstChildElement(QStringLiteral("Default")).firstChildElement();
    if (!def.isNull()) {
      try {
        // An existing default serves as the template, so its type wins over the element's tag
        // name.
        PVuxData d = a.DefData ? a.DefData->clone() : TDlmsComplex::NewVuxDataStat(DataTypeFromName(def.tagName()));
        d->FromXml(def);
        a.DefData = d;
      } catch (const TLocalException&) {
      }
    }
  }
}

void TDlmsObject::FromXml(const QString& xml) {
  QDomDocument doc = xml::ParseOrThrow(xml.toUtf8());
  LoadFromXml(doc.documentElement());
}

// ------------------------------------------------------------------------------ single-value helpers

PVuxData TDlmsObject::getVuxData(IData& data) { return TDlmsComplex::Decode(data); }

std::string TDlmsObject::getObisFromData(IData& data) {
  uint8_t b[6];
  // Reads six octets from the current position of the stream.
  data.getData(b, 6);
  return TObis(b[0], b[1], b[2], b[3], b[4], b[5]).ToString();
}

std::string TDlmsObject::getObisFromHex(const std::string& hex) { return TObis::FromHex(hex).ToString(); }

namespace {

// Single values allow only plain scalars and the octet and visible strings. Containers, bit
// string, utf8, floats and date-time tags raise "not supported", and any other tag, such as 7 or
// 200, raises "unknown".
void CheckSingle(int dt) {
  switch (dt) {
  case 3: case 5: case 6: case 9: case 10: case 15: case 16: case 17: case 18: case 20: case 21: case 22:
    return;
  case 0: case 1: case 2: case 4: case 12: case 19: case 23: case 24: case 25: case 26: case 27:
    throw TLocalException("DataError", std::to_string(dt), TExceptions::eTypeNotSupported, {std::to_string(dt)});
  default:
    throw TLocalException("DataError", std::to_string(dt), TExceptions::eUnknownDataType, {std::to_string(dt)});
  }
}

} // namespace

QVariant TDlmsObject::getSingleData1(IData& data, int dt) {
  CheckSingle(dt);
  PVuxData v = TDlmsComplex::NewVuxDataStat(dt);
  v->getData(data);
  auto* s = static_cast<TVuxSimple*>(v.get());
  // Tag 3 comes back as bool, tags 9 and 10 as their value, unsigned tags as qulonglong, and
  // signed tags 5, 15, 16 and 20 as qlonglong.
  switch (dt) {
  case 3: return s->AsBool();
  case 9:
  case 10: return s->Val();
  case 6: case 17: case 18: case 21: case 22: return QVariant::fromValue<qulonglong>(s->AsUInt64());
  default: return QVariant::fromValue<qlonglong>(s->AsInt64());
  }
}

QVariant TDlmsObject::getSingleData2(IData& data, int& dt) {
  // The tag byte is read from the stream before the value.
  dt = data.getByte();
  return getSingleData1(data, dt);
}

PData TDlmsObject::setSingleData(const QVariant& value, int dt) {
  CheckSingle(dt);
  PData d = TData::Create();
  // The tag byte goes first, then the value.
  d->setByte(uint8_t(dt));
  if (dt == 3) {
    // Single values write true as 0xFF (the value encoder writes 01).
    PVuxData v = TDlmsComplex::NewVuxDataStat(dt, value);
    d->setByte(static_cast<TVuxSimple*>(v.get())->AsBool() ? 0xFF : 0x00);
    return d;
  }
  TDlmsComplex::NewVuxDataStat(dt, value)->setData(*d);
  return d;
}

// -------------------------------------------------------------------------------------------- factory

namespace {

std::mutex gClassesLock;
// The map is constructed on first use, so a registration from another file's static initialiser
// still finds it built. The mutex guards both registration and lookup.
std::map<int, TDlmsObjectCreator>& Classes() {
  static std::map<int, TDlmsObjectCreator> m;
  return m;
}

} // namespace

void RegisterDlmsClass(int classId, TDlmsObjectCreator creator) {
  std::lock_guard lock(gClassesLock);
  // A later registration for the same id replaces the earlier creator.
  Classes()[classId] = std::move(creator);
}

std::shared_ptr<TDlmsObject> NewDlmsObject(TDevice* device, int classId, const std::string& ln) {
  EnsureDlmsClassesRegistered();
  TDlmsObjectCreator creator;
  {
    std::lock_guard lock(gClassesLock);
    auto it = Classes().find(classId);
    // The creator is copied under the lock and called after it is released, so a creator that
    // registers classes does not deadlock on the mutex.
    if (it != Classes().end()) creator = it->second;
  }
  if (creator) return creator(device, ln);
  // An unregistered class id gets a generic object, which keeps each attribute's raw bytes for
  // writing back.
  return std::make_shared<TobjGeneric>(device, ln, classId);
}

} // namespace qorv
