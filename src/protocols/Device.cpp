/*
 * Lets callers read and write objects of a meter through the device's active protocol.
 * TDevObject's requests run either in place or on a detached worker that keeps the object alive,
 * its action goes through its device, and its state is written to its own DOM document on demand.
 * TDevice holds the port and the protocols and channels every request, action and attribute list
 * through RequestCycle. RequestCycle notifies the callbacks and handlers at start and end, passes
 * failures to the exception handler, whose chosen TExceptionAction sets the result, and rethrows
 * only after the end notification.
 */
#include "protocols/Device.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qorv {

// ---------------------------------------------------------------- TDevObject

TDevObject::TDevObject(TDevice* device, std::string name) : FDevice(device), FName(std::move(name)), FLog(TData::Create()) {
  // Each object owns its document, whose single "DevObject" root GetXmlData refills.
  FXmlData.appendChild(FXmlData.createElement("DevObject"));
}

TDevObject::TDevObject(std::string name, PData data, std::vector<std::pair<size_t, size_t>> masks)
    : FName(std::move(name)), FLog(data ? std::move(data) : TData::Create()), FLogMasks(std::move(masks)) {
  FXmlData.appendChild(FXmlData.createElement("DevObject"));
}

// A trace entry has no device, so its action returns 0; its log holds the given bytes and masks.
PDevObject TDevObject::TraceEntry(std::string name, const Bytes& data, std::vector<std::pair<size_t, size_t>> masks) {
  return std::make_shared<TDevObject>(std::move(name), TData::Create(data), std::move(masks));
}

QDomElement TDevObject::GetXmlData() {
  // The same root is cleared and refilled on every call, so an element returned earlier shows the
  // latest state rather than a snapshot.
  QDomElement root = FXmlData.documentElement();
  while (!root.firstChild().isNull()) root.removeChild(root.firstChild());
  SaveToXml(root);
  return root;
}

int TDevObject::RunAsync(ICallBackObject* callBack, int attr, bool write) {
  // weak_from_this locks only for an object owned by a shared pointer. The worker captures self,
  // so the object outlives the caller's reference until the request ends.
  std::shared_ptr<TDevObject> self = weak_from_this().lock();
  if (!self) {
    // Not owned by a shared pointer: nothing could keep it alive on a worker, so run in place.
    return write ? WriteAttributes(callBack, attr, {}) : ReadAttributes(callBack, attr, {});
  }
  // The detached worker always gets default request parameters; its result is dropped and 0 is
  // returned at once.
  std::thread([self, callBack, attr, write] {
    // A worker's exceptions end here: the request cycle has already reported them.
    try {
      if (write)
        self->WriteAttributes(callBack, attr, {});
      else
        self->ReadAttributes(callBack, attr, {});
    } catch (...) {
    }
  }).detach();
  return 0;
}

int TDevObject::getRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) {
  // params apply only in the synchronous path.
  if (async) return RunAsync(callBack, attr, false);
  return ReadAttributes(callBack, attr, params);
}

int TDevObject::setRequest(ICallBackObject* callBack, bool async, int attr, TRequestParams params) {
  if (async) return RunAsync(callBack, attr, true);
  return WriteAttributes(callBack, attr, params);
}

int TDevObject::action(bool broadcast, int method) {
  // Without a device there is nothing to send the action through, so 0 is returned.
  if (!FDevice) return 0;
  return FDevice->action(broadcast, shared_from_this(), method);
}

// The base object neither reads nor writes: these return 0 or do nothing unless a derived type
// overrides them.
int TDevObject::ReadAttributes(ICallBackObject*, int, TRequestParams) { return 0; }
int TDevObject::WriteAttributes(ICallBackObject*, int, TRequestParams) { return 0; }
void TDevObject::SaveToXml(QDomElement&) {}
void TDevObject::LoadFromXml(const QDomElement&) {}
void TDevObject::SetAttributeData(int, const PData&) {}
void TDevObject::FromXml(const QString&) {}

void TDevObject::CreateError(int index, const std::string& code, TExceptionMess& mess) {
  // An index outside the exception table maps to its last entry, so any number yields a message.
  auto id = static_cast<TExceptions>(index >= 0 && index < kExceptionCount ? index : kExceptionCount - 1);
  mess = TExceptionMess({}, ErrorText(id), code, id);
}

// ---------------------------------------------------------------- TDevice

void TDevice::AddProtocol(const PProtocol& p) {
  FImplementProtocols.push_back(p);
  // The first protocol added becomes active; later ones need setActiveProtocol.
  if (!FActiveProtocol) FActiveProtocol = p;
}

void TDevice::setActiveProtocol(const std::string& protocolName) {
  for (const auto& p : FImplementProtocols) {
    if (p->getProtocolName() == protocolName) {
      FActiveProtocol = p;
      return;
    }
  }
  // An unknown name leaves the active protocol unchanged and throws with the name as argument.
  throw TLocalException({}, {}, TExceptions::eProtocolNotSupported, {protocolName});
}

