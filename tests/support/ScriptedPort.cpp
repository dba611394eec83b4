#include "support/ScriptedPort.h"

#include "base/Errors.h"

namespace qorv::test {

TScriptedPort& TScriptedPort::Answer(const Bytes& reply) {
  std::lock_guard lock(FLock);
  FSteps.push_back({false, {}, reply});
  return *this;
}

TScriptedPort& TScriptedPort::Expect(const Bytes& request, const Bytes& reply) {
  std::lock_guard lock(FLock);
  FSteps.push_back({true, request, reply});
  return *this;
}

TScriptedPort& TScriptedPort::Silence() { return Answer({}); }

void TScriptedPort::Feed(const Bytes& bytes) {
  std::lock_guard lock(FLock);
  FInput.insert(FInput.end(), bytes.begin(), bytes.end());
}

void TScriptedPort::setConnect(bool value) {
  if (!value)
    Close();
  else if (!FOpen)
    Open({});
}

void TScriptedPort::ClearInput() {
  std::lock_guard lock(FLock);
  FInput.clear();
}

void TScriptedPort::Open(const std::string& params) {
  std::lock_guard lock(FLock);
  if (FOpenError) {
    int err = FOpenError;
    FOpenError = 0;
    throw TLocalException::OSError(err, "scripted");
  }
  FOpenParams.push_back(params);
  FOpen = true;
}

bool TScriptedPort::Close() {
  std::lock_guard lock(FLock);
  if (!FOpen) return false;
  FInput.clear();
  FOpen = false;
  ++FCloseCount;
  return true;
}

int TScriptedPort::Write(const void* buffer, int len) {
  std::lock_guard lock(FLock);
  auto* p = static_cast<const uint8_t*>(buffer);
  Bytes written(p, p + len);
  FWrites.push_back(written);
  if (!FSteps.empty()) {
    Step s = std::move(FSteps.front());
    FSteps.pop_front();
    if (s.checkRequest && s.request != written)
      FMismatches.push_back("write " + std::to_string(FWrites.size()) + ": expected " + ToHex(s.request, ' ') +
                            "got " + ToHex(written, ' '));
    FInput.insert(FInput.end(), s.reply.begin(), s.reply.end());
  }
  return len;
}

int TScriptedPort::Read(void* buffer, int len) {
  std::lock_guard lock(FLock);
  auto* out = static_cast<uint8_t*>(buffer);
  int n = 0;
  while (n < len && !FInput.empty()) {
    out[n++] = FInput.front();
    FInput.pop_front();
  }
  return n;
}

} // namespace qorv::test
