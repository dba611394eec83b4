#pragma once
// TjPort: the serial port of the IEC 62056-21 sign-on. Unlike TjCOMPort it reports failures to its event
// sink instead of raising, and it can switch the open line to 300 baud 7E1 and back.

#include <cstdint>
#include <string>

#include "transport/SerialLine.h"

namespace qorv {

class IjEventSink;

struct TjPortStat {
  uint32_t ReadCount = 0;
  uint32_t WriteCount = 0;
  uint32_t Try2 = 0;
  uint32_t Try3 = 0;
};

class TjPort {
public:
  explicit TjPort(IjEventSink* event = nullptr) : Event(event) {}
  ~TjPort();
  TjPort(const TjPort&) = delete;
  TjPort& operator=(const TjPort&) = delete;

  // Opens and configures the line. An open port reports mtiPortIsOpened and returns false; an OS failure is
  // reported and aborts (quiet abort); a failed configuration closes the device again before aborting.
  bool Open();
  void Close();
  bool Connected() const { return hPort >= 0; }
  // Return the count moved; OS failures are reported and give 0.
  int Read(void* buffer, int len);
  int Write(const void* buffer, int len);
  // The text's bytes and one zero byte.
  int WriteString(const std::string& s);
  void SetTimeoutPort(uint32_t timeoutMs) { FTotalTimeoutConstant = timeoutMs; }
  void Clear_com_buffers();
  // 300 baud, even parity, 7 data bits, and back to the configured settings.
  void BeginModeE();
  void EndModeE();

  const std::string& PortName() const { return FPortName; }
  void setPortName(const std::string& v) { FPortName = v; }
  uint32_t BaudRate() const { return FBaudRate; }
  void setBaudRate(uint32_t v);
  TParity Parity() const { return FParity; }
  void setParity(TParity v);
  int ByteSize() const { return FByteSize; }
  void setByteSize(int v);
  uint32_t TotalTimeoutMultiplier() const { return FTotalTimeoutMultiplier; }
  void setTotalTimeoutMultiplier(uint32_t v) { FTotalTimeoutMultiplier = v; }
  uint32_t TotalTimeoutConstant() const { return FTotalTimeoutConstant; }
  void setTotalTimeoutConstant(uint32_t v) { FTotalTimeoutConstant = v; }
  int BitCount() const { return FBitCount; }
  void setBitCount(int v) { FBitCount = v; }
  const TjPortStat& Stat() const { return FStat; }
  TjPortStat& Stat() { return FStat; }
  void setEvent(IjEventSink* event) { Event = event; }
  // The line settings last applied to the open port (speed, parity, data bits).
  struct LineSettings {
    uint32_t Baud = 0;
    int Parity = NOPARITY;
    int ByteSize = 8;
  };
  const LineSettings& CurrentLine() const { return FLine; }
  int Handle() const { return hPort; }

private:
  bool Apply(uint32_t baud, int parity, int byteSize);
  void ReportOS(int err);
  uint64_t Allowance(int len) const;

  std::string FPortName;
  int hPort = -1;
  uint32_t FBaudRate = 9600;
  uint32_t FTotalTimeoutMultiplier = 0;
  uint32_t FTotalTimeoutConstant = 2000;
  TParity FParity = NOPARITY;
  int FByteSize = 8;
  int FBitCount = 22;
  TjPortStat FStat;
  IjEventSink* Event = nullptr;
  LineSettings FLine;
};

} // namespace qorv
