#pragma once
// What the GSM 4G and G3-PLC pages show of values no plain editor fits, without widgets: the access point
// value of the 4G modem (access point name, user and password in one octet string), the G3-PLC auto-join
// setting (five octets), the TCP-UDP channel's port modes and which of its settings each mode uses, and the
// meter address parts.
//
// Stored values are the text forms the reading pass writes into `Val` (octet strings as hex). Anything that
// does not decode shows nothing rather than a guess; anything typed that the meter could not hold is refused
// with a reason in the current language, and nothing is stored then.

#include <QString>
#include <QStringList>
#include <optional>

namespace qorv {

// ---- The access point value: "name,user,password" in the system code page, zero-padded to 50 octets.

constexpr int kApnOctets = 50;

struct TApnSetting {
  QString Name, User, Password;
  bool operator==(const TApnSetting&) const = default;
};

// The three parts of a stored value (hex): the text up to the first zero octet, split at the first two
// commas (the password keeps any further comma). nullopt when the value is no octet string in hex or longer
// than an access point value can be.
std::optional<TApnSetting> ApnSettingOf(const QString& stored);
// The value for the three parts: hex of exactly kApnOctets octets. nullopt with `reason` when a part holds a
// comma (the meter splits the text at commas), a character the code page lacks or a zero, or when the text
// does not fit.
std::optional<QString> ApnSettingValue(const TApnSetting& s, QString* reason = nullptr);

// ---- The G3-PLC auto-join setting: attempts, fixed delay (16 bits, low octet first), random delay slot and
// random delay window.

struct TAutoJoin {
  int Attempts = 0, FixedDelay = 0, RandomDelaySlot = 0, RandomDelayWindow = 0;
  bool operator==(const TAutoJoin&) const = default;
};

// The four numbers of a stored value of five octets (hex); nullopt for anything else.
std::optional<TAutoJoin> AutoJoinOf(const QString& stored);
// Hex of the five octets; the numbers must be in range (AutoJoinFromTexts checks them).
QString AutoJoinValue(const TAutoJoin& a);
// The setting from the four texts typed (attempts, fixed delay, slot, window). nullopt with the reason and
// the position of the first refused text when one is not a whole number within its octets (0-255; the fixed
// delay 0-65535).
std::optional<TAutoJoin> AutoJoinFromTexts(const QStringList& texts, QString* reason = nullptr, int* field = nullptr);

// ---- The TCP-UDP channel's port mode (the value of the channel's port mode item).

enum class TPortMode { TcpServer = 0, TcpClient = 1, UdpClient = 2, Disabled = 3 };
constexpr int kPortModes = 4;

// Which of the channel's settings a mode uses: the server address only for a client; with the port disabled,
// nothing but the mode itself. A mode that is none of the four (-1: no value) shows everything but the server
// address.
struct TChannelFields {
  bool Port = true, IpReference = true, MSS = true, NbOfSimConn = true, TimeOut = true, ServerIp = false;
};
TChannelFields ChannelFieldsOf(int mode);

// ---- The meter address parts: a part is valid when it is an integer above 15.
bool MeterAddressPartValid(const QString& text);

} // namespace qorv
