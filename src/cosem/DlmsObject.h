#pragma once
// The COSEM object base: a local mirror of one interface object of the meter (class id and logical name)
// with a record per attribute and method, reading and writing itself through its device's request cycle,
// and its XML form (the form the object-list cache keeps).
//
// The DLMS services reach the object through IDlmsTarget: they take the class, logical name and access
// selection, ask for the encoded new value, hand over the raw value read (exactly its encoding) and report
// errors per attribute. Errors of single attributes stay in the attribute's record; a read or write of all
// attributes goes on past them.
//
// Secret attributes (association secret, PPP authentication, PIN) live in memory only: their values never
// reach the XML form.

#include <QDomElement>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Data.h"
#include "base/Errors.h"
#include "cosem/Vux.h"
#include "protocols/Device.h"
#include "protocols/DlmsServices.h"
#include "protocols/Obis.h"

namespace qorv {

// Access modes as the meter's object list reports them: readable 1, 3, 4, 6; writable 2, 3, 5, 6.
bool IsReadable(int access);
bool IsWritable(int access);
// Methods: 1 access, 2 authenticated access.
bool IsInvocable(int access);

// Selective-access parameters sent with the next read or write of an attribute.
class IAccessSelection {
public:
  virtual ~IAccessSelection() = default;
  virtual uint8_t Selector() const = 0;
  // The parameter value; null for none.
  virtual PVuxData Parameter() const = 0;
};
using PAccessSelection = std::shared_ptr<IAccessSelection>;

class TAccessSelection final : public IAccessSelection {
public:
  TAccessSelection(uint8_t selector, PVuxData parameter) : FSelector(selector), FParameter(std::move(parameter)) {}
  uint8_t Selector() const override { return FSelector; }
  PVuxData Parameter() const override { return FParameter; }

private:
  uint8_t FSelector;
  PVuxData FParameter;
};

// The pending value of an attribute: nothing, a value, or bytes already encoded (tag first).
using TNewData = std::variant<std::monostate, PVuxData, Bytes>;

struct TAttribute {
  uint8_t Access = 0;
  PVuxData Data;    // last successful read (or loaded); the written value after a successful write
  TNewData NewData; // to be written; a read stores a copy of the value here too
  PVuxData DefData; // default from the XML form
  std::optional<TExceptionMess> getError;
  std::optional<TExceptionMess> setError;
  PAccessSelection AccessSelection;
  bool IsStatic = false;
  QString Description;

  // Text of Data, else of DefData, else invalid.
  QVariant Value() const;
  // Text of the pending value, else Value().
  QVariant NewValue() const;
  // A new value of the tag of Data (else DefData) with the given text becomes NewData. Raises "DataError"
  // eUnknownDataType (code 0) when there is no tag to take, and the value's own error for bad text.
  void SetNewValue(const QVariant& value);

  bool HasNewData() const { return !std::holds_alternative<std::monostate>(NewData); }
  // The pending value as a value (raw bytes are decoded); null when there is none.
  PVuxData NewDataValue() const;
};
using PAttribute = TAttribute*;

class IDlmsObject {
public:
  virtual ~IDlmsObject() = default;
  virtual PDevObject DevObject() = 0;

  virtual QString Description() const = 0;
  virtual void SetDescription(const QString& d) = 0;
  // The record for an index, created empty on first use; it lives as long as the object.
  virtual PAttribute GetAttributes(int index) = 0;
  virtual PAttribute GetMethods(int index) = 0;
  virtual std::vector<int> AttributeList() const = 0;
  virtual std::vector<int> MethodList() const = 0;
  virtual TObis Obis() const = 0;
  virtual void SetObis(const TObis& obis) = 0;
  virtual int ClassID() const = 0;
  // Text form of the first six octets of attribute 1's value; empty without data.
  virtual std::string logical_name() const = 0;
  // Decodes GET response data (positioned at the tag byte, followed by 3 padding bytes) into an attribute.
  virtual void ParseAttributeData(int index, IData& data) = 0;
  virtual int DefaulAttrId() const = 0;
  virtual void SetDefaulAttrId(int id) = 0;
  virtual std::shared_ptr<void> ExtData() const = 0;
  virtual void SetExtData(std::shared_ptr<void> d) = 0;
  // Registered attribute names, in registration order; -1 for an unknown name.
  virtual const std::vector<std::pair<std::string, int>>& AttributeNames() const = 0;
  virtual int AttributeIndex(const std::string& name) const = 0;
  // Raw bytes of the last GET response data.
  virtual PData Raw() const = 0;
  virtual void SetRaw(const PData& raw) = 0;
};
using PDlmsObject = std::shared_ptr<IDlmsObject>;

class TDlmsObject : public TDevObject, public IDlmsObject, public IDlmsTarget {
public:
  // device: the device whose request cycle and active protocol reach the meter (not owned; may be null for
  // an object that is only loaded and saved). ln: the logical name text. Raises for a malformed name.
  TDlmsObject(TDevice* device, const std::string& ln, int classId);

