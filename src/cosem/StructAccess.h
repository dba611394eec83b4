#pragma once
// Checked access to the elements of structure values for the typed class structures, and short builders
// of the values they write. Every reader checks tag and element count first and raises "DataError"
// (eGetPosition for a missing element, eDataUnsupported with the tag as code for an element of the wrong
// type), so a malformed value from a meter never reaches undefined behaviour.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Bytes.h"
#include "cosem/Clock.h"
#include "cosem/Vux.h"
#include "protocols/Obis.h"

namespace qorv::cosem {

// The value itself when it is a list of the tag (1 array, 2 structure); raises otherwise.
const IVuxData& ListOf(const PVuxData& v, int tag);
// Element i of a structure (tag 2) that must have at least `count` elements.
PVuxData Field(const PVuxData& s, int i, int count);
// A number of any integer tag (3, 5, 6, 15..18, 20..22).
int64_t IntOf(const PVuxData& v);
uint64_t UIntOf(const PVuxData& v);
// The octets of an octet-string (or visible-string).
Bytes OctetsOf(const PVuxData& v);
// A logical name: an octet-string of exactly 6 octets.
TObis ObisOf(const PVuxData& v);
// A date, time or date-time held in an octet-string of 4, 5 or 12 octets.
std::shared_ptr<TClock> ClockOf(const PVuxData& v);

PVuxData Octets(const Bytes& b);
PVuxData ObisValue(const TObis& ln);
PVuxData Number(TDataType t, int64_t v);
PVuxData UNumber(TDataType t, uint64_t v);
// The octets of a clock value; raises "DataError" eClockSizeError when the clock is missing.
PVuxData ClockValue(const std::shared_ptr<IClock>& c, const char* what);

// Names held as numbers (season, week and week-profile names): the octets' hex read as one number, in
// decimal; written back as hex of an even number of digits (at least two). More than 8 octets, or a text
// that is not a decimal number, raises "DataError" eDataUnsupported.
QString NameFromOctets(const Bytes& b);
Bytes NameToOctets(const QString& name);

} // namespace qorv::cosem

#include "cosem/DlmsArray.h"
#include "cosem/DlmsObject.h"

namespace qorv {

// The base of the class-specific objects: typed views of attribute values without creating records, and
// the invocation of a method with its parameter.
class TCosemObject : public TDlmsObject {
public:
  using TDlmsObject::TDlmsObject;

  // Data, else DefData, of an attribute; null when it holds neither (no record is created).
  PVuxData ValueOf(int attr) const;
  // A typed array of an attribute's value; empty when there is none, "DataError" when it is not an array.
  template <typename T>
  TDlmsArray<T> ArrayOf(int attr) const {
    PVuxData v = ValueOf(attr);
    if (v) cosem::ListOf(v, int(TDataType::array_));
    return TDlmsArray<T>(v);
  }
  // A structure attribute as one typed item; null when there is no value.
  template <typename T>
  std::shared_ptr<T> StructOf(int attr) const {
    PVuxData v = ValueOf(attr);
    if (!v) return nullptr;
    auto t = std::make_shared<T>();
    t->Load(v);
    return t;
  }
  // A number attribute; `def` when there is no value.
  int64_t IntValue(int attr, int64_t def = 0) const;
  // The value to write; built completely before it replaces NewData.
  void SetNew(int attr, PVuxData v) { GetAttributes(attr)->NewData = std::move(v); }
  template <typename T>
  void SetArray(int attr, const IDlmsArray<T>& items) {
    SetNew(attr, items.Data());
  }
  // Stores the parameter (none when null) in the method record and invokes the method; the protocol's result.
  int Invoke(int method, PVuxData parameter);
};

// A class whose attributes are all generic values.
template <int Id>
class TGenericClass final : public TCosemObject {
public:
  static constexpr int kClassId = Id;
  TGenericClass(TDevice* device, const std::string& ln) : TCosemObject(device, ln, Id) {}
};

// Registers class T (with its kClassId) in the object factory.
template <typename T>
void RegisterClassOf() {
  RegisterDlmsClass(T::kClassId, [](TDevice* d, const std::string& ln) { return std::make_shared<T>(d, ln); });
}

} // namespace qorv
