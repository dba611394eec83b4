#pragma once
// An in-memory IjCOMPort for link and protocol tests: every write is recorded, and each write takes the next
// step of a script, whose reply bytes become readable. Reads never wait: when nothing is queued they return
// 0, as a silent line does once its read time has passed.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "transport/ComPort.h"

namespace qorv::test {

class TScriptedPort : public IjCOMPort {
public:
  struct Step {
    bool checkRequest = false; // compare the written bytes with `request`
    Bytes request;
    Bytes reply; // empty: the meter stays silent
  };

  // Any write is answered with `reply`.
  TScriptedPort& Answer(const Bytes& reply);
  // A write must equal `request` (a mismatch is recorded in Mismatches()) and is answered with `reply`.
  TScriptedPort& Expect(const Bytes& request, const Bytes& reply);
  // The next write gets no answer.
  TScriptedPort& Silence();
  // Bytes readable right away, without a write.
  void Feed(const Bytes& bytes);

  bool getConnect() const override { return FOpen; }
  void setConnect(bool value) override;
  void ClearInput() override;
  void Open(const std::string& params) override;
  bool Close() override;
  using IjCOMPort::Write;
  int Write(const void* buffer, int len) override;
  int Read(void* buffer, int len) override;

  const std::vector<Bytes>& Writes() const { return FWrites; }
  const std::vector<std::string>& Mismatches() const { return FMismatches; }
  const std::vector<std::string>& OpenParams() const { return FOpenParams; }
  size_t StepsLeft() const { return FSteps.size(); }
  size_t Unread() const { return FInput.size(); }
  int OpenCount() const { return static_cast<int>(FOpenParams.size()); }
  int CloseCount() const { return FCloseCount; }
  // The next Open raises this OS error (errno) instead of opening.
  void FailNextOpen(int err) { FOpenError = err; }

private:
  mutable std::mutex FLock;
  std::deque<Step> FSteps;
  std::deque<uint8_t> FInput;
  std::vector<Bytes> FWrites;
  std::vector<std::string> FMismatches;
  std::vector<std::string> FOpenParams;
  int FCloseCount = 0;
  int FOpenError = 0;
  bool FOpen = false;
};

} // namespace qorv::test
