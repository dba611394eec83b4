#include "session/DlmsSession.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/ParamText.h"
#include "base/Xml.h"
#include "description/Description.h"
#include "description/MeterDescription.h"
#include "description/ValueItem.h"
#include "cosem/Register.h"
#include "base/UiThread.h"
#include "cosem/DlmsObject.h"
#include "cosem/Text8.h"
#include "protocols/Dlms.h"
#include "protocols/Frames.h"
#include "session/ConnectForm.h"
#include "session/MeterCommands.h"
#include "session/SecuritySettings.h"

namespace qorv {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The text of an identification value: strings as their characters (octet strings too, whatever they hold),
// numbers as numbers.
QString ValueText(TDlmsObject& obj, int attr) {
  PAttribute a = obj.GetAttributes(attr);
  if (!a || !a->Data) return {};
  TValueItem text;
  text.Text = true;
  return ShowValue(a->Data, text, {CurrentLanguageIndex(), false}).Text;
}

// Why the value read is no identification text: a string whose length is its own, or a whole number, that is
// not empty. Empty when it is one.
std::string NotIdentificationText(TDlmsObject& obj) {
  PData raw = obj.Raw();
  const Bytes b = raw ? raw->ToBytes() : Bytes{};
  if (b.empty()) return "no value";
  const uint8_t tag = b[0];
  if (tag == 0x09 || tag == 0x0A || tag == 0x0C) {
    try {
      TData d(b);
      d.getByte();
      if (ReadAxdrLength(d) != static_cast<uint32_t>(d.getSize() - d.getPosition())) return "a string of the wrong length";
    } catch (const std::exception&) {
      return "a string of the wrong length";
    }
  } else if (!(tag == 0x05 || tag == 0x06 || (tag >= 0x0F && tag <= 0x12) || tag == 0x14 || tag == 0x15)) {
    return "a value of type " + ToHex(&tag, 1) + ", not a text";
  }
  return ValueText(obj, 2).isEmpty() ? "an empty text" : "";
}

// Restores the device's repeat count on every path out.
struct RepeatGuard {
  TDevice& d;
  int saved;
  RepeatGuard(TDevice& dev, int count) : d(dev), saved(dev.RepeatCount()) { d.setRepeatCount(count); }
  ~RepeatGuard() { d.setRepeatCount(saved); }
};

struct FlagGuard {
  std::atomic<bool>& f;
  explicit FlagGuard(std::atomic<bool>& flag) : f(flag) { f = true; }
  ~FlagGuard() { f = false; }
};

} // namespace

TDlmsSession::TDlmsSession(const std::string& dataFolder, QObject* parent)
    : QObject(parent), FDataFolder(dataFolder.empty() ? DataFolder() : dataFolder), FEvent(FDataFolder + "/Log"),
      FDlmsCom(std::make_shared<TjCOMPort>()), FDlmsTcp(std::make_shared<TjTCPClient>()),
      FDevice(std::make_unique<TElectricityMeter>()), FjPort(&FEvent), FModeEOpening(&FjPort, &FEvent),
      FConfFileName(FDataFolder + "/DConf.cache") {
  FDlms = FDevice->Dlms();
  // The object-list cache; a damaged or foreign file starts a fresh one.
  QByteArray cache;
  if (!xml::ReadFile(QString::fromStdString(FConfFileName), cache) || !xml::Parse(cache, FXmlConfig) ||
      FXmlConfig.documentElement().tagName() != "Main")
    FXmlConfig = QDomDocument();
  if (FXmlConfig.documentElement().isNull()) {
    QDomElement root = FXmlConfig.createElement("Main");
    FXmlConfig.appendChild(root);
    root.appendChild(FXmlConfig.createElement("Library"));
    root.appendChild(FXmlConfig.createElement("public"));
    root.appendChild(FXmlConfig.createElement("devices"));
  }
  FDevice->setRepeatCount(2);
  FDevice->setPort(FDlmsCom);
  FDevice->OnStartRequest = [this](TDevice& d, TMethod m, const PDevObject& o) { OnStartRequest(d, m, o); };
  FDevice->OnLog = [this](TDevice& d, TMethod m, const PDevObject& o) { OnDeviceLog(d, m, o); };
  FDevice->OnException = [this](TDevice& d, TMethod m, const PDevObject& o, const std::exception* e,
                                TExceptionAction& a) { OnException(d, m, o, e, a); };
  FDevice->OnRequestFailed = [this](TMethod kind, int round) { return OnRequestFailed(kind, round); };
  FDlms->OnBlock = [this](uint32_t block) {
    if (OnProgressText) OnProgressText("(" + std::to_string(block) + ")");
  };
  FModeEOpening.setRepeatCount(2);
  // A peer that closes the connection drops the link; the next request reconnects.
  FDlmsTcp->OnPeerClosed = [this] {
    if (FStates & kLinkUp) SetStates(FStates & ~kLinkUp);
  };
  FTimer.setInterval(200);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    // Nothing escapes a timer.
    try {
      CheckTimers();
    } catch (...) {
    }
  });
}

