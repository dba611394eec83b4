#pragma once
// Everything needed to reach one meter and open an association with it, typed: the port and its line, the
// addresses, the security with its keys, the timeouts. The command line fills it from its options and the
// connection dialog from its pages; TDlmsSession::Open connects with it. Nothing secret is logged from here.

#include <QString>
#include <cstdint>
#include <string>

#include "base/Bytes.h"
#include "protocols/Device.h"

namespace qorv {

struct TConnectionSettings {
  enum class TPort { Serial, Tcp };
  enum class TSecurity { None, Low, Hls5 };

  TPort Port = TPort::Tcp;
  std::string SerialDevice; // e.g. /dev/ttyUSB0
  uint32_t BaudRate = 9600;
  std::string Host;
  uint16_t TcpPort = 0;
  bool ModeE = false; // IEC 62056-21 opening first (server address 144)
  int ClientAddress = 16;
  int ServerAddress = 1;

  TSecurity Security = TSecurity::None;
  std::string Password; // low-level security
  bool PasswordExact = false; // sent as typed (meters of other makers), not zero-padded to 16 bytes (VUX)
  // HLS-GMAC: block cipher and authentication keys (16 bytes each), the client system title (8 bytes; empty
  // takes the program's setting, DefaultSystemTitle) and the first invocation counter.
  Bytes CipherKey, AuthKey, SystemTitle;
  uint32_t InvocationCounter = 0;
  // HLS-GMAC: the meter's counter for this client is read first through the public client (client 16, no
  // security) and the association starts from it; InvocationCounter is then only the fallback when the
  // meter gives none.
  bool ReadInvocationCounter = false;

  int TimeoutMs = 2000;      // the port's wait for an answer
  int InactivitySeconds = 0; // idle link dropped after this long; 0 keeps it
  int PingSeconds = 0;       // idle link kept alive this often; 0 never
  bool StrictAddress = false; // answers from another server address are discarded, not only noted

  // Why these settings cannot open a connection (the first fault found), or empty.
  std::string Check() const;
  // The association's security settings object (none for low-level security); a fresh challenge for HLS.
  PSettings BuildSecurity() const;
  // The session's parameter text for the timeouts and choices.
  std::string ParamText() const;
};

// A key file holds the key as hexadecimal text, wrapped (RFC 3394) under `kek` when one is given (empty: the key
// itself). Raises with the reason when the file cannot be read or holds no 16-byte key.
Bytes ReadKeyFile(const std::string& path, const Bytes& kek);

} // namespace qorv
