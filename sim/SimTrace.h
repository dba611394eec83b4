#pragma once
// The simulator's trace: one line per event, "<yymmdd hh:nn:ss:zzz> <ms since start> <what> <hex bytes>",
// flushed at once so a test can read it while the simulator runs. <what> is RX / TX (frames and line
// bytes), REQ / RSP (deciphered request and plain response APDUs), LINE (line settings), GW (serial
// gateway instructions), IEC (opening) or EV (events).

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Bytes.h"

namespace qorv::sim {

class TSimTrace {
public:
  TSimTrace();
  ~TSimTrace();
  // Opens (truncates) the file; false when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return FFile != nullptr; }
  // Byte ranges [first, last) in `masks` are written as "**" (secrets such as a password).
  void Bytes_(const std::string& what, const Bytes& b, const std::vector<std::pair<size_t, size_t>>& masks = {});
  void Text(const std::string& what, const std::string& text);
  int64_t SinceStartMs() const;
  // Lines written between Hold and Release wait, so that the received frame (whose secrets are known
  // only once its request is parsed) is written before them.
  void Hold();
  void Release();

private:
  void Line(const std::string& what, const std::string& rest);
  std::mutex FLock;
  std::FILE* FFile = nullptr;
  bool FHeld = false;
  std::vector<std::string> FQueue;
  std::chrono::steady_clock::time_point FStart;
};

} // namespace qorv::sim
