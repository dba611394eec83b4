/*
 * Encodes and decodes the messages of the GET, SET and ACTION services. On the way out it builds
 * descriptors, request bodies and A-XDR lengths, and cuts long bodies into numbered blocks. On the
 * way in it parses GET, SET and ACTION responses, the InitiateResponse and list results, each
 * against the byte count it is given. Malformed input raises a "DlmsError" exception with a
 * TExceptions id, except in the A-XDR skippers, which return false or size 0 instead. A table of
 * access-result codes gives names and texts for errors, and ApduName labels messages for the trace
 * by tag, type and block fields.
 */
#include "protocols/DlmsServices.h"

#include <algorithm>

namespace qorv {

namespace {

struct TErrorName {
  int code;
  const char* name;
  const char* text;
};

// Access-result codes with a short name and a message text. Any code not listed reads as unknown,
// and code 0 (success) gives an empty string in both lookups.
constexpr TErrorName kAccessErrors[] = {
    {1, "HardwareFault", "Access Error : Device reports a hardware fault."},
    {2, "TemporaryFailure", "Access Error : Device reports a temporary failure."},
    {3, "ReadWriteDenied", "Access Error : Device reports Read-Write denied."},
    {4, "UndefinedObject", "Access Error : Device reports a undefined object."},
    {9, "InconsistentClass", "Access Error : Device reports a inconsistent Class or object."},
    {11, "UnavailableObject", "Access Error : Device reports a unavailable object."},
    {12, "UnmatchedType", "Access Error : Device reports a unmatched type."},
    {13, "AccessViolated", "Access Error : Device reports scope of access violated."},
    {14, "DataBlockUnavailable", "Access Error : Data Block Unavailable."},
    {15, "LongGetOrReadAborted", "Access Error : Long Get Or Read Aborted."},
    {16, "NoLongGetOrReadInProgress", "Access Error : No Long Get Or Read In Progress."},
    {17, "LongSetOrWriteAborted", "Access Error : Long Set Or Write Aborted."},
    {18, "NoLongSetOrWriteInProgress", "Access Error : No Long Set Or Write In Progress."},
    {19, "DataBlockNumberInvalid", "Access Error : Data Block Number Invalid."},
    {250, "OtherReason", "Access Error : Other Reason."},
};

const TErrorName* FindError(int code) {
  for (const TErrorName& e : kAccessErrors)
    if (e.code == code) return &e;
  return nullptr;
}

// Always throws. The detail text (such as "short" or "length") travels as the exception's only
// argument.
[[noreturn]] void Malformed(TExceptions id, const std::string& what) {
  throw TLocalException("DlmsError", {}, id, {what});
}

// Bounded reader over a response.
class TReader {
public:
  // Every read checks the remaining count first, so running past `n` throws with the TExceptions
  // id given here and never reads outside the buffer.
  TReader(const uint8_t* p, size_t n, TExceptions err) : FP(p), FN(n), FErr(err) {}
  uint8_t Byte() {
    if (FPos >= FN) Malformed(FErr, "short");
    return FP[FPos++];
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // Reads an A-XDR length: below 0x80 the byte is the length itself. Otherwise its low seven bits
  // give the number of big-endian length bytes that follow, from 1 to 4; 0 or more than 4 throws.
  // Example: 82 01 2C reads as 300.
  size_t Length() {
    uint8_t b = Byte();
    if (b < 0x80) return b;
    size_t k = b & 0x7F;
    if (k == 0 || k > 4) Malformed(FErr, "length");
    size_t v = 0;
    for (size_t i = 0; i < k; ++i) v = (v << 8) | Byte();
    return v;
  }
  Bytes Take(size_t n) {
    // Written as `n > FN - FPos` so that a huge `n` cannot overflow the sum and slip past the
    // check.
    if (n > FN - FPos) Malformed(FErr, "short");
    Bytes r(FP + FPos, FP + FPos + n);
    FPos += n;
    return r;
  }
  Bytes Rest() { return Take(FN - FPos); }
  size_t Left() const { return FN - FPos; }

private:
  const uint8_t* FP;
  size_t FN;
  size_t FPos = 0;
  TExceptions FErr;
};

} // namespace

std::string ErrorCode(int code) {
  if (code == 0) return {};
  const TErrorName* e = FindError(code);
  return e ? e->name : "Unknown error";
}

std::string ErrorCodeText(int code) {
  if (code == 0) return {};
  const TErrorName* e = FindError(code);
  return e ? e->text : "Access Error : Unknown error.";
}

std::string SingleReadResponseText(int choice) {
  switch (choice) {
  case 0: return "Data";
  case 1: return "DataAccessError";
  case 2: return "DataBlockResult";
  case 3: return "BlockNumber";
  default: return "SingleReadResponse(" + std::to_string(choice) + ")";
  }
}

// Builds the 9-byte descriptor: the class id big-endian in 2 bytes, the logical name's bytes, then
// the attribute or method id.
Bytes Descriptor(uint16_t classId, const TObis& ln, uint8_t id) {
  Bytes d{static_cast<uint8_t>(classId >> 8), static_cast<uint8_t>(classId)};
  Bytes l = ln.getBytes();
  d.insert(d.end(), l.begin(), l.end());
  d.push_back(id);
  return d;
}

// Adds an access-selection flag to the descriptor: 01 with the selector and its encoded parameter,
// or a single 00.
Bytes AttributeBody(uint16_t classId, const TObis& ln, uint8_t attribute, bool selection, uint8_t selector,
                    const Bytes& parameter) {
  Bytes b = Descriptor(classId, ln, attribute);
  if (selection) {
    b.push_back(0x01);
    b.push_back(selector);
    b.insert(b.end(), parameter.begin(), parameter.end());
  } else {
    b.push_back(0x00);
  }
  return b;
}

// The same layout for ACTION: after the descriptor, 01 and the encoded parameter, or 00 when the
// method takes none.
Bytes MethodBody(uint16_t classId, const TObis& ln, uint8_t method, bool hasParameter, const Bytes& parameter) {
  Bytes b = Descriptor(classId, ln, method);
  if (hasParameter) {
    b.push_back(0x01);
    b.insert(b.end(), parameter.begin(), parameter.end());
  } else {
    b.push_back(0x00);
  }
  return b;
}

Bytes Apdu(uint8_t command, uint8_t type, const Bytes& body) {
  Bytes a{command, type, dlms::kInvokeIdAndPriority};
  a.insert(a.end(), body.begin(), body.end());
  return a;
}

// Uses one byte below 0x80. Otherwise it writes 0x80 plus the count of significant bytes, then
// those bytes big-endian. Example: 300 needs two bytes and gives 82 01 2C.
void AppendAxdrLength(Bytes& out, size_t len) {
  if (len < 0x80) {
    out.push_back(static_cast<uint8_t>(len));
    return;
  }
  int n = 0;
  for (size_t v = len; v; v >>= 8) ++n;
  out.push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
}

// The first block repeats the body's first 10 bytes (the descriptor and one more byte) before its
// block header. Each block header holds a last-block flag, a 4-byte big-endian block number, an
// A-XDR length and at most `room` body bytes.
std::vector<Bytes> CutIntoBlocks(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& body, int room) {
  std::vector<Bytes> blocks;
  constexpr size_t kHead = 10;
  // A room below 1 could never move `pos` forward, so it is refused before the loop.
  if (room < 1) throw TLocalException("DataParserError", std::to_string(room), TExceptions::eMaxSize);
  size_t pos = std::min(kHead, body.size());
  uint32_t number = 1;
  // The do-while always yields at least one block. An empty body gives a single block flagged last
  // with length 0.
  do {
    size_t left = body.size() - pos;
    size_t chunk = std::min(static_cast<size_t>(room), left);
    Bytes apdu{command, number == 1 ? firstType : nextType, dlms::kInvokeIdAndPriority};
    if (number == 1) apdu.insert(apdu.end(), body.begin(), body.begin() + static_cast<long>(pos));
    apdu.push_back(chunk == left ? 1 : 0);
    apdu.push_back(static_cast<uint8_t>(number >> 24));
    apdu.push_back(static_cast<uint8_t>(number >> 16));
    apdu.push_back(static_cast<uint8_t>(number >> 8));
    apdu.push_back(static_cast<uint8_t>(number));
    AppendAxdrLength(apdu, chunk);
    apdu.insert(apdu.end(), body.begin() + static_cast<long>(pos), body.begin() + static_cast<long>(pos + chunk));
    blocks.push_back(std::move(apdu));
    pos += chunk;
    // Later blocks do not repeat the 10 header bytes, so their room grows by 10. Example: a
    // 30-byte body with room 15 gives block 1 with bytes 10 to 24 (not last), then block 2 with
    // the last 5 bytes, flagged last.
    if (number == 1) room += 10;
    ++number;
  } while (pos < body.size());
  return blocks;
}

// Type 1 takes the rest of the message as the value. Type 2 reads the last-block flag, the block
// number and a length-prefixed piece of raw data. In both, a nonzero choice means a single result
// byte follows in place of data.
TGetResponse ParseGetResponse(const uint8_t* p, size_t n) {
  TReader r(p, n, TExceptions::eGetResponseError);
  TGetResponse g;
  if (n == 0) Malformed(TExceptions::eGetResponseError, "empty");
  uint8_t tag = r.Byte();
  // A wrong tag raises eGetResponseTypeError, unlike eGetResponseError for a malformed body, so
  // callers can tell a different service's answer from a broken one.
  if (tag != dlms::kGetResponse)
    throw TLocalException("DlmsError", std::to_string(tag), TExceptions::eGetResponseTypeError);
  g.Type = r.Byte();
  r.Byte(); // invoke id and priority
  if (g.Type == 1) {
    g.Choice = r.Byte();
    if (g.Choice != 0) g.Result = r.Byte();
    else g.Data = r.Rest();
  } else if (g.Type == 2) {
    g.LastBlock = r.Byte() != 0;
    g.BlockNumber = r.U32();
    g.Choice = r.Byte();
    if (g.Choice != 0) {
      g.Result = r.Byte();
    } else {
      size_t len = r.Length();
      g.Data = r.Take(len);
    }
  } else {
    Malformed(TExceptions::eGetResponseError, std::to_string(g.Type));
  }
  return g;
}

// Returns the byte after tag, type and invoke id, which is the result byte of a normal SET
// response.
uint8_t ParseSetResponse(const uint8_t* p, size_t n) {
  if (n == 0 || p[0] != dlms::kSetResponse)
    throw TLocalException("DlmsError", n ? std::to_string(p[0]) : std::string(), TExceptions::eSetResponseTypeError);
  if (n < 4) Malformed(TExceptions::eSetResponseError, "short");
  return p[3];
}

TActionResponse ParseActionResponse(const uint8_t* p, size_t n) {
  if (n == 0 || p[0] != dlms::kActionResponse)
    throw TLocalException("DlmsError", n ? std::to_string(p[0]) : std::string(), TExceptions::eActionResponseTypeError);
  TReader r(p, n, TExceptions::eActionResponseError);
  r.Byte();
  uint8_t type = r.Byte();
  r.Byte();
  TActionResponse a;
  a.Result = r.Byte();
  // A normal response may carry return parameters: 01, then 00 data or 01 data-access-result.
  if (type == 1 && r.Left() > 0 && r.Byte() == 0x01) {
    a.HasReturn = true;
    a.ReturnChoice = r.Byte();
    a.ReturnData = a.ReturnChoice == 0 ? r.Rest() : r.Take(1);
  }
  return a;
}

namespace {

// Caps the nesting depth of arrays and structures, so a deeply nested answer fails instead of
// recursing without bound.
constexpr int kMaxAxdrDepth = 16;

// Bytes of the fixed-size types; -1 for the others.
int FixedAxdrSize(uint8_t tag) {
  switch (tag) {
  case 0: return 0;                               // null-data
  case 3: case 13: case 15: case 17: case 22: return 1; // boolean, bcd, integer, unsigned, enum
  case 16: case 18: return 2;                     // long, long-unsigned
  case 5: case 6: case 23: case 27: return 4;     // double-long(-unsigned), float32, time
  case 26: return 5;                              // date
  case 20: case 21: case 24: return 8;            // long64(-unsigned), float64
  case 25: return 12;                             // date-time
  default: return -1;
  }
}

// Reports failure by returning false and never throws. On success `pos` ends just after the length
// bytes.
bool ReadAxdrLength(const uint8_t* p, size_t n, size_t& pos, size_t& len) {
  if (pos >= n) return false;
  const uint8_t b = p[pos++];
  if (b < 0x80) {
    len = b;
    return true;
  }
  const size_t k = b & 0x7F;
  if (k == 0 || k > 4 || n - pos < k) return false;
  len = 0;
  for (size_t i = 0; i < k; ++i) len = (len << 8) | p[pos++];
  return true;
}

// A compact array's type description.
bool SkipTypeDescription(const uint8_t* p, size_t n, size_t& pos, int depth) {
  if (depth > kMaxAxdrDepth || pos >= n) return false;
  const uint8_t tag = p[pos++];
  if (tag == 1) { // array: 2-byte count, element type
    if (n - pos < 2) return false;
    pos += 2;
    return SkipTypeDescription(p, n, pos, depth + 1);
  }
  if (tag == 2) { // structure: count, member types
    size_t count = 0;
    if (!ReadAxdrLength(p, n, pos, count) || count > n - pos) return false;
    for (size_t i = 0; i < count; ++i)
      if (!SkipTypeDescription(p, n, pos, depth + 1)) return false;
    return true;
  }
  return FixedAxdrSize(tag) >= 0 || tag == 4 || tag == 9 || tag == 10 || tag == 12;
}

// Advances `pos` past exactly one encoded value and returns false for any unknown tag or a value
// that runs past `n`. Arrays and structures recurse once per element.
bool SkipAxdrValue(const uint8_t* p, size_t n, size_t& pos, int depth) {
  if (depth > kMaxAxdrDepth || pos >= n) return false;
  const uint8_t tag = p[pos++];
  const int fixed = FixedAxdrSize(tag);
  if (fixed >= 0) {
    if (n - pos < size_t(fixed)) return false;
    pos += size_t(fixed);
    return true;
  }
  size_t len = 0;
  switch (tag) {
  case 1:
  case 2:
    // Every element takes a byte at least: a count beyond the bytes left cannot be honest.
    if (!ReadAxdrLength(p, n, pos, len) || len > n - pos) return false;
    for (size_t i = 0; i < len; ++i)
      if (!SkipAxdrValue(p, n, pos, depth + 1)) return false;
    return true;
  case 4: // bit-string: length in bits
    if (!ReadAxdrLength(p, n, pos, len)) return false;
    // The bit count rounds up to whole bytes. Example: 10 bits take 2 bytes.
    len = len / 8 + (len % 8 ? 1 : 0);
    break;
  case 9:
  case 10:
  case 12:
    if (!ReadAxdrLength(p, n, pos, len)) return false;
    break;
  case 19: // compact array: type description, then the contents' length
    if (!SkipTypeDescription(p, n, pos, depth + 1) || !ReadAxdrLength(p, n, pos, len)) return false;
    break;
  default:
    return false;
  }
  // One bounds check shared by all the variable-length cases that break out of the switch above.
  if (len > n - pos) return false;
  pos += len;
  return true;
}

void AppendListDescriptor(Bytes& out, const TListItem& item) {
  const Bytes d = Descriptor(item.ClassId, item.Ln, item.Attribute);
  out.insert(out.end(), d.begin(), d.end());
  if (item.Selection) {
    out.push_back(0x01);
    out.push_back(item.Selector);
    out.insert(out.end(), item.Parameter.begin(), item.Parameter.end());
  } else {
    out.push_back(0x00);
  }
}

} // namespace

// Returns the byte size of the first value, or 0 when it cannot be parsed. A valid value takes at
// least its tag byte, so 0 always means failure.
size_t AxdrValueSize(const uint8_t* p, size_t n) {
  size_t pos = 0;
  return p && SkipAxdrValue(p, n, pos, 0) ? pos : 0;
}

// Expects tag 08, an optional negotiated-quality byte, the version, four fixed bytes, then the
// 3-byte conformance and the 2-byte maximum PDU, all big-endian. `out` is written only when every
// step succeeds.
bool ParseInitiateResponse(const uint8_t* p, size_t n, TInitiateResponse& out) {
  size_t pos = 0;
  auto byte = [&](uint8_t& b) {
    if (pos >= n) return false;
    b = p[pos++];
    return true;
  };
  uint8_t b = 0;
  if (!byte(b) || b != 0x08 || !byte(b)) return false;
  // The byte read after the tag tells whether a quality-of-service byte follows. When it is
  // nonzero, the next byte is consumed as that value.
  if (b != 0 && !byte(b)) return false; // negotiated quality of service
  TInitiateResponse r;
  uint8_t c[4] = {};
  if (!byte(r.Version)) return false;
  for (uint8_t& x : c)
    if (!byte(x)) return false;
  if (c[0] != 0x5F || c[1] != 0x1F || c[2] != 0x04 || c[3] != 0x00) return false;
  uint8_t conf[3] = {}, pdu[2] = {};
  for (uint8_t& x : conf)
    if (!byte(x)) return false;
  for (uint8_t& x : pdu)
    if (!byte(x)) return false;
  r.Conformance = (uint32_t(conf[0]) << 16) | (uint32_t(conf[1]) << 8) | conf[2];
  r.MaxPdu = uint16_t((pdu[0] << 8) | pdu[1]);
  out = r;
  return true;
}

// Mirrors AppendListDescriptor: 9 descriptor bytes and the selection flag make 10, plus the
// selector and the parameter when there is a selection.
size_t ListDescriptorSize(const TListItem& item) { return 10 + (item.Selection ? 1 + item.Parameter.size() : 0); }

// Bytes the A-XDR length prefix of `count` takes. Example: 1 for 127, 2 for 128.
size_t AxdrLengthSize(size_t count) {
  Bytes b;
  AppendAxdrLength(b, count);
  return b.size();
}

Bytes GetWithListRequest(const std::vector<TListItem>& items) {
  Bytes a{dlms::kGetRequest, 3, dlms::kInvokeIdAndPriority};
  AppendAxdrLength(a, items.size());
  for (const TListItem& i : items) AppendListDescriptor(a, i);
  return a;
}

// Lists every descriptor first, then repeats the count and appends the values. Each value must
// already be A-XDR encoded, since it is copied as it stands.
Bytes SetWithListRequest(const std::vector<TListItem>& items) {
  Bytes a{dlms::kSetRequest, 4, dlms::kInvokeIdAndPriority};
  AppendAxdrLength(a, items.size());
  for (const TListItem& i : items) AppendListDescriptor(a, i);
  AppendAxdrLength(a, items.size());
  for (const TListItem& i : items) a.insert(a.end(), i.Value.begin(), i.Value.end());
  return a;
}

// Takes the body after the response header. Data values carry no length prefix, so each value's
// size is measured with AxdrValueSize before it is taken. The count must match `expected`, and
// bytes left after the last entry are refused.
std::vector<TListResult> ParseGetDataResults(const uint8_t* p, size_t n, size_t expected) {
  TReader r(p, n, TExceptions::eGetResponseError);
  const size_t count = r.Length();
  if (count != expected) Malformed(TExceptions::eGetResponseError, "list of " + std::to_string(count));
  std::vector<TListResult> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TListResult x;
    x.Choice = r.Byte();
    if (x.Choice == 0) {
      // Converts the reader's remaining count back into an offset within `p`, for the measurement
      // below.
      const size_t at = n - r.Left();
      const size_t size = AxdrValueSize(p + at, r.Left());
      if (size == 0) Malformed(TExceptions::eGetResponseError, "list value");
      x.Data = r.Take(size);
    } else if (x.Choice == 1) {
      x.Result = r.Byte();
    } else {
      Malformed(TExceptions::eGetResponseError, "list choice");
    }
    out.push_back(std::move(x));
  }
  if (r.Left() != 0) Malformed(TExceptions::eGetResponseError, "after the list");
  return out;
}

// Accepts only SET-response type 5, with exactly one result byte per item and nothing more.
// Example: with `expected` 3 the message must be C5 05, invoke id, 03 and three results.
std::vector<uint8_t> ParseSetListResponse(const uint8_t* p, size_t n, size_t expected) {
  if (n < 2 || p[0] != dlms::kSetResponse || p[1] != 5)
    throw TLocalException("DlmsError", n ? std::to_string(p[0]) : std::string(), TExceptions::eSetResponseTypeError);
  TReader r(p, n, TExceptions::eSetResponseError);
  r.Byte();
  r.Byte();
  r.Byte(); // invoke id and priority
  const size_t count = r.Length();
  if (count != expected || r.Left() != count) Malformed(TExceptions::eSetResponseError, "list of " + std::to_string(count));
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(r.Byte());
  return out;
}

// The choice's name, the code's name and its number go into the message. Example: choice 1 with
// result 3 gives "DataAccessError" and "ReadWriteDenied".
TExceptionMess GetAccessError(uint8_t choice, uint8_t result) {
  return TExceptionMess(SingleReadResponseText(choice), ErrorCode(result), std::to_string(result),
                        TExceptions::eGetResponseError);
}

TExceptionMess ActionError(uint8_t result) {
  return TExceptionMess("Action response error:", ErrorCode(result), std::to_string(result),
                        TExceptions::eActionResponseError);
}

} // namespace qorv

