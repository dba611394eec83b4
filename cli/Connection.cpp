#include "Connection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <charconv>
#include <cstdio>

#include "base/Bytes.h"
#include "base/DataFolder.h"
#include "base/Errors.h"
#include "description/Description.h"
#include "protocols/Dlms.h"

namespace qorv::cli {

namespace {

const char* const kValueOptions[] = {"--tcp",        "--serial",    "--baud",           "--client",        "--server",
                                     "--auth",       "--password",  "--cipher-key",     "--auth-key",      "--cipher-key-file",
                                     "--auth-key-file", "--kek",    "--system-title",   "--timeout",       "--trace",
                                     "--invocation-counter"};

Bytes HexOption(const std::string& option, const std::string& v, size_t size) {
  Bytes b;
  if (!TryParseHex(v, b) || (size && b.size() != size))
    throw UsageError(option + " needs " + (size ? std::to_string(size) + " bytes of " : std::string()) +
                     "hexadecimal text");
  return b;
}

// A key file (ReadKeyFile), its problems as usage errors naming the option.
Bytes KeyFromFile(const std::string& option, const std::string& path, const std::string& kekHex) {
  const Bytes kek = kekHex.empty() ? Bytes{} : HexOption("--kek", kekHex, 0);
  try {
    return ReadKeyFile(path, kek);
  } catch (const TLocalException& e) {
    throw UsageError(option + ": " + e.Message());
  }
}

} // namespace

long long Number(const std::string& what, const std::string& v, long long lo, long long hi) {
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi)
    throw UsageError(what + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
                     v + "'");
  return n;
}

std::string Shown(const QString& text) { return EscapeControls(text.toStdString()); }

std::string JsonText(const QJsonDocument& doc) {
  const QByteArray json = doc.toJson(QJsonDocument::Compact);
  std::string out;
  out.reserve(size_t(json.size()));
  char buf[8];
  for (qsizetype i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    // In UTF-8, U+0080..U+009F are C2 80..C2 9F; C2 is never a continuation byte.
    if (c == 0x7F || (c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) <= 0x9F)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c == 0x7F ? 0x7F : static_cast<unsigned char>(json[++i]));
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

namespace {
bool gJsonErrors = false;
} // namespace

void SetJsonErrors(bool on) { gJsonErrors = on; }
bool JsonErrors() { return gJsonErrors; }

int Fail(int exit, const std::string& message, bool escape) {
  if (gJsonErrors) {
    const QJsonObject o{{"error", QString::fromStdString(message)}, {"exit", exit}};
    std::fprintf(stderr, "%s\n", JsonText(QJsonDocument(o)).c_str());
  } else {
    std::fprintf(stderr, "qorv-cli: %s\n", escape ? EscapeControls(message).c_str() : message.c_str());
  }
  return exit;
}

int RunLocalCommand(const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    return Fail(2, e.what(), false);
  } catch (const std::exception& e) {
    return Fail(1, e.what());
  }
}

bool TakeFlag(std::vector<std::string>& args, const char* flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

std::string TakeValue(std::vector<std::string>& args, const char* option) {
  auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end()) return {};
  if (it + 1 == args.end()) throw UsageError(std::string(option) + " needs a value");
  std::string v = *(it + 1);
  args.erase(it, it + 2);
  return v;
}

bool TakeJson(std::vector<std::string>& args) { return TakeFlag(args, "--json") || JsonErrors(); }

void PrintJson(const QJsonObject& o) { std::printf("%s\n", JsonText(QJsonDocument(o)).c_str()); }
void PrintJson(const QJsonArray& a) { std::printf("%s\n", JsonText(QJsonDocument(a)).c_str()); }

std::vector<std::string>& LeadingOptions() {
  static std::vector<std::string> words;
  return words;
}

bool OptionTakesValue(const std::string& option) {
  for (const char* o : kValueOptions)
    if (option == o) return true;
  return false;
}

