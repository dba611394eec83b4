#include "base/TimeStamp.h"

#include <cstdio>
#include <ctime>

namespace qorv {

namespace {
std::tm Local(TimePoint t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

int Millis(TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}
} // namespace

std::string LogStamp(TimePoint t) {
  std::tm tm = Local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d %02d:%02d:%02d:%03d ", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, Millis(t));
  return buf;
}

std::string FileStamp(TimePoint t) {
  std::tm tm = Local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

} // namespace qorv