IProtocol& TDevice::getActiveProtocol() const {
  if (!FActiveProtocol) throw TLocalException::Plain("eNoActiveProtocol", {}, TExceptions::eNoActiveProtocol);
  return *FActiveProtocol;
}

std::string TDevice::getProtocolName() const { return getActiveProtocol().getProtocolName(); }

int TDevice::Connect(const std::string& params, const PSettings& settings) {
  if (!FPort) throw TLocalException("CommunicationError", {}, TExceptions::ePortIsNull);
  // An empty parameter text repeats the last real connection (that is how a dropped link is reopened).
  if (!params.empty()) {
    FConnParams = params;
    FConnSettings = settings;
  }
  // The port is opened only when it is not already connected, and the settle wait follows only a
  // fresh open.
  if (!FPort->getConnect()) {
    FPort->Open(FConnParams);
    if (PortSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(PortSettleMs));
  }
  // Each connection may try lists again, even after the previous one refused them.
  FListRefused = false;
  return getActiveProtocol().Connect(FConnParams, FConnSettings);
}

int TDevice::Disconnect() {
  if (!FPort) return 0;
  int result = 0;
  // The protocol is asked to disconnect only over a connected port with an active protocol. The
  // port closes on both paths, and a failure is rethrown after it.
  try {
    if (FPort->getConnect() && FActiveProtocol) result = FActiveProtocol->Disconnect();
  } catch (...) {
    FPort->Close();
    throw;
  }
  FPort->Close();
  return result;
}

void TDevice::AddCallBack(ICallBackObject* cb) {
  std::lock_guard lock(FCallBackLock);
  FCallBackList.push_back(cb);
}

void TDevice::RemoveCallBack(ICallBackObject* cb) {
  std::lock_guard lock(FCallBackLock);
  std::erase(FCallBackList, cb);
}

void TDevice::Step(TMethod method, const PData& data) {
  if (OnStep) OnStep(*this, method, nullptr);
  std::vector<ICallBackObject*> list;
  {
    // The list is copied under the lock and the callbacks run outside it, so a callback may add or
    // remove callbacks without deadlock or disturbing the loop.
    std::lock_guard lock(FCallBackLock);
    list = FCallBackList;
  }
  for (auto* cb : list) cb->Step(method, data);
}

void TDevice::StartRequest(TMethod method, const PDevObject& obj) {
  if (OnStartRequest) OnStartRequest(*this, method, obj);
  std::vector<ICallBackObject*> list;
  {
    std::lock_guard lock(FCallBackLock);
    list = FCallBackList;
  }
  for (auto* cb : list) cb->StartRequest(method, obj);
}

void TDevice::EndRequest(TMethod method, const PDevObject& obj, const std::exception* e) {
  std::vector<ICallBackObject*> list;
  {
    std::lock_guard lock(FCallBackLock);
    list = FCallBackList;
  }
  // End notifications run in reverse registration order, so the first callback to start is the
  // last to end.
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->EndRequest(method, obj, e);
  if (OnEndRequest) {
    // The handler works on a copy of the action; its choice is stored back where RequestCycle and
    // RequestList read it.
    TExceptionAction a = FExceptionAction;
    OnEndRequest(*this, method, obj, e, a);
    FExceptionAction = a;
  }
}

bool TDevice::CreateObject(int, const std::string&, PDevObject&) { return false; }

void TDevice::DoLog(TMethod method, const PDevObject& obj) {
  if (OnLog) OnLog(*this, method, obj);
}

void TDevice::DoException(TMethod method, const PDevObject& obj, const std::exception& e) {
  // Without a handler, the error leaves as a plain exception with the same message. A handler may
  // change the action, for example to eaAbort.
  if (!OnException) throw TLocalException::Plain(e.what());
  TExceptionAction a = FExceptionAction;
  OnException(*this, method, obj, &e, a);
  FExceptionAction = a;
}