bool IsConnectionOption(const std::string& option) {
  return OptionTakesValue(option) || option == "--mode-e" || option == "--json" || option == "--strict-address" ||
         option == "--password-exact" || option == "--trace-decode";
}

ConnectionOptions ParseConnectionOptions(const std::vector<std::string>& words) {
  ConnectionOptions o;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--mode-e") {
      o.modeE = true;
      continue;
    }
    if (w == "--json") {
      o.json = true;
      continue;
    }
    if (w == "--strict-address") {
      o.strictAddress = true;
      continue;
    }
    if (w == "--password-exact") {
      o.passwordExact = true;
      continue;
    }
    if (w == "--trace-decode") {
      o.traceDecode = true;
      continue;
    }
    if (!OptionTakesValue(w)) throw UsageError("unknown option " + w);
    if (i + 1 >= words.size()) throw UsageError(w + " needs a value");
    const std::string& v = words[++i];
    if (w == "--tcp") {
      size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0) throw UsageError("--tcp needs HOST:PORT");
      o.tcpHost = v.substr(0, colon);
      o.tcpPort = std::to_string(Number("--tcp port", v.substr(colon + 1), 1, 65535));
    } else if (w == "--serial") {
      o.serial = v;
    } else if (w == "--baud") {
      o.baud = static_cast<uint32_t>(Number(w, v, 300, 1000000));
    } else if (w == "--client") {
      o.client = static_cast<int>(Number(w, v, 1, 127));
    } else if (w == "--server") {
      o.server = static_cast<int>(Number(w, v, 1, 0x0FFFFFFF));
    } else if (w == "--auth") {
      if (v != "none" && v != "low" && v != "hls5") throw UsageError("--auth is none, low or hls5");
      o.auth = v;
    } else if (w == "--password") {
      o.password = v;
    } else if (w == "--cipher-key") {
      o.cipherKeyHex = v;
    } else if (w == "--auth-key") {
      o.authKeyHex = v;
    } else if (w == "--cipher-key-file") {
      o.cipherKeyFile = v;
    } else if (w == "--auth-key-file") {
      o.authKeyFile = v;
    } else if (w == "--kek") {
      o.kekHex = v;
    } else if (w == "--system-title") {
      o.systemTitleHex = v;
    } else if (w == "--timeout") {
      o.timeoutMs = static_cast<int>(Number(w, v, 1, 600000));
    } else if (w == "--trace") {
      o.trace = v;
    } else if (w == "--invocation-counter") {
      o.invocationCounter = static_cast<uint32_t>(Number(w, v, 0, 0xFFFFFFFFLL));
    }
  }
  if (o.tcpHost.empty() == o.serial.empty()) throw UsageError("give exactly one of --tcp HOST:PORT and --serial DEVICE");
  if (o.traceDecode && o.trace.empty()) throw UsageError("--trace-decode needs --trace FILE");
  return o;
}

namespace {

std::atomic<bool> gInterrupted{false};
std::string gFailure;

extern "C" void OnInterrupt(int) { gInterrupted = true; }

// Ctrl-C sets a flag for the life of one command; a second Ctrl-C ends the program at once.
struct InterruptGuard {
  InterruptGuard() {
    gInterrupted = false;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &FOld);
  }
  ~InterruptGuard() { sigaction(SIGINT, &FOld, nullptr); }
  struct sigaction FOld {};
};

// A failure that ends the command is held and printed once by RunMeterCommand (or folded into the
// command's own last line); a failed request the command goes on after is reported by the command itself
// (the item's error in its output), so the question is answered without a word.
struct StderrPrompt : IUserPrompt {
  void ShowError(const std::string& m) override {
    if (gFailure.empty()) gFailure = m;
  }
  bool AskAbort(const std::string&) override { return false; }
};

} // namespace

bool Interrupted() { return gInterrupted.load(); }

std::string TakeFailure() {
  std::string f;
  f.swap(gFailure);
  return f;
}

