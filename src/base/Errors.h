#pragma once
// Error records and the one exception type of the program, plus the quiet abort.
//
// An error carries a kind word ("HdlcError", "DlmsError", ...), a code as text (may be empty) and an
// identifier from the fixed table below. Handlers decide by identifier, never by text. The message shown
// is "<kind> <error text>" followed by "(<code>)" when the code is not empty, passed through the sentence
// translator that localization installs.

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

namespace qorv {

// The fixed identifier table; the order is part of the contract (ordinals are cited by callers).
enum class TExceptions {
  eNoConnection,
  eDataUnsupported,
  ePortIsNull,
  eReadNull,
  eNoActiveProtocol,
  eProtocolNotSupported,
  eGetPosition,
  eSetPosition,
  eMaxSize,
  eInvalidAddress,
  eInvalidAddressType,
  eServerAddressesDoNotMatch,
  eClientAddressesDoNotMatch,
  eDestinationAddressesDoNotMatch,
  eFrameTypeError,
  eHeaderCRCError,
  eFrameCRCError,
  eGetResponseTypeError,
  eGetResponseError,
  eSetResponseTypeError,
  eSetResponseError,
  eActionResponseTypeError,
  eActionResponseError,
  eUnknownDlmsClassID,
  eLocal_nameDateTypeError,
  eLocal_nameSizeError,
  eClockDateTypeError,
  eClockSizeError,
  eUnknownDataType,
  eTypeNotSupported,
  eRegisterScalerError,
  eErrorLogin,
  eUnknown,
};
constexpr int kExceptionCount = static_cast<int>(TExceptions::eUnknown) + 1;

// Identifier name ("eReadNull") and its English default text ("Read null!!!").
const char* ExceptionName(TExceptions id);
const char* ExceptionDefaultText(TExceptions id);

// Localization replaces the error texts and installs the sentence translator; until then the English
// defaults are used and sentences pass unchanged. Both hooks must be thread-safe.
using TErrorTextFn = std::function<std::string(TExceptions)>;
using TSentenceFn = std::function<std::string(const std::string&)>;
void SetErrorTextProvider(TErrorTextFn fn);
void SetSentenceTranslator(TSentenceFn fn);
std::string ErrorText(TExceptions id);
std::string TranslateSentence(const std::string& sentence);

// Replaces each %d or %s of fmt, in order, with the next argument; "%%" is a percent sign. Missing
// arguments leave the placeholder as it is; data never acts as a format.
std::string FormatText(const std::string& fmt, std::initializer_list<std::string> args);

class TExceptionMess {
public:
  TExceptionMess() = default;
  TExceptionMess(std::string kind, std::string error, std::string code, TExceptions id = TExceptions::eUnknown)
      : FKind(std::move(kind)), FError(std::move(error)), FCode(std::move(code)), FId(id) {}
  const std::string& GetKind() const { return FKind; }
  const std::string& GetError() const { return FError; }
  const std::string& GetCode() const { return FCode; }
  TExceptions GetId() const { return FId; }
  void SetCode(std::string code) { FCode = std::move(code); }
  // "<kind> <error>(<code>)" before translation.
  std::string Sentence() const;
  // The localized message.
  std::string Mess() const { return TranslateSentence(Sentence()); }

private:
  std::string FKind;
  std::string FError;
  std::string FCode;
  TExceptions FId = TExceptions::eUnknown;
};

// The program's exception. Also serves operating-system errors (kind "OSError", code = errno) and plain
// errors whose message is a fixed text (empty kind; the code is kept but not shown).
class TLocalException : public std::exception {
public:
  // Error text of `id` (formatted with args), kind word and code.
  TLocalException(std::string kind, std::string code, TExceptions id, std::initializer_list<std::string> args = {});
  explicit TLocalException(TExceptionMess mess);

  // A message that is exactly `text` (e.g. the socket texts); `code` is available to handlers.
  static TLocalException Plain(std::string text, std::string code = {}, TExceptions id = TExceptions::eUnknown);
  // The operating system's error `err` (errno) with its text; `context` (e.g. a device path) is appended.
  static TLocalException OSError(int err, const std::string& context = {});

  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  const TExceptionMess& Record() const { return FMess; }
  TExceptions Id() const { return FMess.GetId(); }
  const std::string& Kind() const { return FMess.GetKind(); }
  const std::string& Code() const { return FMess.GetCode(); }
  bool IsOSError() const { return FMess.GetKind() == "OSError"; }
  int OSCode() const { return FOSCode; }

private:
  TExceptionMess FMess;
  std::string FMessage;
  int FOSCode = 0;
};

// The quiet abort: cancels an operation whose error has already been shown. Every handler catches it
// first and passes it on without a message.
class EAbort : public std::exception {
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

} // namespace qorv
