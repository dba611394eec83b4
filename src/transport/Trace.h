#pragma once
// The exchange trace: entries made by the protocol layers, their one-line text form, and the sink that
// stamps lines, appends them to the log file and hands them to observers (the session window's memo).
//
// Secrets never reach a line: an entry may mark byte ranges (the password inside an association request,
// wrapped keys) that are printed as "**|" per byte; the bytes on the wire are not touched.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Bytes.h"
#include "base/TimeStamp.h"

namespace qorv {

struct TTraceEntry {
  std::string Name;
  Bytes Data;
  // [offset, length) ranges of Data that are secret.
  std::vector<std::pair<size_t, size_t>> Masked;
};

// Name, one blank, then each byte as two upper-case hex digits and "|"; an entry without bytes is its name.
std::string FormatTraceLine(const TTraceEntry& e);
std::string FormatTraceLine(const std::string& name, const uint8_t* data, size_t n,
                            const std::vector<std::pair<size_t, size_t>>& masked = {});

class TTraceSink {
public:
  using Clock = std::function<TimePoint()>;
  // Called with every stamped line, in order, from the thread that logged it.
  using Observer = std::function<void(const std::string& stampedLine)>;
  // Called once when the log file cannot be opened or written (file output then switches off).
  using FileError = std::function<void(const std::string& message)>;

  // `logFolder` is the folder of the log files (normally DataPath("Log")); it is created when missing. The first
  // line names the file "Log<yymmddhhnnss>.log" there. An empty folder means no file until SetFileName.
  explicit TTraceSink(std::string logFolder, Clock clock = {});
  ~TTraceSink();

  // Stamps the line (when stamping is on), writes and flushes it to the file, hands it to the observers, and
  // returns it as written.
  std::string Log(const std::string& line);
  std::string Log(const TTraceEntry& e) { return Log(FormatTraceLine(e)); }

  // Prefix lines with "yymmdd hh:nn:ss:zzz "; on by default.
  void SetStamping(bool on);
  // Writes to this file from now on (appending; created 0600 when missing) instead of a named one.
  void SetFileName(const std::string& path);

  // The session window's "log in file" check box; on by default. The first line names the file either way.
  void SetFileEnabled(bool on);
  bool FileEnabled() const;
  std::string FileName() const;

  int AddObserver(Observer o);
  void RemoveObserver(int id);
  void SetFileErrorHandler(FileError fn);

private:
  void OpenFile(TimePoint now);

  mutable std::mutex FLock;
  std::string FFolder;
  Clock FClock;
  bool FStamp = true;
  bool FFileEnabled = true;
  bool FFileFailed = false;
  std::string FFileName;
  std::FILE* FFile = nullptr;
  std::vector<std::pair<int, Observer>> FObservers;
  int FNextId = 1;
  FileError FOnFileError;
};

} // namespace qorv
