#pragma once
// Local-time stamps of log lines and log file names.

#include <chrono>
#include <string>

namespace qorv {

using TimePoint = std::chrono::system_clock::time_point;

// "yymmdd hh:nn:ss:zzz " (with the trailing blank), in local time.
std::string LogStamp(TimePoint t);
// "yymmddhhnnss", in local time.
std::string FileStamp(TimePoint t);

} // namespace qorv