template <typename Call>
int TDevice::RequestCycle(const PDevObject& devObject, TMethod kind, TMethod errorMethod, TExceptionAction start,
                          Call&& call) {
  // The action is reset to the caller's choice at the start of each cycle.
  FExceptionAction = start;
  int result = 0;
  std::exception_ptr raised; // from the start notification or from the error handler
  std::exception_ptr quiet;  // the quiet abort passes through untouched
  try {
    StartRequest(TMethod::mGet, devObject);
    // A round is repeated only for an EAbort that OnRequestFailed, given the kind and round
    // number, agrees to retry; every other outcome ends after one pass.
    for (int round = 0;; ++round) {
      try {
        result = call();
      } catch (const EAbort&) {
        if (OnRequestFailed && OnRequestFailed(kind, round)) continue;
        quiet = std::current_exception();
      } catch (const std::exception& e) {
        try {
          // A handled error gives -1 when the handler leaves eaAbort, else 1. An EAbort from the
          // handler becomes a quiet abort, and anything else it throws is kept in raised.
          DoException(errorMethod, devObject, e);
        } catch (const EAbort&) {
          quiet = std::current_exception();
        } catch (...) {
          raised = std::current_exception();
        }
        result = FExceptionAction == TExceptionAction::eaAbort ? -1 : 1;
      }
      break;
    }
  } catch (const EAbort&) {
    quiet = std::current_exception();
  } catch (...) {
    raised = std::current_exception();
  }

  // The end notification runs on every path before anything is rethrown, so each start has a
  // matching end.
  EndRequest(TMethod::mGet, devObject, nullptr);

  // A quiet abort leaves as it is. A kept exception goes through DoException once more, giving -1
  // or 1, and leaves only if that throws.
  if (quiet) std::rethrow_exception(quiet);
  if (raised) {
    try {
      std::rethrow_exception(raised);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      DoException(TMethod::mGet, devObject, e);
    }
    result = FExceptionAction == TExceptionAction::eaAbort ? -1 : 1;
  }
  return result;
}

int TDevice::getRequest(const PDevObject& devObject, int attribute, TRequestParams params) {
  return RequestCycle(devObject, TMethod::mGet, TMethod::mGet,
                      params.eaAbort ? TExceptionAction::eaAbort : TExceptionAction::eaDefault,
                      [&] { return getActiveProtocol().getRequest(devObject, attribute, TRequestParams{}); });
}

int TDevice::setRequest(const PDevObject& devObject, int attribute, TRequestParams params) {
  return RequestCycle(devObject, TMethod::mSet, TMethod::mGet,
                      params.eaAbort ? TExceptionAction::eaAbort : TExceptionAction::eaDefault,
                      [&] { return getActiveProtocol().setRequest(devObject, attribute, TRequestParams{}); });
}

int TDevice::action(bool broadcast, const PDevObject& devObject, int method) {
  return RequestCycle(devObject, TMethod::mAction, TMethod::mAction, TExceptionAction::eaDefault,
                      [&] { return getActiveProtocol().action(broadcast, devObject, method); });
}

bool TDevice::ListsGranted() const {
  // Lists need a protocol that implements IListProtocol, no refusal on this connection, and the
  // protocol's own consent.
  auto* lists = dynamic_cast<IListProtocol*>(FActiveProtocol.get());
  return lists && !FListRefused && lists->ListsGranted();
}

int TDevice::RequestList(std::vector<TListEntry>& entries, bool write) {
  auto* lists = dynamic_cast<IListProtocol*>(FActiveProtocol.get());
  const TMethod kind = write ? TMethod::mSet : TMethod::mGet;
  for (size_t from = 0; from < entries.size();) {
    // ListsGranted is checked before each batch, so after a refusal the rest of the entries stay
    // unanswered and 0 is returned.
    if (!lists || !ListsGranted()) return 0;
    const size_t count = lists->NextListLength(entries, from, write);
    // A batch of zero or one entry is skipped here and left unanswered, for a single request.
    if (count <= 1) {
      ++from; // goes alone
      continue;
    }
    // The batch runs as one request cycle on its first entry's object; -1 from an abort ends the
    // whole list.
    const int r = RequestCycle(entries[from].Object, kind, TMethod::mGet, TExceptionAction::eaDefault, [&] {
      try {
        if (write)
          lists->setRequestList(entries, from, count);
        else
          lists->getRequestList(entries, from, count);
      } catch (const EListRefused&) {
        // The meter does not take lists after all: these entries go one at a time, and so does the rest of
        // this connection. Any other failure is the request's error, handled as a single request's; its
        // entries stay unanswered.
        FListRefused = true;
      }
      return 0;
    });
    if (r < 0) return -1;
    // Each attribute's own error is handled as a single request's would be.
    for (size_t i = from; i < from + count; ++i) {
      TListEntry& e = entries[i];
      if (!e.Answered || !e.Error) continue;
      // Each entry's error starts from eaDefault, so one entry's choice does not carry over. Set
      // errors are reported as mGet, as setRequest does.
      FExceptionAction = TExceptionAction::eaDefault;
      DoException(kind == TMethod::mSet ? TMethod::mGet : kind, e.Object, TLocalException(*e.Error));
      if (FExceptionAction == TExceptionAction::eaAbort) return -1;
    }
    from += count;
  }
  return 0;
}

int TDevice::getRequestList(std::vector<TListEntry>& entries) { return RequestList(entries, false); }

int TDevice::setRequestList(std::vector<TListEntry>& entries) { return RequestList(entries, true); }

} // namespace qorv
