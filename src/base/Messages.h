#pragma once
// Message identifiers of the event and message log, and the small reporting interface that lower layers
// (the sign-on port, the IEC opening) report through. The event hub of the application shell implements it.

#include <string>

namespace qorv {

enum class TjMsgType { mttWarning, mttError, mttInformation, mttConfirmation, mttCustom };
enum class TjMsgSource { mtsOS, mtsMac, mtsHDLC, mtsCOSEM, mtsMeter, mtsProgram, mtsStend };

// Ordinal 0 first; the names are the localization keys.
enum class TjMsg {
  mtiNull, mtiOther, mtiHDLCCreateHaader, mtiFrameTypeNotExspected, mtiDataTypeNotExspected, mtiOpenPort,
  mtiClosePort, mtiPortIsOpened, mtiPortRead0, mtiCRC16Header, mtiCRC16Frame, mtiUnknownCommand,
  mtiBufferSizeOut, mtiUnknownDataType, mtiErrorClassID, mtiExspectedAARE, mtiExspectedGET, mtiExspectedSET,
  mtiExspectedAction, mtiErrorTagLength, mtiErrorTagResult, mtiResponseError,
  mtiResponseErrorAuthorizationIsBane, mtiResponseErrorPassword, mtiResponseErrorPassword2,
  mtiResponseErrorReadWrite, mtiResponseErrorDataIzEmpty, mtiResponseErrorOBISCod,
  mtiResponseErrorDataOutOfRange, mtiResponseErrorDataTemporarilyNotAccess, mtiResponseErrorNoAuthorization,
  mtiErrorDecodeOBISCod, mtiResponseErrorFrameID, mtiResponseErrorRead, mtiResponseErrorWrite,
  mtiHardware_fault, mtiTemporary_failure, mtiRead_write_denied, mtiObject_undefined,
  mtiObject_class_inconsistent, mtiObject_unavailable, mtiType_unmatched, mtiScope_of_access_violated,
  mtiData_block_unavailable, mtiLong_get_aborted, mtiNo_long_get_in_progress, mtiLong_set_aborted,
  mtiNo_long_set_in_progress, mtiData_block_number_invalid, mtiOther_reason, mtiStend, mtiStendError0,
  mtiStendError1, mtiStendError2, mtiStendError3, mtiStendError4, mtiStendError5, mtiStendError6,
  mtiStendError7, mtiStendError8, mtiStendError9, mtiStendError10, mtiTimeOut, mtiUserAborted, mtiSocketError,
};

const char* MsgName(TjMsg m);
const char* MsgTypeName(TjMsgType t);
const char* MsgSourceName(TjMsgSource s);

// A message of the event and message log. Filling rule: a code of 0 becomes the kind's ordinal modulo 128.
struct TjMsgID {
  const void* jObj = nullptr;
  int jCod = 0;
  TjMsg jMsg = TjMsg::mtiNull;
  TjMsgType jMsgType = TjMsgType::mttInformation;
  TjMsgSource jMsgSource = TjMsgSource::mtsOS;
  std::string jText;

  static TjMsgID Make(const void* obj, int code, TjMsg msg, TjMsgType type, TjMsgSource source, std::string text = {});
};

// What the lower layers report through; the event hub implements it.
class IjEventSink {
public:
  virtual ~IjEventSink() = default;
  // One log line (exchange bytes, "Mode E", ...), without a stamp: the hub stamps it.
  virtual void Log(const std::string& line) = 0;
  // Localizes the message and logs it; with isRaise it is also shown to the user (or raised when nobody shows
  // messages). Returns the localized text.
  virtual std::string AddMessageID(const TjMsgID& id, bool isRaise) = 0;

  void Report(TjMsg msg, TjMsgType type, TjMsgSource source, const std::string& text, int code = 0) {
    AddMessageID(TjMsgID::Make(nullptr, code, msg, type, source, text), false);
  }
};

} // namespace qorv
