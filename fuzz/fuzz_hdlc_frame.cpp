// Frame receiving over arbitrary bytes: every input must end in a frame or a clean "HdlcError".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Errors.h"
#include "protocols/Frames.h"

namespace {
class BytePort : public qorv::IjCOMPort {
public:
  BytePort(const uint8_t* p, size_t n) : FP(p), FN(n) {}
  bool getConnect() const override { return true; }
  void setConnect(bool) override {}
  void ClearInput() override {}
  void Open(const std::string&) override {}
  bool Close() override { return true; }
  using IjCOMPort::Write;
  int Write(const void*, int len) override { return len; }
  int Read(void* buffer, int len) override {
    size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    if (n > FN - FPos) n = FN - FPos;
    std::memcpy(buffer, FP + FPos, n);
    FPos += n;
    return static_cast<int>(n);
  }
  size_t FPos = 0;

private:
  const uint8_t* FP;
  size_t FN;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytePort port(data, size);
  // Several frames may follow one another, as on a real line.
  for (int i = 0; i < 8 && port.FPos < size; ++i) {
    try {
      qorv::THdlcFrameInfo info;
      qorv::PData f = qorv::ReceiveFrame(port, [](const qorv::TTraceEntry& e) { (void)qorv::FormatTraceLine(e); }, &info);
      if (f->getHeaderSize() > f->getSize()) __builtin_trap();
    } catch (const qorv::TLocalException&) {
    }
  }
  return 0;
}
