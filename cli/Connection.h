#pragma once
// Connection options of qorv-cli and the connected session they give.

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/DlmsSession.h"

namespace qorv::cli {

// A command-line mistake: exit status 2 with the message.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ConnectionOptions {
  std::string tcpHost;
  std::string tcpPort;
  std::string serial;
  uint32_t baud = 9600;
  bool modeE = false;
  int client = 16;
  int server = 1;
  std::string auth = "none"; // none | low | hls5
  std::string password;
  std::string cipherKeyHex, authKeyHex, cipherKeyFile, authKeyFile, kekHex;
  std::string systemTitleHex;
  uint32_t invocationCounter = 0;
  int timeoutMs = 2000;
  std::string trace; // file, "-" for standard error, empty for none
  bool traceDecode = false; // ciphered messages also traced deciphered (secrets masked)
  bool json = false;
  bool strictAddress = false; // discard answers from any other server address
  bool passwordExact = false; // the low-level password as typed, not zero-padded to 16 bytes
};

// Ctrl-C during a meter command: set by the signal handler, asked by the session at every frame.
bool Interrupted();
// The failure shown by the session for the running command (held so it is printed once, in one line),
// taken and cleared.
std::string TakeFailure();

// A decimal number from the command line within [lo, hi] (no sign other than a leading '-', no blanks);
// otherwise a UsageError naming `what` and the value given.
long long Number(const std::string& what, const std::string& v, long long lo, long long hi);

// Text from the meter or from a file, ready for the terminal: control characters escaped (EscapeControls).
std::string Shown(const QString& text);
// Compact JSON with every control character escaped: JSON itself escapes only those below U+0020, so DEL and
// the C1 controls (which a terminal may obey) are written as \u00XX too.
std::string JsonText(const QJsonDocument& doc);

// Errors as JSON on standard error ({"error": "...", "exit": n}): set by main when --json is on the command line.
void SetJsonErrors(bool on);
bool JsonErrors();
// Reports a failure on standard error, "qorv-cli: message" or the JSON object, and returns the exit status.
// Meter and file texts are escaped (escape); the program's own words (a list of commands runs over lines) not.
int Fail(int exit, const std::string& message, bool escape = true);
// Runs a command that needs no meter: 2 with the message for a UsageError, 1 for any other failure.
int RunLocalCommand(const std::function<int()>& body);

// Arguments after the command: a flag (removed when present), an option's value (both words removed; empty
// when absent, a UsageError when the value is missing), --json (after the command, or noted by main before it).
bool TakeFlag(std::vector<std::string>& args, const char* flag);
std::string TakeValue(std::vector<std::string>& args, const char* option);
bool TakeJson(std::vector<std::string>& args);
// One JSON object or array on standard output.
void PrintJson(const QJsonObject& o);
void PrintJson(const QJsonArray& a);

// Options that take a value, for finding where the command starts.
bool OptionTakesValue(const std::string& option);
bool IsConnectionOption(const std::string& option);
// Parses the words before the command; raises UsageError.
ConnectionOptions ParseConnectionOptions(const std::vector<std::string>& words);
// The words that came before the command (set by main).
std::vector<std::string>& LeadingOptions();

// The typed connection settings of the options; raises UsageError for missing or bad options.
TConnectionSettings Settings(const ConnectionOptions& o);
// A connected session for the options; raises UsageError for missing or bad options and the link's errors.
std::unique_ptr<TDlmsSession> OpenSession(const ConnectionOptions& o, bool association = true);

// Runs a meter command: exit status 0, 1 with "Kind text(code)" on standard error for a meter or link
// failure (one line), 2 for a usage error. Ctrl-C is heard from the first frame of the connection on; a
// second Ctrl-C ends the program at once.
int RunMeterCommand(const std::function<int(const ConnectionOptions&)>& body);

} // namespace qorv::cli