TConnectionSettings Settings(const ConnectionOptions& o) {
  TConnectionSettings c;
  if (!o.tcpHost.empty()) {
    c.Port = TConnectionSettings::TPort::Tcp;
    c.Host = o.tcpHost;
    c.TcpPort = static_cast<uint16_t>(Number("--tcp port", o.tcpPort, 1, 65535));
  } else {
    c.Port = TConnectionSettings::TPort::Serial;
    c.SerialDevice = o.serial;
    c.BaudRate = o.baud;
  }
  c.ModeE = o.modeE;
  c.ClientAddress = o.client;
  c.ServerAddress = o.server;
  c.TimeoutMs = o.timeoutMs;
  c.StrictAddress = o.strictAddress;
  c.PasswordExact = o.passwordExact;
  if (o.auth == "low") {
    if (o.password.empty()) throw UsageError("--auth low needs --password");
    c.Security = TConnectionSettings::TSecurity::Low;
    c.Password = o.password;
  } else if (o.auth == "hls5") {
    c.Security = TConnectionSettings::TSecurity::Hls5;
    c.CipherKey = !o.cipherKeyFile.empty() ? KeyFromFile("--cipher-key-file", o.cipherKeyFile, o.kekHex)
                                           : HexOption("--cipher-key", o.cipherKeyHex, 16);
    c.AuthKey = !o.authKeyFile.empty() ? KeyFromFile("--auth-key-file", o.authKeyFile, o.kekHex)
                                       : HexOption("--auth-key", o.authKeyHex, 16);
    if (!o.systemTitleHex.empty()) c.SystemTitle = HexOption("--system-title", o.systemTitleHex, 8);
    c.InvocationCounter = o.invocationCounter;
  } else {
    // Without security a password given is still the association's (as before): low-level when present.
    c.Password = o.password;
  }
  if (std::string why = c.Check(); !why.empty()) throw UsageError(why);
  return c;
}

std::unique_ptr<TDlmsSession> OpenSession(const ConnectionOptions& o, bool association) {
  const TConnectionSettings settings = Settings(o);
  auto session = std::make_unique<TDlmsSession>();
  static StderrPrompt prompt;
  session->setPrompt(&prompt);
  if (!o.trace.empty()) {
    std::shared_ptr<std::FILE> out;
    if (o.trace == "-") {
      out = std::shared_ptr<std::FILE>(stderr, [](std::FILE*) {});
    } else {
      // Owner-only, as the log files: a trace holds every byte exchanged with the meter.
      std::FILE* f = nullptr;
      try {
        f = OpenPrivateAppend(o.trace);
      } catch (const std::exception&) {
        throw UsageError("--trace: cannot write " + o.trace);
      }
      out = std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); });
    }
    session->Event().OnLogEvent = [out](const TjMsgID&, const std::string& line) {
      std::fprintf(out.get(), "%s\n", line.c_str());
      std::fflush(out.get());
    };
  }
  session->Dlms().TraceDeciphered = o.traceDecode;
  session->IsCancelled = [] { return gInterrupted.load(); };
  session->Open(settings, association);
  return session;
}


int RunMeterCommand(const std::function<int(const ConnectionOptions&)>& body) {
  ConnectionOptions o;
  try {
    o = ParseConnectionOptions(LeadingOptions());
  } catch (const UsageError& e) {
    return Fail(2, e.what(), false);
  }
  InterruptGuard guard;
  TakeFailure();
  // The description holds the texts of the errors in the chosen language.
  TDescription::Instance();
  try {
    return body(o);
  } catch (const UsageError& e) {
    return Fail(2, e.what(), false);
  } catch (const EAbort&) {
    // The failure the session showed, or the cancel; never an exit without a word.
    std::string failure = TakeFailure();
    if (gInterrupted) failure = "cancelled";
    if (failure.empty()) failure = "the meter or the link failed (see the exchange log)";
    return Fail(1, failure);
  } catch (const std::exception& e) {
    return Fail(1, e.what());
  }
}

} // namespace qorv::cli
