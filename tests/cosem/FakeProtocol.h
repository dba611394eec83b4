#pragma once
// An in-memory protocol that answers GET, SET and ACTION from a table and records every request APDU,
// so object tests run without a link. It acts like the DLMS services toward the object: the raw value
// goes to the object exactly, errors land in the attribute's records, a successful SET commits the value.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "protocols/Device.h"
#include "protocols/DlmsServices.h"

namespace qorv::test {

class FakeProtocol final : public TImplementProtocol {
public:
  enum class Mode { Answer, Throw, Return1, ReturnMinus1 };
  struct Entry {
    Bytes value;    // GET: the value's encoding
    int result = 0; // data-access result; non-zero fails the request
    Mode mode = Mode::Answer;
  };
  using Key = std::tuple<int, std::string, int>; // class, logical name text, attribute or method

  FakeProtocol() : TImplementProtocol(nullptr) {}
  std::string getProtocolName() const override { return "FakeProtocol"; }

  std::map<Key, Entry> Get, Set, Action;
  std::vector<Bytes> Apdus;

  int getRequest(const PDevObject& obj, int attribute, TRequestParams) override {
    IDlmsTarget& t = Target(obj);
    uint8_t selector = 0;
    Bytes parameter;
    bool sel = t.DlmsAccessSelection(attribute, selector, parameter);
    Apdus.push_back(Apdu(dlms::kGetRequest, 1,
                         AttributeBody(t.DlmsClassId(), t.DlmsLogicalName(), uint8_t(attribute), sel, selector, parameter)));
    Entry e = Find(Get, t, attribute);
    if (int r = Special(e)) return r;
    if (e.result != 0) {
      TExceptionMess m = GetAccessError(1, uint8_t(e.result));
      t.DlmsAttributeError(attribute, &m);
      throw TLocalException(m);
    }
    try {
      t.DlmsSetRaw(attribute, e.value);
    } catch (const TLocalException& ex) {
      t.DlmsAttributeError(attribute, &ex.Record());
      throw;
    }
    t.DlmsAttributeError(attribute, nullptr);
    return 0;
  }

  int setRequest(const PDevObject& obj, int attribute, TRequestParams) override {
    IDlmsTarget& t = Target(obj);
    uint8_t selector = 0;
    Bytes parameter;
    bool sel = t.DlmsAccessSelection(attribute, selector, parameter);
    Bytes body = AttributeBody(t.DlmsClassId(), t.DlmsLogicalName(), uint8_t(attribute), sel, selector, parameter);
    Bytes value = t.DlmsNewValue(attribute);
    body.insert(body.end(), value.begin(), value.end());
    Apdus.push_back(Apdu(dlms::kSetRequest, 1, body));
    Entry e = Find(Set, t, attribute);
    if (int r = Special(e)) return r;
    if (e.result != 0) {
      TExceptionMess m;
      dynamic_cast<TDevObject&>(*obj).CreateError(int(TExceptions::eSetResponseError), std::to_string(e.result), m);
      t.DlmsAttributeError(attribute, &m);
      throw TLocalException(m);
    }
    t.DlmsWritten(attribute);
    t.DlmsAttributeError(attribute, nullptr);
    return 0;
  }

  int action(bool, const PDevObject& obj, int method) override {
    IDlmsTarget& t = Target(obj);
    Bytes parameter;
    bool has = t.DlmsMethodParameter(method, parameter);
    Apdus.push_back(Apdu(dlms::kActionRequest, 1,
                         MethodBody(t.DlmsClassId(), t.DlmsLogicalName(), uint8_t(method), has, parameter)));
    Entry e = Find(Action, t, method);
    if (int r = Special(e)) return r;
    if (e.result != 0) {
      TExceptionMess m = ActionError(uint8_t(e.result));
      t.DlmsMethodError(method, &m);
      throw TLocalException(m);
    }
    t.DlmsMethodError(method, nullptr);
    return 0;
  }

  static Key KeyOf(int cls, const std::string& ln, int id) { return {cls, ln, id}; }

private:
  static IDlmsTarget& Target(const PDevObject& obj) { return dynamic_cast<IDlmsTarget&>(*obj); }
  static Entry Find(const std::map<Key, Entry>& table, IDlmsTarget& t, int id) {
    auto it = table.find(KeyOf(t.DlmsClassId(), t.DlmsLogicalName().ToString(), id));
    if (it == table.end()) return Entry{{}, 4, Mode::Answer}; // UndefinedObject
    return it->second;
  }
  static int Special(const Entry& e) {
    switch (e.mode) {
    case Mode::Throw: throw TLocalException("FakeError", "1", TExceptions::eReadNull);
    case Mode::Return1: return 1;
    case Mode::ReturnMinus1: return -1;
    default: return 0;
    }
  }
};

// Records the notifications a device forwards to its callback list.
class Recorder final : public ICallBackObject {
public:
  std::vector<std::string> Events;
  void Step(TMethod, const PData&) override { Events.push_back("step"); }
  void StartRequest(TMethod, const PDevObject&) override { Events.push_back("start"); }
  void EndRequest(TMethod, const PDevObject&, const std::exception* e) override {
    Events.push_back(e ? "end!" : "end");
  }
};

} // namespace qorv::test
