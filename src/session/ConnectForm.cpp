/*
 * Turns the connection dialog's form into connection settings and back, with the helpers the
 * dialog needs. BuildConnectionSettings is the main path: it refuses dial-up and call-back
 * channels, fills the TCP or the serial part, derives the server address through AddressPartsOf
 * and Combined, takes the password or key files for the security level, and lets the settings
 * check themselves last. Every refusal is thrown as a plain local exception. ApplyChannel loads a
 * stored channel into the form.
 */
#include "session/ConnectForm.h"

#include <QDir>
#include <QSettings>
#include <algorithm>
#include <charconv>

#include "base/Errors.h"

namespace qorv {

namespace {

TLocalException Refused(const std::string& why) { return TLocalException::Plain(why); }

// A whole unsigned number in `base`, nothing else around it.
bool ParseNumber(const std::string& text, int base, uint64_t& out) {
  // Texts over 18 characters are refused; from_chars takes no sign, spaces or prefix, and a value
  // too big for 64 bits fails.
  if (text.empty() || text.size() > 18) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string Trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

constexpr int kMaxAddressPart = 0x3FFF;

int Combined(int upper, int lower) {
  if (upper < 0 || upper > kMaxAddressPart || lower < 0 || lower > kMaxAddressPart)
    throw Refused("the upper and lower addresses are 0 to 16383");
  // Both parts below 128 pack as upper*128+lower (1 and 16 give 144); otherwise as
  // upper*16384+lower (1 and 1005 give 17389).
  if (upper < 128 && lower < 128) return upper * 128 + lower;
  return upper * 16384 + lower;
}

} // namespace

TChannelPage ChannelPage(int channelType) {
  switch (channelType) {
  case channel::Tcp: return TChannelPage::Tcp;
  case channel::AtModem:
  case channel::DialUp: return TChannelPage::DialUp;
  case channel::CallBack: return TChannelPage::CallBack;
  default: return TChannelPage::Serial;
  }
}

int DefaultTimeoutMs(int channelType) { return channelType == channel::Tcp ? 5000 : 2000; }

uint32_t MaxBaudRate(int channelType) {
  if (channelType == channel::ModeE) return 9600;
  if (channelType == channel::Zigbee) return 115200;
  return 0;
}

std::string NoConnectionReason(int channelType) {
  const TChannelPage p = ChannelPage(channelType);
  if (p == TChannelPage::DialUp || p == TChannelPage::CallBack)
    return "dial-up and call-back channels cannot connect: this system has no modem support";
  return {};
}

TAddressParts AddressPartsOf(const TConnectForm& f) {
  switch (f.AddressMode) {
  case TAddressMode::Number: {
    uint64_t n = 0;
    if (!ParseNumber(Trimmed(f.MeterNumber), 10, n)) throw Refused("the meter number must be digits only");
    // The lower part is the last four digits plus 1000: meter 123456789 gives 6789+1000 = 7789, so
    // it stays between 1000 and 10999.
    return {1, int(n % 10000) + 1000};
  }
  case TAddressMode::Hex: {
    const std::string t = Trimmed(f.AddressHex);
    uint64_t n = 0;
    bool ok = false;
    // "$" or a 0x prefix reads hexadecimal, anything else decimal: "$3E8" and "1000" both give
    // 1000.
    if (t.starts_with('$')) ok = ParseNumber(t.substr(1), 16, n);
    else if (t.starts_with("0x") || t.starts_with("0X")) ok = ParseNumber(t.substr(2), 16, n);
    else ok = ParseNumber(t, 10, n);
    if (!ok || n < 1 || n > uint64_t(kMaxAddressPart))
      throw Refused("the address '" + t.substr(0, 20) + "' is not a number from 1 to 16383 (\"$\" marks hexadecimal)");
    return {1, int(n)};
  }
  case TAddressMode::UpperLower: return {f.Upper, f.Lower};
  }
  throw Refused("unknown addressing mode");
}

int ServerAddressOf(const TConnectForm& f) {
  const TAddressParts p = AddressPartsOf(f);
  return Combined(p.Upper, p.Lower);
}

TConnectionSettings BuildConnectionSettings(const TConnectForm& f, const Bytes& keyFileKek) {
  if (std::string why = NoConnectionReason(f.ChannelType); !why.empty()) throw Refused(why);
  TConnectionSettings s;
  if (ChannelPage(f.ChannelType) == TChannelPage::Tcp) {
    s.Port = TConnectionSettings::TPort::Tcp;
    s.Host = Trimmed(f.Host);
    const std::string port = Trimmed(f.TcpPort);
    uint64_t n = 0;
    // An empty port is allowed and leaves TcpPort at 0.
    if (!port.empty() && (!ParseNumber(port, 10, n) || n > 65535))
      throw Refused("the TCP port '" + port.substr(0, 20) + "' is not a number from 1 to 65535");
    s.TcpPort = uint16_t(n);
  } else {
    s.Port = TConnectionSettings::TPort::Serial;
    s.SerialDevice = Trimmed(f.SerialDevice);
    s.BaudRate = f.BaudRate;
    // Here an over-limit rate is refused, whereas ApplyChannel lowers it.
    if (const uint32_t max = MaxBaudRate(f.ChannelType); max && f.BaudRate > max)
      throw Refused("this channel type takes at most " + std::to_string(max) + " Bd");
  }
  s.ModeE = f.ModeE;
  s.ClientAddress = f.ClientAddress;
  s.ServerAddress = ServerAddressOf(f);
  s.TimeoutMs = f.TimeoutMs;
  s.InactivitySeconds = 0; // the dialog's connection stays until it is closed
  s.PingSeconds = std::max(0, f.PingSeconds);
  s.Security = f.Security;
  s.PasswordExact = f.PasswordExact;
  if (f.Security == TConnectionSettings::TSecurity::Low) {
    // With PasswordExact set the 16-character limit is not applied.
    if (f.Password.size() > 16 && !f.PasswordExact) throw Refused("the password is at most 16 characters");
    s.Password = f.Password;
  } else if (f.Security == TConnectionSettings::TSecurity::Hls5) {
    // Both key file paths are required; each file is read with keyFileKek.
    if (Trimmed(f.CipherKeyFile).empty() || Trimmed(f.AuthKeyFile).empty()) throw Refused("Use the keys, please!");
    s.CipherKey = ReadKeyFile(Trimmed(f.CipherKeyFile), keyFileKek);
    s.AuthKey = ReadKeyFile(Trimmed(f.AuthKeyFile), keyFileKek);
    s.ReadInvocationCounter = true;
  }
  if (std::string why = s.Check(); !why.empty()) throw Refused(why);
  return s;
}

void ApplyChannel(TConnectForm& f, const TChannelFields& c) {
  // A type id of 0 or less keeps the form's current channel type; ModeE then follows whichever
  // type results.
  if (c.TypeId > 0) f.ChannelType = c.TypeId;
  f.ModeE = f.ChannelType == channel::ModeE;
  // A stored timeout of 0 or less falls back to 5000 ms for TCP and 2000 ms for the others.
  f.TimeoutMs = c.TimeoutMs > 0 ? c.TimeoutMs : DefaultTimeoutMs(f.ChannelType);
  if (ChannelPage(f.ChannelType) == TChannelPage::Tcp) {
    f.Host = c.Port.trimmed().toStdString();
    f.TcpPort = c.TcpPort > 0 ? std::to_string(c.TcpPort) : std::string();
  } else {
    f.SerialDevice = c.Port.trimmed().toStdString();
    if (c.BaudRate > 0) f.BaudRate = uint32_t(c.BaudRate);
    // Lowered to the channel's limit: 19200 on a Mode E channel becomes 9600.
    if (const uint32_t max = MaxBaudRate(f.ChannelType); max && f.BaudRate > max) f.BaudRate = max;
  }
}

// Only Hls5 with client address 2, 32 or 48 names an object; every other case gives an empty
// string.
std::string InvocationCounterObject(int clientAddress, TConnectionSettings::TSecurity security) {
  if (security != TConnectionSettings::TSecurity::Hls5) return {};
  switch (clientAddress) {
  case 2: return "0.0.43.1.4.255";
  case 32: return "0.0.43.1.2.255";
  case 48: return "0.0.43.1.3.255";
  default: return {};
  }
}

std::vector<std::string> SerialPortNames(const std::string& devRoot) {
  std::vector<std::string> out;
  const QString root = QString::fromStdString(devRoot);
  QDir byId(root + QStringLiteral("/serial/by-id"));
  for (const QString& n : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
    out.push_back(byId.filePath(n).toStdString());
  QDir dev(root);
  for (const char* pattern : {"ttyUSB*", "ttyACM*", "ttyS*"}) {
    QStringList names = dev.entryList({QString::fromLatin1(pattern)}, QDir::System | QDir::Files);
    // ttyS2 before ttyS10.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString& n : names) out.push_back(dev.filePath(n).toStdString());
  }
  return out;
}

Bytes KeyFileKek(QSettings& settings) {
  Bytes kek;
  const std::string hex = settings.value(QStringLiteral("Security/KeyFileKek")).toString().toStdString();
  // Absent, malformed or wrong-length hex gives an empty key, not an error.
  if (hex.empty() || !TryParseHex(hex, kek) || (kek.size() != 16 && kek.size() != 24 && kek.size() != 32)) return {};
  return kek;
}

Bytes KeyFileKek() {
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  return KeyFileKek(settings);
}

} // namespace qorv
