#include "transport/ComPortSerial.h"

#include "base/Errors.h"
#include "base/ParamText.h"

namespace qorv {

TjCOMPort::~TjCOMPort() { Close(); }

void TjCOMPort::setConnect(bool value) {
  if (!value)
    Close();
  else if (!getConnect())
    Open({});
}

void TjCOMPort::Open(const std::string& params) {
  TParamText p(params);
  if (auto port = p.Get("port"); port && !port->empty()) FPortName = *port;
  if (getConnect()) Close();
  int fd = serial::OpenExclusive(FPortName);
  hPort = fd;
  try {
    ConfigurePort();
  } catch (...) {
    Close();
    throw;
  }
}

void TjCOMPort::ConfigurePort() {
  serial::ConfigureLine(hPort, FBaudRate, FParity, FByteSize);
  // Read and write allowances are applied per call as poll() deadlines, so nothing else is set here.
  FTotalTimeoutMultiplier = serial::TimeoutMultiplier(FBitCount, FBaudRate);
}

bool TjCOMPort::Close() {
  if (hPort < 0) return false;
  serial::FlushInput(hPort);
  serial::CloseFd(hPort);
  hPort = -1;
  return true;
}

void TjCOMPort::ClearInput() {
  if (hPort >= 0) serial::FlushInput(hPort);
}

int TjCOMPort::Write(const void* buffer, int len) {
  if (hPort < 0) throw TLocalException::OSError(EBADF, FPortName);
  return serial::WriteWithin(hPort, buffer, len,
                             static_cast<uint64_t>(FTotalTimeoutMultiplier) * static_cast<uint64_t>(len) +
                                 FTotalTimeoutConstant);
}

int TjCOMPort::Read(void* buffer, int len) {
  if (hPort < 0) throw TLocalException::OSError(EBADF, FPortName);
  if (len <= 0) return 0;
  return serial::ReadWithin(hPort, buffer, len,
                            static_cast<uint64_t>(FTotalTimeoutMultiplier) * static_cast<uint64_t>(len) +
                                FTotalTimeoutConstant);
}

void TjCOMPort::setPortName(const std::string& v) {
  if (v == FPortName) return;
  Close();
  FPortName = v;
}

void TjCOMPort::setBaudRate(uint32_t v) {
  if (v == FBaudRate) return;
  FBaudRate = v;
  if (hPort >= 0) serial::SetSpeed(hPort, FBaudRate);
}

void TjCOMPort::setParity(TParity v) {
  if (v == FParity) return;
  FParity = v;
  if (hPort >= 0) ConfigurePort();
}

void TjCOMPort::setByteSize(int v) {
  if (v == FByteSize) return;
  FByteSize = v;
  if (hPort >= 0) ConfigurePort();
}

void TjCOMPort::setBitCount(int v) {
  if (v == FBitCount) return;
  FBitCount = v;
  if (hPort >= 0) ConfigurePort();
}

void TjCOMPort::setTotalTimeoutMultiplier(uint32_t v) {
  if (v == FTotalTimeoutMultiplier) return;
  FTotalTimeoutMultiplier = v;
  // A full reconfiguration recomputes the multiplier from the line speed, as every open does.
  if (hPort >= 0) ConfigurePort();
}

void TjCOMPort::setTotalTimeoutConstant(uint32_t v) {
  if (v == FTotalTimeoutConstant) return;
  FTotalTimeoutConstant = v; // used from the next read or write on
}

} // namespace qorv
