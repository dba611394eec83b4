#pragma once
// The device framework: device objects (addressable things on a meter), protocol implementations, and the
// device whose request cycle brackets every GET, SET and ACTION with start and end notifications and routes
// errors through one handler that decides whether the operation goes on.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDomDocument>
#include <QDomElement>

#include "base/Data.h"
#include "base/Errors.h"
#include "protocols/Obis.h"
#include "transport/ComPort.h"

namespace qorv {

enum class TMethod { mGet, mSet, mAction };

// Set of TMethod.
class TAccess {
public:
  constexpr TAccess() = default;
  constexpr TAccess(std::initializer_list<TMethod> m) {
    for (TMethod x : m) FBits |= Bit(x);
  }
  constexpr bool Has(TMethod m) const { return FBits & Bit(m); }
  constexpr void Include(TMethod m) { FBits |= Bit(m); }
  constexpr void Exclude(TMethod m) { FBits &= ~Bit(m); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TAccess, TAccess) = default;

private:
  static constexpr uint8_t Bit(TMethod m) { return static_cast<uint8_t>(1u << static_cast<int>(m)); }
  uint8_t FBits = 0;
};

enum class TExceptionAction { eaDefault, eaIgnore, eaAbort };

// Request parameters; the only member is "abort the operation if this request fails".
struct TRequestParams {
  bool eaAbort = false;
  static TRequestParams Abort() { return {true}; }
  static TRequestParams None() { return {}; }
};

// An 8-byte address record; the protocols use the Integer view as the logical address.
struct TDevAddress {
  int32_t i = 0;
  union {
    uint32_t LongWord;
    int32_t Integer;
    struct {
      uint16_t WordLow;
      uint16_t WordHi;
    };
  };
  TDevAddress() : LongWord(0) {}
  explicit TDevAddress(int32_t value) : Integer(value) {}
};

class ISettings; // security settings of an association (DLMS layer)
using PSettings = std::shared_ptr<ISettings>;

class IDevObject;
using PDevObject = std::shared_ptr<IDevObject>;
class TDevice;

// One attribute of a request that carries several: what the device asks, and what came back for it.
struct TListEntry {
  PDevObject Object;
  int Attribute = 0;
  size_t Estimate = 0;   // GET: expected bytes of the value's encoding; 0 when not known
  bool Answered = false; // the meter answered for this attribute: its value (Ok) or its own error
  bool Ok = false;
  Bytes Raw;             // GET: exactly the value's encoding
  std::optional<TExceptionMess> Error;
};

// The meter answered a list request with an exception (service not supported or not allowed): it does not
// take lists after all, whatever it granted.
class EListRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A protocol that can carry several attributes in one request (when the association grants it).
class IListProtocol {
public:
  virtual ~IListProtocol() = default;
  virtual bool ListsGranted() const = 0;
  // How many entries from `from` on go into the next request, so that it and its answer fit what the
  // association and the link allow. 1 (or 0 past the end): the entry goes alone, in a request of its own.
  virtual size_t NextListLength(const std::vector<TListEntry>& entries, size_t from, bool write) = 0;
  // One request for entries [from, from + count): every entry is answered, or the whole request raises.
  virtual void getRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) = 0;
  virtual void setRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) = 0;
};

class IProtocol {
public:
  virtual ~IProtocol() = default;
  virtual int Connect(const std::string& params, const PSettings& settings) = 0;
  virtual int Disconnect() = 0;
  virtual std::string getProtocolName() const = 0;
  virtual int setRequest(const PDevObject& devObject, int attribute, TRequestParams params) = 0;
  virtual int getRequest(const PDevObject& devObject, int attribute, TRequestParams params) = 0;
  virtual int action(bool broadcast, const PDevObject& devObject, int method) = 0;
};
using PProtocol = std::shared_ptr<IProtocol>;

class ICallBackObject {
public:
  virtual ~ICallBackObject() = default;
  virtual void Step(TMethod method, const PData& data) = 0;
  virtual void StartRequest(TMethod method, const PDevObject& obj) = 0;
  // `e` is the request's exception, or null.
  virtual void EndRequest(TMethod method, const PDevObject& obj, const std::exception* e) = 0;
};
using PCallBackObject = std::shared_ptr<ICallBackObject>;

