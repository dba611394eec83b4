#pragma once
// TjTCPClient: the port over TCP, for meters and modems reached over IP (a GPRS/4G module or an
// Ethernet-to-serial gateway). Same contract as every IjCOMPort; the TCP-specific parts are the connection
// timeout, the peer's close, and the socket error texts.

#include <cstdint>
#include <functional>
#include <string>

#include "transport/ComPort.h"

namespace qorv {

class TjTCPClient : public IjCOMPort {
public:
  // Code of the exception raised for a pending socket error, and for the peer's close.
  static constexpr int kSocketErrorCode = 100;
  static constexpr int kPeerClosedCode = 101;

  TjTCPClient() = default;
  ~TjTCPClient() override;
  TjTCPClient(const TjTCPClient&) = delete;
  TjTCPClient& operator=(const TjTCPClient&) = delete;

  bool getConnect() const override { return hPort >= 0; }
  void setConnect(bool value) override;
  // Ignores its parameters; does nothing when connected. Resolves Host (a name that neither resolves nor parses
  // is an error), connects within ConnectTimeout, and raises the OS error on failure.
  void Open(const std::string& params) override;
  bool Close() override;
  void ClearInput() override;
  using IjCOMPort::Write;
  int Write(const void* buffer, int len) override;
  // Loops until len bytes are in; each wait for data lasts at most TotalTimeoutConstant ms, and a wait that
  // times out returns the count so far. The peer's close closes the socket and raises
  // "Сервер разорвал соединение!" (code 101).
  int Read(void* buffer, int len) override;

  const std::string& Host() const { return FHost; }
  void setHost(const std::string& v) { FHost = v; }
  uint16_t Port() const { return FPort; }
  void setPort(uint16_t v) { FPort = v; }
  uint32_t TotalTimeoutConstant() const { return FTotalTimeoutConstant; }
  void setTotalTimeoutConstant(uint32_t v) { FTotalTimeoutConstant = v; }
  // Bound of a connection attempt in ms (the system's own is minutes).
  uint32_t ConnectTimeout() const { return FConnectTimeout; }
  void setConnectTimeout(uint32_t v) { FConnectTimeout = v; }
  // Called when a read finds that the peer closed the connection (the session manager disconnects then).
  std::function<void()> OnPeerClosed;
  // True when the peer has closed an idle connection (checks without consuming data).
  bool PeerClosed();
  int Handle() const { return hPort; }

private:
  void CheckPendingError();
  void PeerHasClosed();

  uint16_t FPort = 0;
  std::string FHost;
  uint32_t FTotalTimeoutConstant = 1;
  uint32_t FConnectTimeout = 10000;
  int hPort = -1;
};

// Resolves a host name or dotted IPv4 address to dotted text. A dotted address with an octet over 255 and a
// name that does not resolve raise "host not found" errors with the resolver's text.
std::string ResolveHost(const std::string& host);

} // namespace qorv
