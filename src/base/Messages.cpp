#include "base/Messages.h"

namespace qorv {

namespace {
constexpr const char* kMsgNames[] = {
    "mtiNull", "mtiOther", "mtiHDLCCreateHaader", "mtiFrameTypeNotExspected", "mtiDataTypeNotExspected",
    "mtiOpenPort", "mtiClosePort", "mtiPortIsOpened", "mtiPortRead0", "mtiCRC16Header", "mtiCRC16Frame",
    "mtiUnknownCommand", "mtiBufferSizeOut", "mtiUnknownDataType", "mtiErrorClassID", "mtiExspectedAARE",
    "mtiExspectedGET", "mtiExspectedSET", "mtiExspectedAction", "mtiErrorTagLength", "mtiErrorTagResult",
    "mtiResponseError", "mtiResponseErrorAuthorizationIsBane", "mtiResponseErrorPassword",
    "mtiResponseErrorPassword2", "mtiResponseErrorReadWrite", "mtiResponseErrorDataIzEmpty",
    "mtiResponseErrorOBISCod", "mtiResponseErrorDataOutOfRange", "mtiResponseErrorDataTemporarilyNotAccess",
    "mtiResponseErrorNoAuthorization", "mtiErrorDecodeOBISCod", "mtiResponseErrorFrameID", "mtiResponseErrorRead",
    "mtiResponseErrorWrite", "mtiHardware_fault", "mtiTemporary_failure", "mtiRead_write_denied",
    "mtiObject_undefined", "mtiObject_class_inconsistent", "mtiObject_unavailable", "mtiType_unmatched",
    "mtiScope_of_access_violated", "mtiData_block_unavailable", "mtiLong_get_aborted",
    "mtiNo_long_get_in_progress", "mtiLong_set_aborted", "mtiNo_long_set_in_progress",
    "mtiData_block_number_invalid", "mtiOther_reason", "mtiStend", "mtiStendError0", "mtiStendError1",
    "mtiStendError2", "mtiStendError3", "mtiStendError4", "mtiStendError5", "mtiStendError6", "mtiStendError7",
    "mtiStendError8", "mtiStendError9", "mtiStendError10", "mtiTimeOut", "mtiUserAborted", "mtiSocketError",
};
constexpr const char* kTypeNames[] = {"mttWarning", "mttError", "mttInformation", "mttConfirmation", "mttCustom"};
constexpr const char* kSourceNames[] = {"mtsOS", "mtsMac", "mtsHDLC", "mtsCOSEM", "mtsMeter", "mtsProgram",
                                        "mtsStend"};
static_assert(sizeof(kMsgNames) / sizeof(kMsgNames[0]) == static_cast<size_t>(TjMsg::mtiSocketError) + 1);

template <size_t N> const char* Name(const char* const (&table)[N], int i) {
  return i >= 0 && static_cast<size_t>(i) < N ? table[i] : "";
}
} // namespace

TjMsgID TjMsgID::Make(const void* obj, int code, TjMsg msg, TjMsgType type, TjMsgSource source, std::string text) {
  TjMsgID id;
  id.jObj = obj;
  id.jCod = code != 0 ? code : static_cast<int>(msg) % 128;
  id.jMsg = msg;
  id.jMsgType = type;
  id.jMsgSource = source;
  id.jText = std::move(text);
  return id;
}

const char* MsgName(TjMsg m) { return Name(kMsgNames, static_cast<int>(m)); }
const char* MsgTypeName(TjMsgType t) { return Name(kTypeNames, static_cast<int>(t)); }
const char* MsgSourceName(TjMsgSource s) { return Name(kSourceNames, static_cast<int>(s)); }

} // namespace qorv