class ICreateObject {
public:
  virtual ~ICreateObject() = default;
  // Finds or makes the object of that class and logical name; false when there is none.
  virtual bool CreateObject(int objectType, const std::string& localName, PDevObject& obj) = 0;
};

class IDevObject {
public:
  virtual ~IDevObject() = default;
  virtual TDevice* Device() const = 0;
  virtual std::string GetName() const = 0;
  virtual TAccess Access() const = 0;
  virtual void setAccess(TAccess a) = 0;
  virtual PData Log() const = 0;
  virtual void setLog(const PData& log) = 0;
  // Byte ranges of Log() that are secret and must be masked wherever the bytes are shown.
  virtual const std::vector<std::pair<size_t, size_t>>& LogMasks() const = 0;
  // Fills the object's "DevObject" document through SaveToXml and returns its root.
  virtual QDomElement GetXmlData() = 0;
  virtual int getRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) = 0;
  virtual int setRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) = 0;
  virtual int action(bool broadcast, int method) = 0;
  virtual void* getObject() = 0;
};

class TDevObject : public IDevObject, public std::enable_shared_from_this<TDevObject> {
public:
  TDevObject(TDevice* device, std::string name);
  // A trace entry: no device, the entry text as name and the bytes as log; `masks` mark secret bytes.
  TDevObject(std::string name, PData data, std::vector<std::pair<size_t, size_t>> masks = {});
  static PDevObject TraceEntry(std::string name, const Bytes& data, std::vector<std::pair<size_t, size_t>> masks = {});

  TDevice* Device() const override { return FDevice; }
  std::string GetName() const override { return FName; }
  TAccess Access() const override { return FAccess; }
  void setAccess(TAccess a) override { FAccess = a; }
  PData Log() const override { return FLog; }
  void setLog(const PData& log) override { FLog = log; }
  const std::vector<std::pair<size_t, size_t>>& LogMasks() const override { return FLogMasks; }
  QDomElement GetXmlData() override;
  // Async runs the read or write on a worker thread that keeps this object alive, and returns 0 at once.
  int getRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) override;
  int setRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) override;
  int action(bool broadcast, int method) override;
  void* getObject() override { return this; }

  // Overridden by the object classes.
  virtual int ReadAttributes(ICallBackObject* callBack, int attr, TRequestParams params);
  virtual int WriteAttributes(ICallBackObject* callBack, int attr, TRequestParams params);
  virtual void SaveToXml(QDomElement& node);
  virtual void LoadFromXml(const QDomElement& node);
  // An error record of the identifier `index` with the given code.
  virtual void CreateError(int index, const std::string& code, TExceptionMess& mess);
  virtual void SetAttributeData(int index, const PData& data);
  virtual void FromXml(const QString& xml);

protected:
  TDevice* FDevice = nullptr; // the device outlives its objects
  std::string FName;
  TAccess FAccess{TMethod::mGet};
  QDomDocument FXmlData;
  PData FLog;
  std::vector<std::pair<size_t, size_t>> FLogMasks;

private:
  int RunAsync(ICallBackObject* callBack, int attr, bool write);
};

// Base of protocol implementations; the device owns them.
class TImplementProtocol : public IProtocol {
public:
  explicit TImplementProtocol(TDevice* device) : FDevice(device) {}
  int Connect(const std::string&, const PSettings&) override { return 0; }
  int Disconnect() override { return 0; }
  int setRequest(const PDevObject&, int, TRequestParams) override { return 0; }
  int getRequest(const PDevObject&, int, TRequestParams) override { return 0; }
  int action(bool, const PDevObject&, int) override { return 0; }
  TDevice* Device() const { return FDevice; }

protected:
  TDevice* FDevice; // not owned
};

class TDevice : public ICallBackObject, public ICreateObject, public IProtocol {
public:
  using TOnLog = std::function<void(TDevice& sender, TMethod method, const PDevObject& obj)>;
  using TOnException = std::function<void(TDevice& sender, TMethod method, const PDevObject& obj,
                                          const std::exception* e, TExceptionAction& action)>;

  TDevice() = default;
  ~TDevice() override = default;
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  // IProtocol: the request cycle in front of the active protocol.
  int Connect(const std::string& params, const PSettings& settings) override;
  int Disconnect() override;
  std::string getProtocolName() const override;
  int getRequest(const PDevObject& devObject, int attribute, TRequestParams params) override;
  int setRequest(const PDevObject& devObject, int attribute, TRequestParams params) override;
  int action(bool broadcast, const PDevObject& devObject, int method) override;

