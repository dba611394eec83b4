#pragma once
// TDlmsSession: the one door to the connected meter (the core of the session manager window). It owns the serial
// and TCP ports, the device with its DLMS protocol, the sign-on port with its IEC opening, the event hub with the
// exchange trace, and the two link timers. It connects, keeps the link alive or drops it when idle, reconnects at
// the next request, turns errors into one message for the user, identifies the meter and runs named commands.
//
// The window (or the command line) supplies the user's side through IUserPrompt.

#include <QDomDocument>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cosem/ElectricityMeter.h"
#include "cosem/ValueText.h"
#include "protocols/Device.h"
#include "protocols/ModeE.h"
#include "session/ConnectionSettings.h"
#include "session/MeterCommands.h"
#include "session/MeterVers.h"
#include "transport/ComPortSerial.h"
#include "transport/Event.h"
#include "transport/SignOnPort.h"
#include "transport/TcpClient.h"

namespace qorv {

class TDlms;
class TDlmsObject;
class TMeterDescription;

class IUserPrompt {
public:
  virtual ~IUserPrompt() = default;
  // An error while connecting: shown with OK.
  virtual void ShowError(const std::string& message) = 0;
  // An error during a request: true for Abort, false for Ignore.
  virtual bool AskAbort(const std::string& message) = 0;
};

class TDlmsSession : public QObject {
  Q_OBJECT
public:
  // States: bit 0 a connection is wanted, bit 1 the link and association are up.
  static constexpr int kWanted = 1;
  static constexpr int kLinkUp = 2;

  // `dataFolder`: where "Log/" goes (empty: the program's data folder).
  explicit TDlmsSession(const std::string& dataFolder = {}, QObject* parent = nullptr);
  ~TDlmsSession() override;

  // Serial connection. `params`: "timeout" (ms, 2000), "disctimeout" (s), "ping" (s, 0 = off), "modeE" (0/1),
  // "strictaddress" (0/1: answers from another server address are discarded, not only noted in the trace),
  // "defaultpassword" (0/1: a low-level association given no password sends the program's default password
  // setting; without it such an association is refused and nothing is sent), "passwordexact" (0/1: the
  // low-level password goes as typed, for meters of other makers; VUX meters take it zero-padded to 16 bytes).
  //
  // A request that loses the link (no answer or no sound frame after the link's repeats) is sent once more
  // over a new connection, except an ACTION, which the meter may have carried out already. When that fails
  // too, or the link gave up as unusable, the failure is shown once and the request ends in the quiet abort.
  void Connect(const std::string& port, uint32_t baudRate, int clientAddr, int serverAddr, const std::string& password,
               const std::string& params, const PSettings& settings, bool association);
  void ConnectTcp(const std::string& host, const std::string& port, int clientAddr, int serverAddr,
                  const std::string& password, const std::string& params, const PSettings& settings,
                  bool association);
  // Connects as the settings say (checked first: a fault is raised with its reason before anything opens).
  // With ReadInvocationCounter, an HLS connection first reads its client's invocation counter (ReadCounter).
  void Open(const TConnectionSettings& settings, bool association);
  // The invocation counter the meter expects next from the settings' client, read through the public client
  // (client 16 without security, no object list), then that connection is closed and, after
  // CounterPauseMs, the next one may start. Nothing is shown to the user: a meter without the counter or a
  // failed read gives nullopt, and the connection that follows reports what is wrong.
  std::optional<uint32_t> ReadCounter(const TConnectionSettings& settings);
  int CounterPauseMs = 1000;
  // The last failure shown through the prompt's ShowError (a connection that gave up, a request that lost the
  // link), taken and cleared: a job names it when it reports what it could not finish.
  std::string TakeShownFailure();
  // The sign-on (when mode E) and the link with its association; also the automatic reconnection.
  void ConnectModeE(const std::string& params, const PSettings& settings);
  void Disconnect();
  bool Connected() const { return (FStates & kWanted) != 0; }
  bool LinkUp() const { return (FStates & kLinkUp) != 0; }
  int States() const { return FStates; }
  int UserId() const { return FClientAddress; }
  bool ModeE() const { return FModeE; }

  // Identification read from the meter (filled by Identify / the object-list step).
  void Identify();
  // Why the last Identify did not give a usable identification (the serial number missing, empty or not a
  // text or number; the type not a text or number); empty when it did. A meter without a type object keeps
  // the default type and is not a problem.
  const std::string& IdentifyProblem() const { return FIdentifyProblem; }
  const QString& MeterType() const { return FMeterType; }
  const QString& MeterSoft() const { return FMeterSoft; }
  const QString& MeterNum() const { return FMeterNum; }
  bool IsClock() const { return FIsClock; }
  void setIsClock(bool v) { FIsClock = v; }
  bool IsRelay() const { return FIsRelay; }
  std::string GetMeterVers();

  // The meter's object list, from the cache file "DConf.cache" (shared by client address and firmware) or, when
  // absent or `forceRead`, read from the meter and cached. Also identifies the meter and derives its feature tags.
  // Returns the cache node of this meter.
  QDomElement GetDlmsAssociationObjects(bool forceRead);
  // The meter's objects by logical name (dotted decimal).
  const std::map<std::string, PDlmsObject>& AssociationObjects() const { return FAssociationObjects; }
  // The pruned "Config", "Read" and "Protocol" parts of the description for this meter, built on first use.
  QDomElement GetDlmsConfig();
  QDomElement GetDlmsRead();
  QDomElement GetDlmsProtocol();
  // The object list to and from a file (node "public.AssociationObjects" with the client address).
  void SaveConfig(const std::string& fileName);
  void LoadConfig(const std::string& fileName);
  // The clock object 0.0.1.0.0.255 (class 8).
  PDlmsObject GetClock();
  const std::string& ConfFileName() const { return FConfFileName; }
  const std::string& MeterVers() const { return FMeterVers; }

