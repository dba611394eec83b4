#pragma once
// TjEvent: the message and log hub. It stamps log lines, writes them to an optional log file, hands them to a
// log callback (the session window's memo), localizes numbered messages through a callback, and queues the
// messages that must be shown to the user.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"
#include "transport/Trace.h"

namespace qorv {

class TjEvent : public IjEventSink {
public:
  using TOnLogEvent = std::function<void(const TjMsgID& id, const std::string& line)>;
  using TOnLocalizeMessage = std::function<void(const TjMsgID& id, std::string& text)>;
  using TOnMessageEvent = std::function<void(const TjMsgID& id, const std::string& text)>;

  // `logFolder`: where a log file is named by the first line (empty: only an explicit FileName is written).
  explicit TjEvent(std::string logFolder = {}, TTraceSink::Clock clock = {});
  ~TjEvent() override;

  // One log line: dropped when IgnoreLog; stamped when AddTimeToLog; written to the log file; handed to OnLogEvent.
  void AddLog(const void* sender, TjMsg messId, TjMsgType msgType, const std::string& mess);
  void AddLog(const TjMsgID& id);
  void Log(const std::string& line) override { AddLog(nullptr, TjMsg::mtiNull, TjMsgType::mttInformation, line); }
  std::string AddMessageID(const TjMsgID& id, bool isRaise) override;
  std::string AddLastErrorMessage(int osError, bool isRaise);
  TjMsgID GetLastErrorMessage(int osError) const;
  // The text of a message box: type name, " № ", code, blank, the kind's name in quotes, " from ", source name;
  // then localized.
  std::string MessageText(const TjMsgID& id);
  // Localizes and shows through OnMessageEvent; with nobody to show it, raises it as an exception.
  void RaiseException(const TjMsgID& id);
  // Shows and removes every queued message, oldest first (removed even when showing one fails).
  void RaiseExceptions();
  std::string Localize(const TjMsgID& id);

  // Objects that hold a pointer to this hub; each is cleared when the hub is destroyed.
  void AddLink(TjEvent** holder);
  void DropLink(TjEvent** holder);

  const std::string& FileName() const { return FFileName; }
  void setFileName(const std::string& v);
  bool LogToFile() const { return FLogToFile; }
  void setLogToFile(bool v);
  bool IgnoreLog() const { return FIgnoreLog; }
  void setIgnoreLog(bool v) { FIgnoreLog = v; }
  bool AddTimeToLog() const { return FAddTimeToLog; }
  void setAddTimeToLog(bool v);
  TTraceSink& Sink() { return FSink; }

  TOnLogEvent OnLogEvent;
  TOnLocalizeMessage OnLocalizeMessage;
  TOnMessageEvent OnMessageEvent;

private:
  TTraceSink FSink;
  std::string FFileName;
  bool FLogToFile = false;
  bool FIgnoreLog = false;
  bool FAddTimeToLog = true;
  std::mutex FQueueLock;
  std::vector<std::pair<std::string, TjMsgID>> FExceptions;
  std::vector<TjEvent**> FLink;
};

// The display text of a message (the localization callback the session manager installs). `lookup(section, key,
// default)` reads the localization resource; a missing entry gives the default.
using TResourceLookup = std::function<std::string(const std::string& section, const std::string& key,
                                                  const std::string& def)>;
std::string LocalizeMessage(const TjMsgID& id, const TResourceLookup& lookup);

} // namespace qorv
