#include "transport/Event.h"

#include <cstring>

#include "base/Errors.h"

namespace qorv {

TjEvent::TjEvent(std::string logFolder, TTraceSink::Clock clock) : FSink(std::move(logFolder), std::move(clock)) {}

TjEvent::~TjEvent() {
  for (TjEvent** holder : FLink)
    if (holder && *holder == this) *holder = nullptr;
}

void TjEvent::AddLog(const void* sender, TjMsg messId, TjMsgType msgType, const std::string& mess) {
  if (FIgnoreLog) return;
  std::string line = FSink.Log(mess);
  if (OnLogEvent) OnLogEvent(TjMsgID::Make(sender, 0, messId, msgType, TjMsgSource::mtsProgram), line);
}

void TjEvent::AddLog(const TjMsgID& id) { AddLog(id.jObj, id.jMsg, id.jMsgType, Localize(id)); }

std::string TjEvent::Localize(const TjMsgID& id) {
  std::string text = id.jText;
  if (OnLocalizeMessage) OnLocalizeMessage(id, text);
  return text;
}

std::string TjEvent::AddMessageID(const TjMsgID& id, bool isRaise) {
  std::string text = Localize(id);
  AddLog(id.jObj, id.jMsg, id.jMsgType, text);
  if (isRaise) {
    {
      std::lock_guard lock(FQueueLock);
      FExceptions.emplace_back(text, id);
    }
    RaiseExceptions();
  }
  return text;
}

TjMsgID TjEvent::GetLastErrorMessage(int osError) const {
  char buf[256];
  return TjMsgID::Make(this, osError, TjMsg::mtiOther, TjMsgType::mttError, TjMsgSource::mtsOS,
                       strerror_r(osError, buf, sizeof buf));
}

std::string TjEvent::AddLastErrorMessage(int osError, bool isRaise) {
  return AddMessageID(GetLastErrorMessage(osError), isRaise);
}

std::string TjEvent::MessageText(const TjMsgID& id) {
  TjMsgID m = id;
  m.jText = std::string(MsgTypeName(id.jMsgType)) + " № " + std::to_string(id.jCod) + " \"" + MsgName(id.jMsg) +
            "\" from " + MsgSourceName(id.jMsgSource);
  return Localize(m);
}

void TjEvent::RaiseException(const TjMsgID& id) {
  std::string text = Localize(id);
  if (OnMessageEvent) {
    OnMessageEvent(id, text);
    return;
  }
  throw TLocalException::Plain(text, std::to_string(id.jCod));
}

void TjEvent::RaiseExceptions() {
  std::vector<std::pair<std::string, TjMsgID>> pending;
  {
    std::lock_guard lock(FQueueLock);
    pending.swap(FExceptions);
  }
  // The queue is already empty: a message that fails to show, and those behind it, are not shown twice.
  for (const auto& [text, id] : pending) {
    if (!OnMessageEvent) throw TLocalException::Plain(text, std::to_string(id.jCod));
    OnMessageEvent(id, text);
  }
}

void TjEvent::AddLink(TjEvent** holder) {
  if (holder) FLink.push_back(holder);
}

void TjEvent::DropLink(TjEvent** holder) { std::erase(FLink, holder); }

void TjEvent::setFileName(const std::string& v) {
  FFileName = v;
  if (FLogToFile) FSink.SetFileName(FFileName);
}

void TjEvent::setLogToFile(bool v) {
  FLogToFile = v && !FFileName.empty();
  if (FLogToFile) FSink.SetFileName(FFileName);
  FSink.SetFileEnabled(FLogToFile || FFileName.empty());
}

void TjEvent::setAddTimeToLog(bool v) {
  FAddTimeToLog = v;
  FSink.SetStamping(v);
}

std::string LocalizeMessage(const TjMsgID& id, const TResourceLookup& lookup) {
  const std::string section = MsgTypeName(id.jMsgType);
  const bool other = id.jMsg == TjMsg::mtiOther;
  const std::string key = other ? "LastError" + std::to_string(id.jCod) : std::string(MsgName(id.jMsg));
  std::string text = lookup ? lookup(section, key, id.jText) : id.jText;
  if (text.empty() && !other) text = MsgName(id.jMsg);
  std::string typeCaption = lookup ? lookup("Types_mtt", section, section) : section;
  std::string sourceCaption = lookup ? lookup("Types_mts", MsgSourceName(id.jMsgSource), {}) : std::string();
  if (!sourceCaption.empty())
    return typeCaption + ": " + sourceCaption + " № " + std::to_string(id.jCod) + " \r\"" + text + "\"";
  return typeCaption + ": \"" + text + "\"";
}

} // namespace qorv