  // IDlmsObject
  PDevObject DevObject() override { return shared_from_this(); }
  QString Description() const override { return FDescription; }
  void SetDescription(const QString& d) override { FDescription = d; }
  PAttribute GetAttributes(int index) override;
  PAttribute GetMethods(int index) override;
  std::vector<int> AttributeList() const override;
  std::vector<int> MethodList() const override;
  TObis Obis() const override { return FObis; }
  void SetObis(const TObis& obis) override { FObis = obis; }
  int ClassID() const override { return FClassID; }
  std::string logical_name() const override;
  void ParseAttributeData(int index, IData& data) override;
  int DefaulAttrId() const override { return FDefaulAttrId; }
  void SetDefaulAttrId(int id) override { FDefaulAttrId = id; }
  std::shared_ptr<void> ExtData() const override { return FExtData; }
  void SetExtData(std::shared_ptr<void> d) override { FExtData = std::move(d); }
  const std::vector<std::pair<std::string, int>>& AttributeNames() const override { return FAttributeNames; }
  int AttributeIndex(const std::string& name) const override;
  PData Raw() const override { return FRaw; }
  void SetRaw(const PData& raw) override { FRaw = raw; }

  // TDevObject slots
  int ReadAttributes(ICallBackObject* callBack, int attr, TRequestParams params) override;
  int WriteAttributes(ICallBackObject* callBack, int attr, TRequestParams params) override;
  void SaveToXml(QDomElement& node) override;
  void LoadFromXml(const QDomElement& node) override;
  void CreateError(int index, const std::string& code, TExceptionMess& mess) override;
  // Appends the pending value of attribute index: raw bytes as they are, a value as tag and body.
  void SetAttributeData(int index, const PData& data) override;
  void FromXml(const QString& xml) override;
  // The error record of a failed access of attribute attr: kind = the identifier's name, error = the
  // data-access short name of code.
  virtual void CreateError(int index, const std::string& code, TExceptionMess& mess, int attr);

  // IDlmsTarget
  uint16_t DlmsClassId() const override { return uint16_t(FClassID); }
  TObis DlmsLogicalName() const override { return FObis; }
  bool DlmsAccessSelection(int attribute, uint8_t& selector, Bytes& parameter) override;
  Bytes DlmsNewValue(int attribute) override;
  bool DlmsMethodParameter(int method, Bytes& parameter) override;
  void DlmsSetRaw(int attribute, const Bytes& raw) override;
  void DlmsWritten(int attribute) override;
  void DlmsBegin(bool write, int attribute) override {
    FOp = write ? TMethod::mSet : TMethod::mGet;
    FOpAttr = attribute;
  }
  void DlmsAttributeError(int attribute, const TExceptionMess* error) override;
  void DlmsMethodError(int method, const TExceptionMess* error) override;

  // Reads one tag byte and decodes a value of that tag.
  static PVuxData getVuxData(IData& data);
  // Six bytes as a logical-name text; 12 hex digits as a logical-name text.
  static std::string getObisFromData(IData& data);
  static std::string getObisFromHex(const std::string& hex);
  // Single simple values between a stream and a variant (tags 3, 5, 6, 9, 10, 15..18, 20..22). Others raise
  // "DataError" eTypeNotSupported (null, lists, bit-string, utf8, compact-array, floats, date-times) or
  // eUnknownDataType, with the tag as code.
  static QVariant getSingleData1(IData& data, int dt);
  static QVariant getSingleData2(IData& data, int& dt);
  static PData setSingleData(const QVariant& value, int dt);

protected:
  void RegisterAttributeName(const std::string& name, int index);

  TObis FObis;
  int FClassID = 0;
  std::map<int, std::unique_ptr<TAttribute>> FAttributes;
  std::map<int, std::unique_ptr<TAttribute>> FMethods;
  QString FDescription;
  int FDefaulAttrId = 0;
  std::shared_ptr<void> FExtData;
  std::vector<std::pair<std::string, int>> FAttributeNames;
  PData FRaw;

private:
  // Runs a read or write frame: start and end notifications to the device and the caller.
  template <typename Body> int AccessFrame(ICallBackObject* callBack, TMethod method, Body&& body);
  TDevice& Dev() const;

  // Whether the request now running on an attribute is a write (errors go to setError).
  TMethod FOp = TMethod::mGet;
  int FOpAttr = 0;
};

// An object of a class without code of its own: the meter's object list still names it, so it is kept,
// with the attributes and methods the list names and the rights it grants. A value read keeps the bytes the
// meter sent, pending as they are, so writing it back sends them unchanged whatever the class means by them;
// `Data` holds the decoded value where the value model can hold it (a value it cannot, such as a bcd or a
// compact array, stays raw: no `Data`, the bytes in `NewData`, and no error).
class TobjGeneric final : public TDlmsObject {
public:
  TobjGeneric(TDevice* device, const std::string& ln, int classId) : TDlmsObject(device, ln, classId) {}
  void ParseAttributeData(int index, IData& data) override;
};

// Creates the object of a class id: a registered class, else a TobjGeneric of that class id.
using TDlmsObjectCreator = std::function<std::shared_ptr<TDlmsObject>(TDevice* device, const std::string& ln)>;
void RegisterDlmsClass(int classId, TDlmsObjectCreator creator);
std::shared_ptr<TDlmsObject> NewDlmsObject(TDevice* device, int classId, const std::string& ln);

} // namespace qorv