  // True when the active protocol's association grants several attributes in one request (and the meter
  // has not refused such a request since the connection).
  bool ListsGranted() const;
  // Reads (writes) the entries in as few requests as the association allows, each request through the
  // request cycle. Every entry the meter answered is marked; an entry's own error goes to the exception
  // handler as the error of a single request would. Entries left unanswered (one that goes alone, or all of
  // a list the meter refused as a whole) are for the caller to send one at a time. 0, or -1 when the
  // handler chose Abort.
  int getRequestList(std::vector<TListEntry>& entries);
  int setRequestList(std::vector<TListEntry>& entries);

  // ICallBackObject: forwards to the handlers and the callback list.
  void Step(TMethod method, const PData& data) override;
  void StartRequest(TMethod method, const PDevObject& obj) override;
  void EndRequest(TMethod method, const PDevObject& obj, const std::exception* e) override;

  // ICreateObject: the plain device knows no objects.
  bool CreateObject(int objectType, const std::string& localName, PDevObject& obj) override;

  void AddProtocol(const PProtocol& p);
  void setActiveProtocol(const std::string& protocolName);
  IProtocol& getActiveProtocol() const;
  const PProtocol& ActiveProtocol() const { return FActiveProtocol; }

  void DoLog(TMethod method, const PDevObject& obj);
  // Hands an error to OnException (which may set the exception action); without a handler raises a plain
  // exception carrying e's message.
  void DoException(TMethod method, const PDevObject& obj, const std::exception& e);

  void AddCallBack(ICallBackObject* cb);
  void RemoveCallBack(ICallBackObject* cb);

  const std::string& typeName() const { return FtypeName; }
  const std::string& serialNumber() const { return FserialNumber; }
  void setTypeName(std::string v) { FtypeName = std::move(v); }
  void setSerialNumber(std::string v) { FserialNumber = std::move(v); }
  TDevAddress ServerAddress() const { return FServerAddress; }
  void setServerAddress(TDevAddress a) { FServerAddress = a; }
  TDevAddress ClientAddress() const { return FClientAddress; }
  void setClientAddress(TDevAddress a) { FClientAddress = a; }
  const PjCOMPort& Port() const { return FPort; }
  void setPort(PjCOMPort p) { FPort = std::move(p); }
  int RepeatCount() const { return FRepeatCount; }
  void setRepeatCount(int v) { FRepeatCount = v; }
  bool AsyncRequests() const { return FAsyncRequests; }
  void setAsyncRequests(bool v) { FAsyncRequests = v; }
  TExceptionAction ExceptionAction() const { return FExceptionAction; }
  void setExceptionAction(TExceptionAction a) { FExceptionAction = a; }
  const std::string& ConnParams() const { return FConnParams; }
  const PSettings& ConnSettings() const { return FConnSettings; }

  TOnLog OnLog, OnStep, OnStartRequest;
  TOnException OnException, OnEndRequest;
  // Asked when a request ended in the quiet abort, with the round (0 for the first failure): true when the
  // request may be sent once more (the handler has restored the link). Without a handler nothing is repeated.
  std::function<bool(TMethod kind, int round)> OnRequestFailed;

  // Pause after opening the port, before the protocol connects (tests shorten it).
  int PortSettleMs = 100;

protected:
  std::string FtypeName, FserialNumber;
  TDevAddress FServerAddress, FClientAddress;

private:
  template <typename Call>
  int RequestCycle(const PDevObject& devObject, TMethod kind, TMethod errorMethod, TExceptionAction start, Call&& call);

  int RequestList(std::vector<TListEntry>& entries, bool write);

  std::atomic<bool> FListRefused{false};
  std::vector<PProtocol> FImplementProtocols;
  PProtocol FActiveProtocol;
  PjCOMPort FPort;
  bool FAsyncRequests = false;
  std::vector<ICallBackObject*> FCallBackList;
  mutable std::mutex FCallBackLock;
  std::atomic<TExceptionAction> FExceptionAction{TExceptionAction::eaDefault};
  std::string FConnParams;
  PSettings FConnSettings;
  int FRepeatCount = 2;
};

} // namespace qorv