namespace qorv {

namespace {

// Reads a big-endian block number at `at` and sets `*ok` to false when the 4 bytes do not fit,
// returning 0.
uint32_t BlockNumberAt(const uint8_t* p, size_t n, size_t at, bool* ok) {
  *ok = at + 4 <= n;
  return *ok ? (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3] : 0;
}

// " block n" when the block number is at `at`; " last" after it when the byte at `lastAt` says so.
std::string BlockText(const uint8_t* p, size_t n, size_t at, long lastAt = -1) {
  bool ok = false;
  const uint32_t block = BlockNumberAt(p, n, at, &ok);
  if (!ok) return {};
  std::string s = " block " + std::to_string(block);
  if (lastAt >= 0 && static_cast<size_t>(lastAt) < n && p[lastAt] != 0) s += " last";
  return s;
}

// A service's choices, by the type byte after the tag.
struct TServiceName {
  uint8_t Tag;
  const char* Service;
  std::vector<const char*> Types; // index = type - 1
};

// Built once on first use. The type names are indexed by type minus 1, for the trace names in
// ApduName.
const std::vector<TServiceName>& Services() {
  static const std::vector<TServiceName> services = {
      {0xC0, "GET-request", {"normal", "next", "with-list"}},
      {0xC4, "GET-response", {"normal", "with-datablock", "with-list"}},
      {0xC1, "SET-request", {"normal", "with-first-datablock", "with-datablock", "with-list", "with-list-and-first-datablock"}},
      {0xC5, "SET-response", {"normal", "datablock", "last-datablock", "last-datablock-with-list", "with-list"}},
      {0xC3, "ACTION-request", {"normal", "next-pblock", "with-list", "with-first-pblock", "with-list-and-first-pblock", "with-pblock"}},
      {0xC7, "ACTION-response", {"normal", "with-pblock", "with-list", "next-pblock"}},
  };
  return services;
}

// Where the block number sits, by tag and type (after tag, type and invoke-id: offset 3).
std::string ServiceBlock(uint8_t tag, uint8_t type, const uint8_t* p, size_t n) {
  switch (tag) {
  case 0xC0:
    return type == 2 ? BlockText(p, n, 3) : std::string();
  case 0xC4:
    return type == 2 ? BlockText(p, n, 4, 3) : std::string();
  case 0xC1:
    // The first block follows the descriptor (9) and an access selection flag that must be 0 to find it.
    if (type == 2 && n > 12 && p[12] == 0) return BlockText(p, n, 14, 13);
    return type == 3 ? BlockText(p, n, 4, 3) : std::string();
  case 0xC5:
    if (type == 2) return BlockText(p, n, 3);
    return type == 3 ? BlockText(p, n, 4) : std::string();
  case 0xC3:
    if (type == 2) return BlockText(p, n, 3);
    // The 9-byte descriptor occupies offsets 3 to 11, so the last flag is at 12 and the block
    // number at 13.
    if (type == 4) return BlockText(p, n, 13, 12); // after the descriptor
    return type == 6 ? BlockText(p, n, 4, 3) : std::string();
  case 0xC7:
    if (type == 2) return BlockText(p, n, 4, 3);
    return type == 4 ? BlockText(p, n, 3) : std::string();
  default:
    return {};
  }
}

std::string ServiceName(uint8_t tag) {
  for (const auto& s : Services())
    if (s.Tag == tag) return s.Service;
  return {};
}

} // namespace

// Example: C4 02 with flag 01 and block 3 gives "GET-response-with-datablock block 3 last". A type
// outside the table gives the service and the type number, and an unknown tag gives "APDU"
// followed by its hex value.
std::string ApduName(const uint8_t* p, size_t n) {
  if (n == 0) return {};
  const uint8_t tag = p[0];
  switch (tag) {
  case 0x60: return "AARQ";
  case 0x61: return "AARE";
  case 0x62: return "RLRQ";
  case 0x63: return "RLRE";
  case 0x01: return "InitiateRequest";
  case 0x08: return "InitiateResponse";
  case 0x21: return "glo-InitiateRequest";
  case 0x28: return "glo-InitiateResponse";
  case 0x0E: return "ConfirmedServiceError";
  case 0xD8: return "ExceptionResponse";
  case 0xDB: return "general-glo-ciphering";
  case 0xDC: return "general-ded-ciphering";
  default: break;
  }
  // Ciphered services carry the plain tag + 8 (glo) or + 0x10 (ded); their type is inside the cipher text.
  if (tag >= 0xC8 && tag <= 0xCF && !ServiceName(tag - 8).empty()) return "glo-" + ServiceName(tag - 8);
  if (tag >= 0xD0 && tag <= 0xD7 && !ServiceName(tag - 0x10).empty()) return "ded-" + ServiceName(tag - 0x10);
  for (const auto& s : Services()) {
    if (s.Tag != tag) continue;
    if (n < 2) return s.Service;
    const uint8_t type = p[1];
    if (type == 0 || type > s.Types.size()) return std::string(s.Service) + " type " + std::to_string(type);
    return std::string(s.Service) + "-" + s.Types[type - 1] + ServiceBlock(tag, type, p, n);
  }
  return "APDU " + HexNumber(tag);
}

// The class and attribute pairs, and below the class and method pairs, whose values are masked in
// the trace.
bool IsSecretAttribute(int classId, int attribute) {
  return (classId == 15 && attribute == 7) || (classId == 44 && attribute == 5) || (classId == 45 && attribute == 3);
}

bool IsSecretMethod(int classId, int method) { return (classId == 15 && method == 2) || (classId == 64 && method == 2); }

} // namespace qorv