TDlmsSession::~TDlmsSession() {
  FTimer.stop();
  try {
    Disconnect();
  } catch (...) {
  }
}

void TDlmsSession::SetStates(int states) {
  int old = FStates.exchange(states);
  if (old != states) emit StateChanged(states);
}

void TDlmsSession::Log(const std::string& line) { FEvent.Log(line); }

void TDlmsSession::Touch() { FLastFrameMs = NowMs(); }

void TDlmsSession::ApplyParams(const std::string& params, std::atomic<uint32_t>& portTimeout) {
  TParamText p(params);
  portTimeout = static_cast<uint32_t>(std::max<long long>(1, p.Int("timeout", 2000)));
  FInactivityMs = static_cast<int>(std::max<long long>(0, p.Int("disctimeout", FInactivityMs / 1000)) * 1000);
  FPingMs = static_cast<int>(std::max<long long>(0, p.Int("ping", 0)) * 1000);
  FModeE = p.Int("modeE", 0) != 0;
  FDlms->StrictAddress = p.Int("strictaddress", 0) != 0;
  FUseDefaultPassword = p.Int("defaultpassword", 0) != 0;
  FDlms->PasswordForm = p.Int("passwordexact", 0) != 0 ? TPasswordForm::Exact : TPasswordForm::Padded;
}

void TDlmsSession::Connect(const std::string& port, uint32_t baudRate, int clientAddr, int serverAddr,
                           const std::string& password, const std::string& params, const PSettings& settings,
                           bool association) {
  SetStates(kWanted | kLinkUp);
  std::atomic<uint32_t> timeout{2000};
  ApplyParams(params, timeout);
  FDlmsCom->Close();
  FDlmsCom->setPortName(port);
  FDlmsCom->setBaudRate(baudRate);
  FDlmsCom->setTotalTimeoutConstant(timeout);
  FDevice->setPort(FDlmsCom);
  FTcp = false;
  ConnectCommon(clientAddr, serverAddr, password, settings, association);
}

void TDlmsSession::ConnectTcp(const std::string& host, const std::string& port, int clientAddr, int serverAddr,
                              const std::string& password, const std::string& params, const PSettings& settings,
                              bool association) {
  SetStates(kWanted | kLinkUp);
  std::atomic<uint32_t> timeout{2000};
  ApplyParams(params, timeout);
  TParamText portText("p=" + port);
  long long n = portText.Int("p", -1);
  if (n < 1 || n > 65535) {
    SetStates(0);
    throw TLocalException::Plain("Invalid TCP port: " + port);
  }
  FDlmsTcp->Close();
  FDlmsTcp->setHost(host);
  FDlmsTcp->setPort(static_cast<uint16_t>(n));
  FDlmsTcp->setTotalTimeoutConstant(timeout);
  FDlmsTcp->setConnectTimeout(std::max<uint32_t>(timeout, 1000));
  FDevice->setPort(FDlmsTcp);
  FTcp = true;
  ConnectCommon(clientAddr, serverAddr, password, settings, association);
}

