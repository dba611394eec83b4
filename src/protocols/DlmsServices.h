#pragma once
// The DLMS service messages (logical-name referencing, invoke-id-and-priority 0xC1): what a COSEM object
// supplies to a request, the request bodies, block cutting, the response parsers and the data-access-result
// texts. Parsers read only inside the bytes they are given; a malformed response is a "DlmsError".

#include <cstdint>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "protocols/Obis.h"

namespace qorv {

namespace dlms {
constexpr uint8_t kGetRequest = 0xC0;
constexpr uint8_t kSetRequest = 0xC1;
constexpr uint8_t kActionRequest = 0xC3;
constexpr uint8_t kGetResponse = 0xC4;
constexpr uint8_t kSetResponse = 0xC5;
constexpr uint8_t kActionResponse = 0xC7;
constexpr uint8_t kInvokeIdAndPriority = 0xC1;
// The conformance block's three bytes read as one big-endian number; the standard numbers its bits from the
// top bit of the first byte, so its bit 14 (multiple-references) is 1 << 9 here.
constexpr uint32_t kConformanceMultipleReferences = 1u << (23 - 14);
} // namespace dlms

// What the services need from a COSEM object (the object classes implement it next to IDevObject).
class IDlmsTarget {
public:
  virtual ~IDlmsTarget() = default;
  virtual uint16_t DlmsClassId() const = 0;
  virtual TObis DlmsLogicalName() const = 0;
  // The attribute's access selection: selector and the parameter's type tag and encoding (empty: none).
  // False when the attribute has no selection.
  virtual bool DlmsAccessSelection(int attribute, uint8_t& selector, Bytes& parameter) = 0;
  // The encoded new value of the attribute (type tag and data).
  virtual Bytes DlmsNewValue(int attribute) = 0;
  // The method's parameter (type tag and data); false when it has none.
  virtual bool DlmsMethodParameter(int method, Bytes& parameter) = 0;
  // The attribute's value as read: exactly its A-XDR encoding. The object keeps it as raw data and decodes it.
  virtual void DlmsSetRaw(int attribute, const Bytes& raw) = 0;
  // A written attribute's value becomes its new value.
  virtual void DlmsWritten(int attribute) = 0;
  // The results that follow are of a read (false) or a write (true) of the attribute: where its error goes.
  virtual void DlmsBegin(bool /*write*/, int /*attribute*/) {}
  // Error records; null clears.
  virtual void DlmsAttributeError(int attribute, const TExceptionMess* error) = 0;
  virtual void DlmsMethodError(int method, const TExceptionMess* error) = 0;
};

// The name of a message for the exchange trace: "AARQ", "GET-request-normal", "GET-request-next block 3",
// "GET-response-with-datablock block 3 last", "SET-request-with-list", "glo-GET-request", ... ("APDU XX" for
// a tag it does not know). Reads only the bytes given; a block number that is not there is left out.
std::string ApduName(const uint8_t* p, size_t n);

// Attributes and methods whose values are secret and never reach a trace or a file: the association's secret
// (15/7) and its change (method 15/2), PPP authentication (44/5), the PIN (45/3), and the key transfer of the
// security setup (method 64/2).
bool IsSecretAttribute(int classId, int attribute);
bool IsSecretMethod(int classId, int method);

// Short name and long text of a data-access-result; "" for 0, "Unknown error" for unknown codes.
std::string ErrorCode(int code);
std::string ErrorCodeText(int code);
// 0 "Data", 1 "DataAccessError", 2 "DataBlockResult", 3 "BlockNumber", otherwise "SingleReadResponse(%d)".
std::string SingleReadResponseText(int choice);

// Class id (2), logical name (6), attribute or method id (1).
Bytes Descriptor(uint16_t classId, const TObis& ln, uint8_t id);
// GET/SET body: descriptor, then 01 selector [parameter] or 00.
Bytes AttributeBody(uint16_t classId, const TObis& ln, uint8_t attribute, bool selection, uint8_t selector,
                    const Bytes& parameter);
// ACTION body: descriptor, then 01 parameter or 00.
Bytes MethodBody(uint16_t classId, const TObis& ln, uint8_t method, bool hasParameter, const Bytes& parameter);
// command, type, 0xC1, body.
Bytes Apdu(uint8_t command, uint8_t type, const Bytes& body);

// The block requests of a long body: its first 10 bytes (descriptor and flag) open the first block; each
// block carries the last-block flag, the block number (from 1) as 4 bytes, the chunk length and the chunk.
// `room` is the chunk size of the first block; later blocks get room + 10. The first block goes with
// `firstType`, the others with `nextType`, each as a whole APDU.
std::vector<Bytes> CutIntoBlocks(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& body, int room);

// A-XDR length: one byte below 128, else 0x80+n and n big-endian bytes.
void AppendAxdrLength(Bytes& out, size_t len);

struct TGetResponse {
  uint8_t Type = 0;         // 1 normal, 2 with data block
  bool LastBlock = true;    // type 2 only
  uint32_t BlockNumber = 0; // type 2 only
  uint8_t Choice = 0;       // 0 data, otherwise an access error
  uint8_t Result = 0;       // the data-access-result when Choice != 0
  Bytes Data;               // type 1: the value's encoding; type 2: this block's raw data
};
// Raises "DlmsError" eGetResponseTypeError (code = the tag) for another tag, eGetResponseError for a
// malformed or unsupported response.
TGetResponse ParseGetResponse(const uint8_t* p, size_t n);

// The result byte of a SET response (tag, type, invoke id, result). Raises eSetResponseTypeError for another
// tag and eSetResponseError when too short.
uint8_t ParseSetResponse(const uint8_t* p, size_t n);

struct TActionResponse {
  uint8_t Result = 0;
  bool HasReturn = false; // return parameters present
  uint8_t ReturnChoice = 0; // 0 data, 1 data-access-result
  Bytes ReturnData;       // the data's encoding (choice 0) or the one result byte (choice 1)
};
// Raises eActionResponseTypeError for another tag and eActionResponseError when too short.
TActionResponse ParseActionResponse(const uint8_t* p, size_t n);

// Bytes of the one A-XDR value (tag included) at the start of p; 0 when it is malformed, nested too deep or
// runs past n. Counts are checked against the bytes left before anything is walked.
size_t AxdrValueSize(const uint8_t* p, size_t n);

// The negotiated xDLMS context of an InitiateResponse (08, quality of service, version, 5F 1F 04 00 + the
// three conformance bytes, the server's maximum receive PDU size, 00 07).
struct TInitiateResponse {
  uint8_t Version = 0;
  uint32_t Conformance = 0;
  uint16_t MaxPdu = 0;
};
// False when the bytes are not a complete InitiateResponse.
bool ParseInitiateResponse(const uint8_t* p, size_t n, TInitiateResponse& out);

// One attribute of a GET- or SET-request-with-list.
struct TListItem {
  uint16_t ClassId = 0;
  TObis Ln;
  uint8_t Attribute = 0;
  bool Selection = false;
  uint8_t Selector = 0;
  Bytes Parameter; // the selection's parameter (type tag and encoding); empty: none
  Bytes Value;     // SET only: the encoded new value
};
// Bytes the item's descriptor with its selection takes in a list request (value not counted).
size_t ListDescriptorSize(const TListItem& item);
// C0 03 C1, the count and each descriptor with its selection.
Bytes GetWithListRequest(const std::vector<TListItem>& items);
// C1 04 C1, the count and the descriptors, the count again and the values.
Bytes SetWithListRequest(const std::vector<TListItem>& items);
// The bytes a list's count takes (the A-XDR length form).
size_t AxdrLengthSize(size_t count);

// One item's answer in a GET-response-with-list: data (choice 0, its encoding) or a data-access-result.
struct TListResult {
  uint8_t Choice = 0;
  uint8_t Result = 0;
  Bytes Data;
};
// The SEQUENCE OF Get-Data-Result of a list answer (its count, then 00 data or 01 result per item), as it
// follows the invoke id or as the raw data of its blocks put together. Exactly `expected` results and
// nothing after them, else "DlmsError" eGetResponseError.
std::vector<TListResult> ParseGetDataResults(const uint8_t* p, size_t n, size_t expected);
// The data-access-results of a SET-response-with-list (C5 05 invoke, count, results): exactly `expected`,
// else "DlmsError" eSetResponseError; another tag or type raises eSetResponseTypeError.
std::vector<uint8_t> ParseSetListResponse(const uint8_t* p, size_t n, size_t expected);

// The error record of a GET data-access-result: kind SingleReadResponseText(choice), text ErrorCode(result),
// code = the result.
TExceptionMess GetAccessError(uint8_t choice, uint8_t result);
// The error record of a failed ACTION: kind "Action response error:", text ErrorCode(result), code = result.
TExceptionMess ActionError(uint8_t result);

} // namespace qorv