  // A named meter command of MeterCommands() ("RelayOn", "RelayOff", "GetRelayState", ...): the text read for
  // a reading command, else `value`. An unknown name raises an error that lists the commands, before
  // anything is sent; a command needs a connection: without one it raises "No connection".
  std::string SendCommand(const std::string& command, const std::string& value = {});
  // Runs a command's steps in order (a named one, or a method of a configuration page, MethodCommand). Without
  // a connection it raises "No connection" before anything is sent; a step the meter refuses raises, so a
  // command that returns was accepted by the meter whole.
  std::string RunCommand(const TMeterCommand& command, const std::string& value = {});

  // One line into the exchange trace (stamped, filed, shown).
  void Log(const std::string& line);

  void setPrompt(IUserPrompt* prompt) { FPrompt = prompt; }
  TElectricityMeter& Device() { return *FDevice; }
  TDlms& Dlms() { return *FDlms; }
  TjEvent& Event() { return FEvent; }
  TjCOMPort& DlmsCom() { return *FDlmsCom; }
  TjTCPClient& DlmsTcp() { return *FDlmsTcp; }
  TjPort& SignOnPort() { return FjPort; }
  TjPortStat& Stat() { return FStat; }
  long RequestCount() const { return FRequestCount; }
  int InactivityMs() const { return FInactivityMs; }
  int PingMs() const { return FPingMs; }
  // Called on the UI thread by the timer; exposed so tests can tick without waiting.
  void CheckTimers();
  // Makes an object of the current meter that goes through the request cycle.
  std::shared_ptr<TDlmsObject> MeterObject(int classId, const std::string& ln);
  // An attribute read into obj as a person reads it, in the language: with the description's choices, bit
  // names and kind, and a register's value scaled in its unit (its scaler_unit is read when obj lacks it).
  TShownValue ShowAttribute(TDlmsObject& obj, int attr, const TValueTextOptions& options);

  // Sleep of the IEC opening (tests may record the waits instead).
  TModeEOpening::Sleeper ModeESleep;
  // Progress of a running read: the number of each block of a long answer as "(n)", as the DLMS layer reports
  // it, and the cancel question asked at
  // every frame sent or received, from the first frame of the connection on (a cancelled connection or
  // request stops with the quiet abort).
  std::function<void(const std::string&)> OnProgressText;
  std::function<bool()> IsCancelled;

signals:
  // The link went up or down, or the session connected or disconnected.
  void StateChanged(int states);

private:
  void ApplyParams(const std::string& params, std::atomic<uint32_t>& portTimeout);
  void ConnectCommon(int clientAddr, int serverAddr, const std::string& password, const PSettings& settings,
                     bool association);
  void DropLink();
  void SetTimerRunning(bool on);
  void Touch();
  void OnStartRequest(TDevice&, TMethod, const PDevObject&);
  void OnDeviceLog(TDevice&, TMethod, const PDevObject& obj);
  void OnException(TDevice&, TMethod method, const PDevObject& obj, const std::exception* e, TExceptionAction& action);
  bool OnRequestFailed(TMethod kind, int round);
  // Shows the link failure held for the current request, if any (once).
  void ShowLinkFailure();
  // Logs a failure, keeps it for TakeShownFailure and shows it through the prompt on the UI thread.
  void ShowFailure(const std::string& message);
  void SetStates(int states);
  std::string TakeConnectError();
  // Shows the silent-meter error noted while connecting, if any (once).
  void ShowSilentMeter();

  std::string FDataFolder;
  TjEvent FEvent;
  std::shared_ptr<TjCOMPort> FDlmsCom;
  std::shared_ptr<TjTCPClient> FDlmsTcp;
  std::unique_ptr<TElectricityMeter> FDevice;
  std::shared_ptr<TDlms> FDlms;
  TjPort FjPort;
  TModeEOpening FModeEOpening;
  QTimer FTimer;
  IUserPrompt* FPrompt = nullptr;

  std::atomic<int> FStates{0};
  std::atomic<long> FRequestCount{0};
  std::atomic<bool> FConnecting{false};
  std::mutex FConnectErrorLock;
  std::string FConnectError; // "no answer" while connecting, shown once when the connection gives up
  std::atomic<bool> FErrorShown{false}; // an error record is held: the timers do nothing
  std::string FLinkFailure; // the link failure of the running request (under FConnectErrorLock)
  std::string FShownFailure; // the last failure shown (under FConnectErrorLock)
  std::atomic<bool> FGaveUp{false}; // the link proved unusable: requests fail until the next connection
  std::atomic<bool> FClosing{false}; // the link is being dropped: a cancel does not stop the DISC
  std::atomic<int64_t> FLastFrameMs{0};
  std::atomic<int> FInactivityMs{5000};
  std::atomic<int> FPingMs{0};
  bool FModeE = false;
  bool FUseDefaultPassword = false;
  bool FTcp = false;
  int FClientAddress = 16;
  PSettings FSettings;
  TjPortStat FStat;
  QString FMeterType, FMeterSoft, FMeterNum, FMeterSoftVers;
  std::string FIdentifyProblem;
  bool FIsClock = false, FIsRelay = false;
  std::string FMeterVers;
  std::string FConfFileName;
  QDomDocument FXmlConfig;
  std::map<std::string, PDlmsObject> FAssociationObjects;
  std::unique_ptr<TMeterDescription> FMeterDescription;
  TMeterDescription& MeterDescription();
  QDomElement CachePath(const std::string& dottedPath);
  void SaveCache();
};

} // namespace qorv
