#pragma once
// TjCOMPort: the serial-line port used by the DLMS session (optical head, RS-485, RS-232).

#include <cstdint>
#include <functional>
#include <string>

#include "transport/ComPort.h"
#include "transport/SerialLine.h"

namespace qorv {

class TLocalException;

class TjCOMPort : public IjCOMPort {
public:
  // Receives errors of timeout setting (none can occur with poll deadlines; kept for callers that assign it).
  using TOnEvent = std::function<void(const TLocalException&)>;

  TjCOMPort() = default;
  ~TjCOMPort() override;
  TjCOMPort(const TjCOMPort&) = delete;
  TjCOMPort& operator=(const TjCOMPort&) = delete;

  bool getConnect() const override { return hPort >= 0; }
  void setConnect(bool value) override;
  void ClearInput() override;
  // Takes "port=NAME" from the parameter text when present; opens exclusively and configures the line.
  void Open(const std::string& params) override;
  bool Close() override;
  using IjCOMPort::Write;
  int Write(const void* buffer, int len) override;
  int Read(void* buffer, int len) override;

  const std::string& PortName() const { return FPortName; }
  void setPortName(const std::string& v);
  uint32_t BaudRate() const { return FBaudRate; }
  void setBaudRate(uint32_t v);
  TParity Parity() const { return FParity; }
  void setParity(TParity v);
  int ByteSize() const { return FByteSize; }
  void setByteSize(int v);
  uint32_t TotalTimeoutMultiplier() const { return FTotalTimeoutMultiplier; }
  void setTotalTimeoutMultiplier(uint32_t v);
  uint32_t TotalTimeoutConstant() const { return FTotalTimeoutConstant; }
  void setTotalTimeoutConstant(uint32_t v);
  int BitCount() const { return FBitCount; }
  void setBitCount(int v);
  void setOnEvent(TOnEvent fn) { FOnEvent = std::move(fn); }
  int Handle() const { return hPort; }

private:
  void ConfigurePort();

  int hPort = -1;
  uint32_t FBaudRate = 9600;
  TParity FParity = NOPARITY;
  uint32_t FTotalTimeoutMultiplier = 0;
  uint32_t FTotalTimeoutConstant = 2000;
  int FBitCount = 22;
  std::string FPortName;
  int FByteSize = 8;
  TOnEvent FOnEvent;
};

} // namespace qorv