void TDlmsSession::ConnectCommon(int clientAddr, int serverAddr, const std::string& given, const PSettings& settings,
                                 bool association) {
  // The default password only when the connection chose it; it never reaches the log.
  const std::string password = given.empty() && !settings && FUseDefaultPassword ? DefaultLowPassword() : given;
  FSettings = settings;
  FClientAddress = clientAddr;
  FGaveUp = false;
  FDlms->ResetTrouble();
  {
    std::lock_guard lock(FConnectErrorLock);
    FLinkFailure.clear();
  }
  FDevice->setClientAddress(TDevAddress(clientAddr));
  FDevice->setServerAddress(TDevAddress(FModeE ? 144 : serverAddr));
  FDlms->SetPassword(password);
  try {
    FDevice->StartRequest(TMethod::mGet, nullptr);
    try {
      ConnectModeE("password=" + password, settings);
    } catch (...) {
      FDevice->EndRequest(TMethod::mGet, nullptr, nullptr);
      throw;
    }
    FDevice->EndRequest(TMethod::mGet, nullptr, nullptr);
    Touch();
    if (QCoreApplication::instance()) SetTimerRunning(true);
    if (association) {
      // The object list is part of connecting: a meter that falls silent while it comes is reported once.
      FlagGuard connecting(FConnecting);
      TakeConnectError();
      try {
        GetDlmsAssociationObjects(false);
      } catch (const EAbort&) {
        ShowSilentMeter();
        throw;
      }
    }
  } catch (const EAbort&) {
    Disconnect();
    throw;
  } catch (const std::exception& e) {
    Log(e.what());
    Disconnect();
    throw;
  }
}

