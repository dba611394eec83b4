#include "base/Errors.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace qorv {

namespace {

struct ErrorEntry {
  const char* name;
  const char* text;
};

constexpr ErrorEntry kErrors[kExceptionCount] = {
    {"eNoConnection", "No connection"},
    {"eDataUnsupported", "Data unsupported !!!"},
    {"ePortIsNull", "Port is null!!!"},
    {"eReadNull", "Read null!!!"},
    {"eNoActiveProtocol", "No active protocol!!!"},
    {"eProtocolNotSupported", "Protocol:\"%s\" not supported!!!"},
    {"eGetPosition", "get position"},
    {"eSetPosition", "set position"},
    {"eMaxSize", "Max Size"},
    {"eInvalidAddress", "Invalid address."},
    {"eInvalidAddressType", "Invalid address type."},
    {"eServerAddressesDoNotMatch", "Server addresses do not match. It is %d. It should be %d."},
    {"eClientAddressesDoNotMatch", "Client addresses do not match. It is %d. It should be %d."},
    {"eDestinationAddressesDoNotMatch", "Destination addresses do not match. It is %d. It should be %d."},
    {"eFrameTypeError", "Frame type error!!!"},
    {"eHeaderCRCError", "Header CRC Error!!!"},
    {"eFrameCRCError", "Frame CRC Error!!!"},
    {"eGetResponseTypeError", "Get response type error!!!"},
    {"eGetResponseError", "Get response error(%s)!!!"},
    {"eSetResponseTypeError", "Set response type error!!!"},
    {"eSetResponseError", "Set response error:"},
    {"eActionResponseTypeError", "Action response type error!!!"},
    {"eActionResponseError", "Action response error:"},
    {"eUnknownDlmsClassID", "Unknown DLMS ClassID:(%d)"},
    {"eLocal_nameDateTypeError", "local_name date type error!!!"},
    {"eLocal_nameSizeError", "local_name size error!!!"},
    {"eClockDateTypeError", "Clock date type error!!!"},
    {"eClockSizeError", "Clock size error!!!"},
    {"eUnknownDataType", "Unknown DataType:%d"},
    {"eTypeNotSupported", "Type:(%d) not supported!!!"},
    {"eRegisterScalerError", "Register Scaler Error!"},
    {"eErrorLogin", "Login error"},
    {"eUnknown", "Unknown"},
};

std::shared_mutex gHooksLock;
TErrorTextFn gErrorText;
TSentenceFn gSentence;

int Index(TExceptions id) {
  int i = static_cast<int>(id);
  return (i >= 0 && i < kExceptionCount) ? i : kExceptionCount - 1;
}

} // namespace

const char* ExceptionName(TExceptions id) { return kErrors[Index(id)].name; }
const char* ExceptionDefaultText(TExceptions id) { return kErrors[Index(id)].text; }

void SetErrorTextProvider(TErrorTextFn fn) {
  std::unique_lock lock(gHooksLock);
  gErrorText = std::move(fn);
}

void SetSentenceTranslator(TSentenceFn fn) {
  std::unique_lock lock(gHooksLock);
  gSentence = std::move(fn);
}

std::string ErrorText(TExceptions id) {
  {
    std::shared_lock lock(gHooksLock);
    if (gErrorText) {
      std::string s = gErrorText(id);
      if (!s.empty()) return s;
    }
  }
  return ExceptionDefaultText(id);
}

std::string TranslateSentence(const std::string& sentence) {
  std::shared_lock lock(gHooksLock);
  return gSentence ? gSentence(sentence) : sentence;
}

std::string FormatText(const std::string& fmt, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char n = fmt[i + 1];
      if (n == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((n == 'd' || n == 's') && arg != args.end()) {
        out += *arg++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string TExceptionMess::Sentence() const {
  std::string s = FKind.empty() ? FError : FKind + " " + FError;
  if (!FCode.empty()) s += "(" + FCode + ")";
  return s;
}

TLocalException::TLocalException(std::string kind, std::string code, TExceptions id,
                                 std::initializer_list<std::string> args)
    : FMess(std::move(kind), FormatText(ErrorText(id), args), std::move(code), id), FMessage(FMess.Mess()) {}

TLocalException::TLocalException(TExceptionMess mess) : FMess(std::move(mess)), FMessage(FMess.Mess()) {}

TLocalException TLocalException::Plain(std::string text, std::string code, TExceptions id) {
  TLocalException e(TExceptionMess({}, text, std::move(code), id));
  e.FMessage = std::move(text);
  return e;
}

TLocalException TLocalException::OSError(int err, const std::string& context) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(err, buf, sizeof buf);
  std::string error = text;
  if (!context.empty()) error += ": " + context;
  TLocalException e(TExceptionMess("OSError", error, std::to_string(err), TExceptions::eUnknown));
  e.FMessage = error;
  e.FOSCode = err;
  return e;
}

void Abort() { throw EAbort(); }

} // namespace qorv
