#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "base/Errors.h"
#include "transport/Event.h"

using namespace qorv;

namespace {
TimePoint March5() {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(123);
}

std::string English(const std::string& section, const std::string& key, const std::string& def) {
  static const std::map<std::pair<std::string, std::string>, std::string> texts = {
      {{"mttError", "LastError5"}, "Access denied"},
      {{"mttError", "mtiPortRead0"}, "The device is not responding"},
      {{"Types_mtt", "mttError"}, "Error"},
      {{"Types_mts", "mtsOS"}, "operation system"},
  };
  auto it = texts.find({section, key});
  return it == texts.end() ? def : it->second;
}
} // namespace

TEST(TjEvent, LogLinesAreStampedFiledAndHandedOn) {
  setenv("TZ", "UTC", 1);
  tzset();
  QTemporaryDir dir;
  TjEvent ev({}, [] { return March5(); });
  std::vector<std::string> lines;
  std::vector<TjMsg> kinds;
  ev.OnLogEvent = [&](const TjMsgID& id, const std::string& line) {
    lines.push_back(line);
    kinds.push_back(id.jMsg);
  };
  std::string file = dir.path().toStdString() + "/ev.log";
  ev.setFileName(file);
  ev.setLogToFile(true);
  ev.AddLog(nullptr, TjMsg::mtiOpenPort, TjMsgType::mttInformation, "x");
  ev.setAddTimeToLog(false);
  ev.AddLog(nullptr, TjMsg::mtiNull, TjMsgType::mttInformation, "y");
  ev.setIgnoreLog(true);
  ev.AddLog(nullptr, TjMsg::mtiNull, TjMsgType::mttInformation, "dropped");
  EXPECT_EQ(lines, (std::vector<std::string>{"240305 14:07:09:123 x", "y"}));
  EXPECT_EQ(kinds[0], TjMsg::mtiOpenPort);
  std::ifstream f(file);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "240305 14:07:09:123 x\ny\n");
}

TEST(TjEvent, MessagesAreLocalizedByTypeKindAndSource) {
  auto oserr = TjMsgID::Make(nullptr, 5, TjMsg::mtiOther, TjMsgType::mttError, TjMsgSource::mtsOS, "fallback");
  EXPECT_EQ(LocalizeMessage(oserr, English), "Error: operation system № 5 \r\"Access denied\"");
  auto read0 = TjMsgID::Make(nullptr, 0, TjMsg::mtiPortRead0, TjMsgType::mttError, TjMsgSource::mtsProgram);
  EXPECT_EQ(read0.jCod, static_cast<int>(TjMsg::mtiPortRead0)); // code 0 becomes the kind's ordinal
  EXPECT_EQ(LocalizeMessage(read0, English), "Error: \"The device is not responding\"");
  auto unknown = TjMsgID::Make(nullptr, 0, TjMsg::mtiSocketError, TjMsgType::mttWarning, TjMsgSource::mtsHDLC);
  EXPECT_EQ(LocalizeMessage(unknown, English), "mttWarning: \"mtiSocketError\"");
}

TEST(TjEvent, RaisedMessagesAreShownOnceOrThrownWhenNobodyShowsThem) {
  TjEvent ev;
  ev.OnLocalizeMessage = [](const TjMsgID& id, std::string& text) { text = LocalizeMessage(id, English); };
  auto read0 = TjMsgID::Make(nullptr, 0, TjMsg::mtiPortRead0, TjMsgType::mttError, TjMsgSource::mtsProgram);
  try {
    ev.AddMessageID(read0, true);
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_STREQ(e.what(), "Error: \"The device is not responding\"");
  }
  std::vector<std::string> shown;
  ev.OnMessageEvent = [&](const TjMsgID&, const std::string& t) { shown.push_back(t); };
  EXPECT_EQ(ev.AddMessageID(read0, false), "Error: \"The device is not responding\"");
  EXPECT_TRUE(shown.empty());
  ev.AddMessageID(read0, true);
  ev.RaiseExceptions();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(ev.MessageText(TjMsgID::Make(nullptr, 7, TjMsg::mtiTimeOut, TjMsgType::mttError, TjMsgSource::mtsHDLC)),
            "Error: \"mttError № 7 \"mtiTimeOut\" from mtsHDLC\"");
}

TEST(TjEvent, LinkedHoldersAreClearedOnDestruction) {
  TjEvent* holder = nullptr;
  {
    TjEvent ev;
    holder = &ev;
    ev.AddLink(&holder);
  }
  EXPECT_EQ(holder, nullptr);
}