std::optional<uint32_t> TDlmsSession::ReadCounter(const TConnectionSettings& s) {
  const std::string ln = InvocationCounterObject(s.ClientAddress, s.Security);
  if (ln.empty()) return std::nullopt;
  TConnectionSettings pub = s;
  pub.Security = TConnectionSettings::TSecurity::None;
  pub.ClientAddress = 16;
  pub.Password.clear();
  pub.CipherKey.clear();
  pub.AuthKey.clear();
  pub.ReadInvocationCounter = false;
  pub.PingSeconds = 0;
  Log("Invocation counter: " + ln + " through the public client");
  // Errors of this read are not the user's business: the prompt is kept out of it.
  IUserPrompt* prompt = FPrompt;
  FPrompt = nullptr;
  struct Restore {
    TDlmsSession& s;
    IUserPrompt* p;
    ~Restore() { s.FPrompt = p; }
  } restore{*this, prompt};
  std::optional<uint32_t> counter;
  try {
    Open(pub, false);
    auto o = MeterObject(1, ln);
    if (o->getRequest(nullptr, false, 2, {}) == 0 && !o->GetAttributes(2)->getError && o->Raw()) {
      // double-long-unsigned, nothing else
      const Bytes b = o->Raw()->ToBytes();
      if (b.size() == 5 && b[0] == 0x06) counter = uint32_t(b[1]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 8 | b[4];
      else Log("Invocation counter: not a double-long-unsigned");
    }
  } catch (const std::exception& e) {
    Log(std::string("Invocation counter not read: ") + e.what());
  }
  try {
    Disconnect();
  } catch (...) {
  }
  TakeShownFailure();
  // The meter needs a moment before the next association on the same line.
  if (CounterPauseMs > 0) QThread::msleep(static_cast<unsigned long>(CounterPauseMs));
  return counter;
}

void TDlmsSession::Open(const TConnectionSettings& given, bool association) {
  if (std::string why = given.Check(); !why.empty()) throw TLocalException::Plain(why);
  TConnectionSettings s = given;
  if (s.ReadInvocationCounter) {
    if (std::optional<uint32_t> counter = ReadCounter(s)) {
      s.InvocationCounter = *counter;
      Log("Invocation counter: " + std::to_string(*counter));
    }
  }
  if (s.Port == TConnectionSettings::TPort::Tcp)
    ConnectTcp(s.Host, std::to_string(s.TcpPort), s.ClientAddress, s.ServerAddress, s.Password, s.ParamText(),
               s.BuildSecurity(), association);
  else
    Connect(s.SerialDevice, s.BaudRate, s.ClientAddress, s.ServerAddress, s.Password, s.ParamText(), s.BuildSecurity(),
            association);
}

std::string TDlmsSession::TakeShownFailure() {
  std::lock_guard lock(FConnectErrorLock);
  std::string f;
  f.swap(FShownFailure);
  return f;
}

void TDlmsSession::ShowFailure(const std::string& message) {
  {
    std::lock_guard lock(FConnectErrorLock);
    FShownFailure = message;
  }
  Log(message);
  if (!FPrompt) return;
  RunOnUiThread([&] { FPrompt->ShowError(message); });
}

std::string TDlmsSession::TakeConnectError() {
  std::lock_guard lock(FConnectErrorLock);
  std::string e;
  e.swap(FConnectError);
  return e;
}

void TDlmsSession::ShowSilentMeter() {
  if (std::string silent = TakeConnectError(); !silent.empty()) ShowFailure(silent);
}

void TDlmsSession::ConnectModeE(const std::string& params, const PSettings& settings) {
  FlagGuard connecting(FConnecting);
  TakeConnectError();
  if (FModeE) {
    try {
      if (!FTcp) {
        // The sign-on port and the DLMS port are the same device, opened one after the other.
        FDlmsCom->Close();
        FjPort.setPortName(FDlmsCom->PortName());
        FjPort.setBaudRate(FDlmsCom->BaudRate());
        FjPort.SetTimeoutPort(FDlmsCom->TotalTimeoutConstant());
        FModeEOpening.setModeE(true);
        FModeEOpening.Sleep = ModeESleep;
        if (!FjPort.Open()) Abort();
        struct Closer {
          TjPort& p;
          ~Closer() { p.Close(); }
        } closer{FjPort};
        if (!FModeEOpening.StartModeE()) Abort();
      } else {
        if (!FDlmsTcp->getConnect()) FDlmsTcp->Open({});
        ModeEOverTcp(*FDlmsTcp, &FEvent, FDlmsTcp->TotalTimeoutConstant(), ModeESleep);
      }
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      ShowFailure(e.what());
      Abort();
    }
  }
  SetStates(FStates | kLinkUp);
  try {
    FDevice->Connect(params, settings);
  } catch (const EAbort&) {
    DropLink();
    ShowSilentMeter();
    throw;
  } catch (const std::exception& e) {
    DropLink();
    ShowFailure(e.what());
    Abort();
  }
  Touch();
}

void TDlmsSession::DropLink() {
  if (!(FStates & kLinkUp)) {
    // Even a link that is already down leaves no port open behind it.
    if (auto p = FDevice->Port(); p && p->getConnect()) p->Close();
    return;
  }
  SetStates(FStates & ~kLinkUp);
  RepeatGuard once(*FDevice, 1);
  FlagGuard closing(FClosing);
  try {
    FDevice->Disconnect();
  } catch (const std::exception& e) {
    Log(e.what());
  } catch (...) {
  }
  if (auto p = FDevice->Port(); p && p->getConnect()) p->Close();
}

void TDlmsSession::SetTimerRunning(bool on) {
  // A timer belongs to its thread: a worker that connects or disconnects hands the switch over.
  if (QThread::currentThread() == FTimer.thread()) {
    on ? FTimer.start() : FTimer.stop();
    return;
  }
  QMetaObject::invokeMethod(&FTimer, on ? "start" : "stop", Qt::QueuedConnection);
}

void TDlmsSession::Disconnect() {
  SetTimerRunning(false);
  SetStates(FStates & ~kWanted);
  DropLink();
  FErrorShown = false;
  FMeterDescription.reset();
}

void TDlmsSession::OnStartRequest(TDevice&, TMethod, const PDevObject&) {
  if (!(FStates & kWanted)) throw TLocalException("DlmsManager", {}, TExceptions::eNoConnection);
  // The failure that made the link unusable has been shown; the job ends instead of trying every request.
  if (FGaveUp) Abort();
  ++FRequestCount;
  if (!(FStates & kLinkUp)) ConnectModeE({}, FSettings);
}

void TDlmsSession::OnDeviceLog(TDevice&, TMethod, const PDevObject& obj) {
  if (!obj) return;
  PData bytes = obj->Log();
  const Bytes data = bytes ? bytes->ToBytes() : Bytes{};
  const std::string& name = obj->GetName();
  std::string line = FormatTraceLine(name, data.data(), data.size(), obj->LogMasks());
  // A frame sent or received is named after its bytes (what it is and the message it carries).
  if (name == "-->" || name == "<-- ")
    if (std::string what = FrameName(data.data(), data.size()); !what.empty()) line += " " + what;
  Log(line);
  if (IsCancelled && !FClosing && (name.rfind("<--", 0) == 0 || name.rfind("-->", 0) == 0) && IsCancelled()) Abort();
  Touch();
  FErrorShown = false;
}

void TDlmsSession::OnException(TDevice&, TMethod, const PDevObject&, const std::exception* e, TExceptionAction& action) {
  if (!e) return;
  if (dynamic_cast<const EAbort*>(e)) return;
  if (FDlms->LinkFaultReported()) {
    Log(e->what());
    std::unique_lock lock(FConnectErrorLock);
    if (FConnecting) {
      // A link failure while connecting is reported once, when the connection gives up.
      if (FConnectError.empty()) FConnectError = e->what();
      return;
    }
    // During a request: drop the link quietly; the request is repeated over a new connection or its
    // failure shown once (OnRequestFailed). The DISC of a link being dropped fails unheard.
    if (FClosing) return;
    FLinkFailure = e->what();
    if (FDlms->TroubledInARow() >= THdlc::kMaxTroubledExchanges) FGaveUp = true;
    lock.unlock();
    DropLink();
    return;
  }
  const std::string message = e->what();
  Log(message);
  if (LinkUp() && action != TExceptionAction::eaAbort && FPrompt) {
    FErrorShown = true;
    bool abort = false;
    RunOnUiThread([&] { abort = FPrompt->AskAbort(message); });
    action = abort ? TExceptionAction::eaAbort : TExceptionAction::eaIgnore;
  }
  if (action == TExceptionAction::eaAbort)
    DropLink();
  else
    FErrorShown = false;
}

void TDlmsSession::ShowLinkFailure() {
  std::string failure;
  {
    std::lock_guard lock(FConnectErrorLock);
    failure.swap(FLinkFailure);
  }
  if (!failure.empty()) ShowFailure(failure);
}

bool TDlmsSession::OnRequestFailed(TMethod kind, int round) {
  {
    std::lock_guard lock(FConnectErrorLock);
    // Not a link failure (a cancel, an Abort chosen by the user): nothing to repeat or show.
    if (FLinkFailure.empty()) return false;
  }
  const bool cancelled = IsCancelled && IsCancelled();
  if (round > 0 || kind == TMethod::mAction || FGaveUp || cancelled || FConnecting || !(FStates & kWanted)) {
    if (cancelled) {
      std::lock_guard lock(FConnectErrorLock);
      FLinkFailure.clear();
    } else {
      ShowLinkFailure();
    }
    return false;
  }
  {
    std::lock_guard lock(FConnectErrorLock);
    Log("Link lost (" + FLinkFailure + "): connecting again to repeat the request");
    FLinkFailure.clear();
  }
  ConnectModeE({}, FSettings);
  return true;
}

void TDlmsSession::CheckTimers() {
  if (!LinkUp() || FErrorShown) return;
  const int64_t idle = NowMs() - FLastFrameMs;
  const bool drop = FInactivityMs > 0 && idle >= FInactivityMs;
  const bool ping = !drop && FPingMs > 0 && idle >= FPingMs;
  if (!drop && !ping) return;
  // A request holds the protocol lock: skip this tick rather than wait for it.
  std::unique_lock lock(FDlms->Lock(), std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (drop) {
    Log("Inactivity: link dropped");
    DropLink();
    return;
  }
  Touch();
  try {
    MeterObject(1, "1.0.0.2.0.255")->getRequest(nullptr, false, 2, {});
  } catch (...) {
  }
}

std::shared_ptr<TDlmsObject> TDlmsSession::MeterObject(int classId, const std::string& ln) {
  return NewDlmsObject(FDevice.get(), classId, ln);
}

TShownValue TDlmsSession::ShowAttribute(TDlmsObject& obj, int attr, const TValueTextOptions& options) {
  PAttribute a = obj.GetAttributes(attr);
  TValueItem item = ValueItemFor(obj.Obis(), obj.ClassID(), attr, options.Language);
  // The value attributes of registers and the attribute holding their scaler_unit.
  const int cls = obj.ClassID();
  const int scalerAttr = cls == 3 || cls == 4 ? 3 : cls == 5 ? 4 : 0;
  const bool value = (cls == 3 || cls == 4) ? attr == 2 : cls == 5 && (attr == 2 || attr == 3);
  if (scalerAttr && value && a->Data) {
    PAttribute su = obj.GetAttributes(scalerAttr);
    if (!su->Data) obj.getRequest(nullptr, false, scalerAttr, {});
    if (su->Data && !su->getError) {
      ScalerUnitOf(su->Data, item.Scaler, item.Unit);
      item.Scaled = true;
      // The value rule takes the unit read (kilo for W, VA, var and their hours); the text is the unit shown.
      item.UnitText = UnitText(RegisterDisplayUnit(item.Unit), options.Language);
    }
  }
  return ShowValue(a->Data, item, options);
}

void TDlmsSession::Identify() {
  FIdentifyProblem.clear();
  // `what` names the text when it must decode; a refused GET of an optional one is no problem.
  auto read = [this](int cls, const char* ln, const char* what, bool optional) -> QString {
    auto o = MeterObject(cls, ln);
    const bool answered = o->getRequest(nullptr, false, 2, {}) == 0 && !o->GetAttributes(2)->getError;
    if (what && FIdentifyProblem.empty() && (answered || !optional)) {
      const std::string why = answered ? NotIdentificationText(*o) : std::string("it could not be read");
      if (!why.empty()) FIdentifyProblem = std::string("the meter's ") + what + " (" + ln + ") cannot be decoded: " + why;
    }
    return answered ? ValueText(*o, 2) : QString();
  };
  FMeterSoft = read(1, "1.0.0.2.0.255", nullptr, true);
  FMeterNum = read(1, "0.0.96.1.4.255", "serial number", false);
  FMeterSoftVers = "0300";
  FMeterType = "VuX";
  if (QString t = read(1, "0.0.96.1.3.255", "type", true); !t.isEmpty()) FMeterType = t;
}

std::string TDlmsSession::GetMeterVers() {
  TMeterVers v = qorv::GetMeterVers(FMeterType, FMeterSoft, FIsClock, FClientAddress);
  FIsRelay = v.IsRelay;
  return v.Tags;
}

std::string TDlmsSession::SendCommand(const std::string& command, const std::string& value) {
  const TMeterCommand* c = FindMeterCommand(command);
  if (!c) throw TLocalException::Plain("Unknown command \"" + command + "\" (commands: " + MeterCommandNames() + ")");
  return RunCommand(*c, value);
}

std::string TDlmsSession::RunCommand(const TMeterCommand& command, const std::string& value) {
  if (!Connected()) throw TLocalException("DlmsManager", {}, TExceptions::eNoConnection);
  auto check = [&](int rc) {
    if (rc != 0) throw TLocalException::Plain("Command \"" + command.Name + "\" failed", std::to_string(rc));
  };
  std::string result = value;
  for (const TCommandStep& step : command.Steps) {
    auto o = MeterObject(step.ClassId, step.Ln);
    switch (step.Kind) {
    case TCommandStepKind::Set:
    case TCommandStepKind::SetText: {
      Bytes v = step.Value;
      if (step.Kind == TCommandStepKind::SetText) {
        // Padded with zero bytes to 36 characters (more than 35).
        std::string s = value;
        if (s.size() < 36) s.resize(36, '\0');
        if (s.size() > 255) throw TLocalException("DataError", {}, TExceptions::eMaxSize);
        v = {0x0A};
        AppendAxdrLength(v, s.size());
        v.insert(v.end(), s.begin(), s.end());
      }
      o->GetAttributes(step.Index)->NewData = v;
      check(o->setRequest(nullptr, false, step.Index, {}));
      break;
    }
    case TCommandStepKind::Action:
      if (!step.Value.empty()) {
        TData d(step.Value);
        o->GetMethods(step.Index)->Data = TDlmsObject::getVuxData(d);
      }
      check(o->action(false, step.Index));
      break;
    case TCommandStepKind::Get:
      check(o->getRequest(nullptr, false, step.Index, {}));
      result = ValueText(*o, step.Index).toStdString();
      break;
    case TCommandStepKind::GetLowNibble: {
      check(o->getRequest(nullptr, false, step.Index, {}));
      PAttribute a = o->GetAttributes(step.Index);
      bool ok = false;
      long long n = a && a->Data ? a->Data->Val().toLongLong(&ok) : 0;
      result = ok ? std::to_string(n & 0x0F) : std::string();
      break;
    }
    }
  }
  return result;
}

} // namespace qorv

namespace qorv {

QDomElement TDlmsSession::CachePath(const std::string& dottedPath) {
  QDomElement node = FXmlConfig.documentElement();
  for (const QString& step : QString::fromStdString(dottedPath).split('.', Qt::SkipEmptyParts)) {
    QString name = XmlNameFrom(step);
    QDomElement next = node.firstChildElement(name);
    if (next.isNull()) next = node.appendChild(FXmlConfig.createElement(name)).toElement();
    node = next;
  }
  return node;
}

void TDlmsSession::SaveCache() {
  try {
    EnsureFolder(FDataFolder);
  } catch (const std::exception& e) {
    Log(e.what());
    return;
  }
  // Written whole or not at all, so a crash never leaves half a cache.
  if (!WritePrivateFile(QString::fromStdString(FConfFileName), xml::Write(FXmlConfig))) Log("Cannot write " + FConfFileName);
}

QDomElement TDlmsSession::GetDlmsAssociationObjects(bool forceRead) {
  Identify();
  QDomElement node = CachePath(AssociationCacheKey(FClientAddress, FMeterSoft));
  QDomElement list = node.firstChildElement();
  bool loaded = false;
  if (!forceRead && !list.isNull()) {
    try {
      FDevice->LoadObjectList(xml::Write(list, -1));
      loaded = true;
    } catch (const std::exception& e) {
      Log(std::string("Object list cache ignored: ") + e.what());
    }
  }
  if (!loaded) {
    QByteArray listXml = FDevice->ReadObjectList();
    QDomDocument doc = xml::ParseOrThrow(listXml);
    while (!node.firstChild().isNull()) node.removeChild(node.firstChild());
    node.appendChild(FXmlConfig.importNode(doc.documentElement(), true));
    SaveCache();
  }
  FAssociationObjects.clear();
  FIsClock = false;
  for (const PDlmsObject& o : FDevice->ObjectList().Items()) {
    const std::string ln = o->Obis().ToString();
    if (o->ClassID() == 8 && ln == "0.0.1.0.0.255") FIsClock = true;
    FAssociationObjects[ln] = o;
  }
  FMeterVers = GetMeterVers();
  FMeterDescription.reset();
  return node;
}

TMeterDescription& TDlmsSession::MeterDescription() {
  if (!FMeterDescription) {
    TObjectListView view;
    for (const PDlmsObject& o : FDevice->ObjectList().Items()) {
      TMeterObject m;
      m.ClassId = static_cast<uint16_t>(o->ClassID());
      m.Ln = o->Obis();
      for (int a : o->AttributeList()) m.AttributeAccess[a] = o->GetAttributes(a)->Access;
      for (int mi : o->MethodList()) m.MethodAccess[mi] = o->GetMethods(mi)->Access;
      view.Add(std::move(m));
    }
    TMeterIdentity id;
    id.ProtocolVersion = FMeterSoftVers.isEmpty() ? QStringLiteral("0300") : FMeterSoftVers;
    id.Vers = QString::fromStdString(FMeterVers.empty() ? std::string("ALL;") : FMeterVers);
    FMeterDescription = std::make_unique<TMeterDescription>(TDescription::Instance(), id, std::move(view));
    FMeterDescription->SetReport([this](const QDomElement& e, const std::string& message) {
      Log("Description: " + e.tagName().toStdString() + ": " + message);
    });
  }
  return *FMeterDescription;
}

QDomElement TDlmsSession::GetDlmsConfig() { return MeterDescription().GetDlmsConfig(); }
QDomElement TDlmsSession::GetDlmsRead() { return MeterDescription().GetDlmsRead(); }
QDomElement TDlmsSession::GetDlmsProtocol() { return MeterDescription().GetDlmsProtocol(); }

void TDlmsSession::SaveConfig(const std::string& fileName) {
  QDomElement node = CachePath("public.AssociationObjects");
  node.setAttribute("ClientAddress", FClientAddress);
  while (!node.firstChild().isNull()) node.removeChild(node.firstChild());
  QDomDocument doc = xml::ParseOrThrow(FDevice->ObjectList().BuildXml());
  node.appendChild(FXmlConfig.importNode(doc.documentElement(), true));
  if (!WritePrivateFile(QString::fromStdString(fileName), xml::Write(FXmlConfig))) throw TLocalException::OSError(EIO, fileName);
}

void TDlmsSession::LoadConfig(const std::string& fileName) {
  QByteArray text;
  QString error;
  if (!xml::ReadFile(QString::fromStdString(fileName), text, &error)) throw TLocalException::Plain(error.toStdString());
  QDomDocument doc = xml::ParseOrThrow(text);
  QDomElement list = doc.documentElement().firstChildElement("public").firstChildElement("AssociationObjects").firstChildElement();
  if (list.isNull()) throw TLocalException::Plain("No object list in " + fileName);
  FDevice->LoadObjectList(xml::Write(list, -1));
  FAssociationObjects.clear();
  for (const PDlmsObject& o : FDevice->ObjectList().Items()) FAssociationObjects[o->Obis().ToString()] = o;
  FMeterDescription.reset();
}

PDlmsObject TDlmsSession::GetClock() { return FDevice->GetObject(8, "0.0.1.0.0.255"); }

} // namespace qorv
