#include "transport/SignOnPort.h"

#include <cstring>

#include "base/Errors.h"
#include "base/Messages.h"

namespace qorv {

TjPort::~TjPort() {
  if (hPort >= 0) {
    serial::FlushInput(hPort);
    serial::CloseFd(hPort);
    hPort = -1;
  }
}

void TjPort::ReportOS(int err) {
  if (!Event) return;
  char buf[256];
  Event->Report(TjMsg::mtiOther, TjMsgType::mttError, TjMsgSource::mtsOS, strerror_r(err, buf, sizeof buf), err);
}

bool TjPort::Open() {
  if (hPort >= 0) {
    if (Event) Event->Report(TjMsg::mtiPortIsOpened, TjMsgType::mttError, TjMsgSource::mtsProgram, FPortName);
    return false;
  }
  try {
    hPort = serial::OpenExclusive(FPortName);
  } catch (const TLocalException& e) {
    ReportOS(e.OSCode());
    Abort();
  }
  try {
    serial::ConfigureLine(hPort, FBaudRate, FParity, FByteSize);
    FLine = {FBaudRate, FParity, FByteSize};
    FTotalTimeoutMultiplier = serial::TimeoutMultiplier(FBitCount, FBaudRate);
  } catch (const TLocalException& e) {
    serial::CloseFd(hPort);
    hPort = -1;
    ReportOS(e.OSCode());
    Abort();
  }
  return true;
}

void TjPort::Close() {
  if (hPort >= 0) {
    serial::FlushInput(hPort);
    serial::CloseFd(hPort);
    hPort = -1;
  }
  if (Event) Event->Report(TjMsg::mtiClosePort, TjMsgType::mttInformation, TjMsgSource::mtsProgram, FPortName);
}

uint64_t TjPort::Allowance(int len) const {
  return static_cast<uint64_t>(FTotalTimeoutMultiplier) * static_cast<uint64_t>(len < 0 ? 0 : len) +
         FTotalTimeoutConstant;
}

int TjPort::Read(void* buffer, int len) {
  if (hPort < 0 || len <= 0) return 0;
  try {
    int n = serial::ReadWithin(hPort, buffer, len, Allowance(len));
    FStat.ReadCount += static_cast<uint32_t>(n);
    return n;
  } catch (const TLocalException& e) {
    ReportOS(e.OSCode());
    return 0;
  }
}

int TjPort::Write(const void* buffer, int len) {
  if (hPort < 0 || len <= 0) return 0;
  try {
    int n = serial::WriteWithin(hPort, buffer, len, Allowance(len));
    FStat.WriteCount += static_cast<uint32_t>(n);
    return n;
  } catch (const TLocalException& e) {
    ReportOS(e.OSCode());
    return 0;
  }
}

int TjPort::WriteString(const std::string& s) { return Write(s.c_str(), static_cast<int>(s.size()) + 1); }

void TjPort::Clear_com_buffers() {
  if (hPort >= 0) serial::FlushInput(hPort);
}

bool TjPort::Apply(uint32_t baud, int parity, int byteSize) {
  if (hPort < 0) return true;
  try {
    serial::ConfigureLine(hPort, baud, parity, byteSize);
    FLine = {baud, parity, byteSize};
    return true;
  } catch (const TLocalException& e) {
    ReportOS(e.OSCode());
    return false;
  }
}

void TjPort::BeginModeE() { Apply(300, EVENPARITY, 7); }
void TjPort::EndModeE() { Apply(FBaudRate, FParity, FByteSize); }

void TjPort::setBaudRate(uint32_t v) {
  FBaudRate = v;
  Apply(FBaudRate, FParity, FByteSize);
}

void TjPort::setParity(TParity v) {
  FParity = v;
  Apply(FBaudRate, FParity, FByteSize);
}

void TjPort::setByteSize(int v) {
  FByteSize = v;
  Apply(FBaudRate, FParity, FByteSize);
}

} // namespace qorv
