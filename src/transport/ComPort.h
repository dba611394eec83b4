#pragma once
// The byte-stream port behind every meter link.
//
// Contract of every implementation:
// - Open(params) opens the port; `params` is a parameter text (see base/ParamText.h). Failure raises and leaves
//   the port closed.
// - Close() discards pending input, releases the port and returns true; false when nothing was open.
// - Write(...) sends everything or raises; it returns the count written.
// - Read(buffer, n) returns as soon as n bytes are in, or when the port's read time has passed with the bytes
//   received so far. A silent line is NOT an error: the read returns fewer bytes (0 when nothing came). The
//   protocol layers detect "no answer" by exactly that.
// - ClearInput() discards what the receive side holds.
// Ports own no threads and take no locks: one request at a time uses a port.

#include <memory>
#include <string>
#include <string_view>

#include "base/Bytes.h"

namespace qorv {

class IjCOMPort {
public:
  virtual ~IjCOMPort() = default;

  virtual bool getConnect() const = 0;
  // false closes the port; true opens it with no parameter text if it is not open yet.
  virtual void setConnect(bool value) = 0;
  virtual void ClearInput() = 0;
  virtual void Open(const std::string& params) = 0;
  virtual bool Close() = 0;
  virtual int Write(const void* buffer, int len) = 0;
  virtual int Read(void* buffer, int len) = 0;

  int Write(const Bytes& buffer, int len) {
    return Write(buffer.data(), len < 0 || len > int(buffer.size()) ? int(buffer.size()) : len);
  }
  int Write(const Bytes& buffer) { return Write(buffer.data(), int(buffer.size())); }
  // The text's bytes followed by one zero byte (length + 1 bytes).
  int Write(std::string_view text) {
    std::string s(text);
    return Write(s.c_str(), int(s.size()) + 1);
  }
};

using PjCOMPort = std::shared_ptr<IjCOMPort>;

} // namespace qorv
