#include "SimTrace.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/TimeStamp.h"

namespace qorv::sim {

TSimTrace::TSimTrace() : FStart(std::chrono::steady_clock::now()) {}

TSimTrace::~TSimTrace() {
  if (FFile) std::fclose(FFile);
}

bool TSimTrace::Open(const std::string& path) {
  std::lock_guard<std::mutex> g(FLock);
  if (FFile) std::fclose(FFile);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FFile = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!FFile && fd >= 0) ::close(fd);
  return FFile != nullptr;
}

int64_t TSimTrace::SinceStartMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
}

void TSimTrace::Bytes_(const std::string& what, const Bytes& b, const std::vector<std::pair<size_t, size_t>>& masks) {
  if (!FFile) return;
  std::string hex;
  hex.reserve(b.size() * 3);
  static const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < b.size(); ++i) {
    bool masked = false;
    for (const auto& m : masks) masked = masked || (i >= m.first && i < m.second);
    if (i) hex += ' ';
    if (masked) {
      hex += "**";
    } else {
      hex += digits[b[i] >> 4];
      hex += digits[b[i] & 15];
    }
  }
  Line(what, hex);
}

void TSimTrace::Text(const std::string& what, const std::string& text) {
  if (FFile) Line(what, text);
}

void TSimTrace::Hold() {
  std::lock_guard<std::mutex> g(FLock);
  FHeld = true;
}

void TSimTrace::Release() {
  std::lock_guard<std::mutex> g(FLock);
  FHeld = false;
  if (!FFile) return;
  for (const auto& l : FQueue) std::fputs(l.c_str(), FFile);
  FQueue.clear();
  std::fflush(FFile);
}

void TSimTrace::Line(const std::string& what, const std::string& rest) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FFile) return;
  std::string line = LogStamp(std::chrono::system_clock::now()) + std::to_string(SinceStartMs()) + " " + what + " " +
                     rest + "\n";
  if (FHeld && what.rfind("RX", 0) != 0 && FQueue.size() < 64) { // received frames are never held
    FQueue.push_back(std::move(line));
    return;
  }
  std::fputs(line.c_str(), FFile);
  std::fflush(FFile);
}

} // namespace qorv::sim
