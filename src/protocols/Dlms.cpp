/*
 * Implements the DLMS application layer on top of THdlc: it builds the association request, reads
 * the meter's answer, runs the HLS handshake for secured associations, and carries GET, SET and
 * ACTION, including block transfer and list requests. Connect resets and then sets FConformance
 * and FServerMaxPdu, and these later decide ListsGranted and the room a list request may take.
 * Each service takes FProtocolLock, resolves the device object as an IDlmsTarget, and sends its
 * APDU through ExchangeApdu, which ciphers it when the settings ask for encryption. Recorded
 * stores every outcome on the target's attribute or method record before any error goes on to the
 * caller.
 */
#include "protocols/Dlms.h"

#include <algorithm>

#include "base/ParamText.h"

namespace qorv {

namespace {

const Bytes kContextPrefix{0xA1, 0x09, 0x06, 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x01};
const Bytes kAcseRequirements{0x8A, 0x02, 0x07, 0x80};
const Bytes kMechanismLow{0x8B, 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x01};
const Bytes kMechanismGmac{0x8B, 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x05};
// The object and class that HlsHandshake calls method 1 on.
const TObis kCurrentAssociation(0, 0, 40, 0, 0, 255);
constexpr uint16_t kAssociationLnClass = 15;
// Length of the HLS proof that is carried, behind a two-byte octet-string header, both in the
// request and in the meter's reply.
constexpr int kHlsReplyLength = 17;
// A meter that never ends a block transfer is stopped here.
constexpr uint32_t kMaxGetBlocks = 65535;

void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// BER definite length: short form below 128, otherwise 0x81 or 0x82 and one or two length bytes;
// for example 200 gives 81 C8 and 300 gives 82 01 2C.
void AppendBerLength(Bytes& out, size_t len) {
  if (len < 0x80) {
    out.push_back(static_cast<uint8_t>(len));
  } else if (len <= 0xFF) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(len));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
  }
}

// Both association builders use this message; they differ only in the version and in the one
// conformance byte they pass.
Bytes InitiateRequest(uint8_t dlmsVersion, uint8_t conformanceMiddle) {
  return {0x01, 0x00, 0x00, 0x00, dlmsVersion, 0x5F, 0x1F, 0x04, 0x00, 0x00, conformanceMiddle, 0x1D, 0xFF, 0xFF};
}

// Wraps the elements into 60 L ...
Bytes Aarq(const Bytes& elements) {
  Bytes a{0x60};
  AppendBerLength(a, elements.size());
  Append(a, elements);
  return a;
}

// The code is a string: the association result as a number, or "255" for a failure in the client's
// own checks or in the handshake.
[[noreturn]] void LoginError(const std::string& code) {
  throw TLocalException("DlmsError", code, TExceptions::eErrorLogin);
}

// BER length at p[pos]; false when it runs out of the buffer.
bool ReadBerLength(const uint8_t* p, size_t n, size_t& pos, size_t& len) {
  // Only the short form and the one- or two-byte long forms are accepted; 0x80 (k == 0) and longer
  // forms fail, as does a length that runs past n.
  if (pos >= n) return false;
  uint8_t b = p[pos++];
  if (b < 0x80) {
    len = b;
    return true;
  }
  size_t k = b & 0x7F;
  if (k == 0 || k > 2 || pos + k > n) return false;
  len = 0;
  for (size_t i = 0; i < k; ++i) len = (len << 8) | p[pos++];
  return true;
}

IDlmsTarget& Target(const PDevObject& obj) {
  // A null object and a non-COSEM object both end in the same plain exception, so every service
  // fails before any frame is sent.
  auto* t = obj ? dynamic_cast<IDlmsTarget*>(obj.get()) : nullptr;
  if (!t) throw TLocalException::Plain("The device object is not a COSEM object.");
  return *t;
}

// ExchangeApdu accepts only these leading tags as the answer to a ciphered request.
bool IsGloResponse(uint8_t tag) { return tag == 0xCC || tag == 0xCD || tag == 0xCF; }

} // namespace

TAarq BuildLowAarq(const std::string& password, uint8_t dlmsVersion, TPasswordForm form) {
  Bytes secret;
  // Exact sends the password as it is; the other form cuts or zero-pads it to 16 bytes, so "abc"
  // becomes 'a','b','c' and 13 zero bytes.
  if (form == TPasswordForm::Exact) {
    secret.assign(password.begin(), password.end());
  } else {
    for (size_t i = 0; i < 16; ++i) secret.push_back(i < password.size() ? static_cast<uint8_t>(password[i]) : 0);
  }
  Bytes value{0x80};
  AppendBerLength(value, secret.size());
  // Offset of the secret inside the value element, after the 0x80 tag and its length; it is needed
  // to compute the trace mask.
  const size_t secretInValue = value.size();
  Append(value, secret);
  Bytes e = kContextPrefix;
  e.push_back(0x01);
  Append(e, kAcseRequirements);
  Append(e, kMechanismLow);
  e.push_back(0xAC);
  AppendBerLength(e, value.size());
  const size_t valueAt = e.size();
  Append(e, value);
  Bytes user = InitiateRequest(dlmsVersion, 0x1E);
  // The user-information element uses single-byte lengths, which is enough because InitiateRequest
  // is always 14 bytes (16 with its octet-string header).
  Append(e, {0xBE, static_cast<uint8_t>(user.size() + 2), 0x04, static_cast<uint8_t>(user.size())});
  Append(e, user);
  Bytes message = Aarq(e);
  // The elements start after 60 and the outer length.
  const size_t elementsAt = message.size() - e.size();
  // The mask is the secret's absolute offset in the finished message (outer header, then the value
  // element's offset in e, then the secret's offset in the value), so the password never appears
  // in the trace.
  return {std::move(message), {{elementsAt + valueAt + secretInValue, secret.size()}}};
}

TAarq BuildSettingsAarq(ISettings& settings, uint8_t dlmsVersion) {
  // Any nonzero security level counts as secured here; the title, the mechanism and the CtoS
  // challenge are added only in that case.
  const bool secured = settings.getSecurity() != 0;
  Bytes e = kContextPrefix;
  e.push_back(secured ? 0x03 : 0x01);
  if (secured) {
    Bytes title = settings.getClientSystemTitle()->ToBytes();
    Bytes ctos = settings.getCtoS()->ToBytes();
    e.push_back(0xA6);
    AppendBerLength(e, title.size() + 2);
    e.push_back(0x04);
    AppendBerLength(e, title.size());
    Append(e, title);
    Append(e, kAcseRequirements);
    Append(e, kMechanismGmac);
    e.push_back(0xAC);
    AppendBerLength(e, ctos.size() + 2);
    e.push_back(0x80);
    AppendBerLength(e, ctos.size());
    Append(e, ctos);
  }
  // Multiple references are proposed too: a meter that grants them takes several attributes in one request.
  Bytes user = InitiateRequest(dlmsVersion, 0x1A);
  if (secured) {
    TEncryption enc = settings.getEncryption();
    if (!enc) LoginError("255");
    // The InitiateRequest is ciphered under the client system title; without an encryption
    // function the association fails as a login error before any frame goes out.
    user = enc(0x21, settings.getClientSystemTitle()->ToBytes(), user, false);
  }
  Bytes ui{0x04};
  AppendBerLength(ui, user.size());
  Append(ui, user);
  e.push_back(0xBE);
  AppendBerLength(e, ui.size());
  Append(e, ui);
  // No masks: a secured request carries no plain secret.
  return {Aarq(e), {}};
}

TAare ParseAare(const uint8_t* p, size_t n) {
  TAare a;
  size_t pos = 0;
  size_t total = 0;
  // Anything malformed (a wrong tag, a length that is cut off, or a total past n) returns an empty
  // TAare at once rather than a partial one.
  if (n < 2 || p[pos++] != 0x61 || !ReadBerLength(p, n, pos, total) || total > n - pos) return a;
  const size_t end = pos + total;
  // Stays 255 when the answer has no association-result element, so Connect treats that answer as
  // a failed login.
  int result = 255;
  while (pos < end) {
    uint8_t tag = p[pos++];
    size_t len = 0;
    // Each element's length is checked against the end of the outer element, so an inner element
    // can never read past it.
    if (!ReadBerLength(p, end, pos, len) || len > end - pos) return TAare{};
    const uint8_t* v = p + pos;
    switch (tag) {
    case 0xA2: // association-result: INTEGER
      if (len == 3 && v[0] == 0x02 && v[1] == 0x01) result = v[2];
      else return TAare{};
      break;
    case 0xA4: // responding AP title: OCTET STRING
      // Titles and challenges with a long-form length are ignored, and the Has flags then stay
      // false.
      if (len >= 2 && v[0] == 0x04 && static_cast<size_t>(v[1]) + 2 <= len && v[1] < 0x80) {
        a.HasTitle = true;
        a.ServerSystemTitle.assign(v + 2, v + 2 + v[1]);
      }
      break;
    case 0xAA: // responding authentication value: [0] charstring
      if (len >= 2 && v[0] == 0x80 && static_cast<size_t>(v[1]) + 2 <= len && v[1] < 0x80) {
        a.HasStoC = true;
        a.StoC.assign(v + 2, v + 2 + v[1]);
      }
      break;
    case 0xBE: { // user information: OCTET STRING holding the InitiateResponse
      size_t at = 1, inner = 0;
      // Accepted only when the inner length covers exactly the rest of the element; otherwise
      // UserInformation stays empty and nothing is granted.
      if (len >= 2 && v[0] == 0x04 && ReadBerLength(v, len, at, inner) && inner == len - at)
        a.UserInformation.assign(v + at, v + len);
      break;
    }
    default:
      break;
    }
    // Elements with unknown tags are skipped by their length.
    pos += len;
  }
  a.Result = result;
  return a;
}

// ---------------------------------------------------------------------------------------------------------

TDlms::TDlms(TDevice* device) : THdlc(device) {}

// A low-level association (no settings) is never ciphered, and neither is a settings association
// without the encryption bit.
bool TDlms::Ciphered() const { return FSettings && (FSettings->getSecurity() & kSecurityEncryption); }

namespace {
// Command, type and invoke-id before a service's body.
constexpr size_t kApduHeader = 3;

// The trace mask of a message's bytes from `from` to its end (a secret value).
TMaskList SecretAfter(const Bytes& apdu, size_t from) {
  // For example, a 20-byte APDU with from 3 gives one mask {3, 17}, which hides everything after
  // the header.
  if (from >= apdu.size()) return {};
  return {{from, apdu.size() - from}};
}

// Bytes a plain message of n bytes takes once ciphered (tag, length, control, counter, text, tag).
int CipheredSize(int n, bool tagged) {
  // For example, 100 plain bytes with the authentication tag: body 117, which is below 0x80 and
  // needs one length byte, so 1 + 1 + 117 = 119 bytes on the wire.
  int body = 5 + n + (tagged ? 12 : 0);
  int lenBytes = body < 0x80 ? 1 : (body <= 0xFF ? 2 : 3);
  return 1 + lenBytes + body;
}
} // namespace

int TDlms::FittingFrameSize() const {
  const int limit = TxLimit();
  // Without ciphering the frame size is only capped by the transmit limit.
  if (!Ciphered()) return std::min(FFrameSize, limit);
  const bool tagged = (FSettings->getSecurity() & kSecurityAuthentication) != 0;
  int f = FFrameSize;
  // A full block is FrameSize - 19 plain bytes when ciphered; shrink until its ciphered form fits.
  while (f > 48 && CipheredSize(f - 19, tagged) > limit) --f;
  return f;
}

// Both rooms are derived from FittingFrameSize, with fixed reserves that are larger when the
// association is ciphered.
int TDlms::SetRoom() const { return FittingFrameSize() - (Ciphered() ? 29 : 10); }
int TDlms::RawRoom() const { return FittingFrameSize() - (Ciphered() ? 38 : 19); }

Bytes TDlms::ExchangeApdu(const Bytes& apdu, const TMaskList& masks) {
  // Plain associations pass the APDU and its masks straight through.
  if (!Ciphered()) return ExchangeMessage(apdu, masks);
  ISettings& s = *FSettings;
  TEncryption enc = s.getEncryption();
  TDecryption dec = s.getDecryption();
  if (!enc || !dec || apdu.empty()) throw TLocalException::Plain("Ciphering is not set up.");
  // The APDU's command byte picks the glo tag; the ciphered bytes go out without masks, because
  // only the deciphered trace line shows the plain secret.
  Bytes wire = enc(TSettings::GetGloMessage(apdu[0]), s.getClientSystemTitle()->ToBytes(), apdu, false);
  const bool traced = TraceDeciphered;
  if (traced) Trace("deciphered " + ApduName(apdu.data(), apdu.size()), apdu, masks);
  Bytes answer = ExchangeMessage(wire);
  // In a ciphered association a plain answer, or an empty one, is refused, and the error carries
  // the leading byte as its code.
  if (answer.empty() || !IsGloResponse(answer[0]))
    throw TLocalException(TExceptionMess("DlmsError", "Plain response refused in a ciphered association",
                                         answer.empty() ? std::string() : std::to_string(answer[0])));
  // The answer is deciphered under the server system title that Connect stored from the AARE.
  Bytes plain = dec(s.getServerSystemTitle()->ToBytes(), answer.data(), static_cast<int>(answer.size()));
  if (traced) Trace("deciphered " + ApduName(plain.data(), plain.size()), plain);
  return plain;
}

int TDlms::Connect(const std::string& params, const PSettings& settings) {
  FSettings = settings;
  // Cleared first, so a grant from an earlier association does not carry over; both stay 0 if the
  // new answer cannot be read.
  FConformance = 0;
  FServerMaxPdu = 0;
  std::string password;
  if (!settings) {
    // The password set on the protocol is used first, then the "password" parameter.
    password = FPassword.value_or(std::string());
    if (password.empty()) password = TParamText(params).Value("password");
    // Refused before the link is opened, so no frame goes out.
    if (password.empty())
      throw TLocalException::Plain("A low-level association needs a password; none was given", {},
                                   TExceptions::eErrorLogin);
  }
  THdlc::Connect(params, settings);

  const TAarq aarq =
      settings ? BuildSettingsAarq(*settings, FDLMS_Ver) : BuildLowAarq(password, FDLMS_Ver, PasswordForm);
  // The AARQ's masks keep a low-level password out of the trace.
  const Bytes aare = ExchangeMessage(aarq.Message, aarq.Masks);
  Trace("Aarq", aare);
  const TAare a = ParseAare(aare.data(), aare.size());
  Trace("Auth", {static_cast<uint8_t>(a.Result)});
  if (a.Result != 0) LoginError(std::to_string(a.Result));

  if (settings) {
    if (a.HasTitle) {
      // The server title and the StoC challenge are stored in the settings before the handshake,
      // which reads them back from there.
      settings->getServerSystemTitle()->Clear();
      settings->getServerSystemTitle()->setArray(a.ServerSystemTitle);
    }
    if (a.HasStoC) {
      settings->getStoC()->Clear();
      settings->getStoC()->setArray(a.StoC);
    }
    // The handshake belongs to a secured association only; under "None" an AA element is ignored.
    if (settings->getSecurity() != 0) {
      try {
        // A secured association needs an 8-byte server title and a non-empty challenge from the
        // meter, or it fails with code 255.
        if (!a.HasTitle || a.ServerSystemTitle.size() != 8 || !a.HasStoC || a.StoC.empty()) LoginError("255");
        HlsHandshake(*settings);
      } catch (const EAbort&) {
        // A quiet abort has already been handled by the link, so it is passed on without
        // disconnecting again; any other failure closes the association quietly before it is
        // rethrown.
        throw;
      } catch (...) {
        QuietDisconnect();
        throw;
      }
    }
  }
  ReadNegotiated(a, settings);
  return 0;
}

void TDlms::ReadNegotiated(const TAare& aare, const PSettings& settings) {
  // Copied, because a ciphered response is replaced by its deciphered form.
  Bytes ui = aare.UserInformation;
  // A ciphered association answers with a glo-InitiateResponse; one that does not decipher grants nothing.
  if (!ui.empty() && ui[0] == 0x28) {
    TDecryption dec = settings ? settings->getDecryption() : nullptr;
    // Without a decryption function or a security level, the association grants nothing, so
    // ListsGranted stays false.
    if (!dec || !settings->getSecurity()) return;
    try {
      ui = dec(settings->getServerSystemTitle()->ToBytes(), ui.data(), static_cast<int>(ui.size()));
    } catch (const std::exception&) {
      return;
    }
  }
  TInitiateResponse r;
  // An InitiateResponse that cannot be read leaves the conformance and the PDU size at 0.
  if (!ParseInitiateResponse(ui.data(), ui.size(), r)) return;
  FConformance = r.Conformance;
  FServerMaxPdu = r.MaxPdu;
}

void TDlms::HlsHandshake(ISettings& s) {
  TEncryption enc = s.getEncryption();
  THlsCheck check = s.getHlsCheck();
  if (!enc || !check) LoginError("255");
  // The result must be 19 bytes: the two header bytes are overwritten below, and the 17 bytes
  // after them are kept as the proof.
  Bytes f = enc(9, s.getClientSystemTitle()->ToBytes(), s.getStoC()->ToBytes(), true);
  if (f.size() != static_cast<size_t>(kHlsReplyLength) + 2) LoginError("255");
  Bytes parameter(f);
  parameter[0] = 0x09; // octet string of the 17 bytes after the message's tag and length
  parameter[1] = static_cast<uint8_t>(kHlsReplyLength);
  Bytes answer;
  {
    // The handshake runs inside Connect, which does not hold the protocol lock, so it is taken
    // here just for this exchange.
    std::lock_guard lock(FProtocolLock);
    answer = ExchangeApdu(Apdu(dlms::kActionRequest, 1, MethodBody(kAssociationLnClass, kCurrentAssociation, 1, true, parameter)));
  }
  TActionResponse r = ParseActionResponse(answer.data(), answer.size());
  // A refused action is reported as the action's own error, not as a login error.
  if (r.Result != 0) throw TLocalException(ActionError(r.Result));
  // The meter proves it holds the keys by answering our challenge: 09 11 + f(CtoS).
  const Bytes& d = r.ReturnData;
  if (!r.HasReturn || r.ReturnChoice != 0 || d.size() != static_cast<size_t>(kHlsReplyLength) + 2 || d[0] != 0x09 ||
      d[1] != kHlsReplyLength)
    LoginError("255");
  Bytes reply(d.begin() + 2, d.end());
  // The meter's 17 bytes are checked against the server title and our CtoS challenge; a mismatch
  // fails the login.
  if (!check(s.getServerSystemTitle()->ToBytes(), s.getCtoS()->ToBytes(), reply)) LoginError("255");
}

// Runs one service; its failure is recorded (in the attribute's or method's error record) before it is passed on,
// a link failure that ended in the quiet abort with the link's error, anything else wrapped as "SysError".
template <typename Body, typename Record> int TDlms::Recorded(Body&& body, Record&& record) {
  try {
    return body();
  } catch (const EAbort&) {
    // The record gets the link's last error only if there is one; the abort itself is always
    // passed on unchanged.
    if (FLastLinkError) record(&*FLastLinkError);
    throw;
  } catch (const TLocalException& e) {
    record(&e.Record());
    throw;
  } catch (const std::exception& e) {
    // Any other exception is recorded and rethrown as a TLocalException with code "0", so callers
    // see one exception type.
    TExceptionMess m("SysError", e.what(), "0");
    record(&m);
    throw TLocalException(m);
  }
}

int TDlms::getRequest(const PDevObject& devObject, int attribute, TRequestParams) {
  // The lock is held for the whole exchange, including every block that CollectValue fetches.
  std::lock_guard lock(FProtocolLock);
  IDlmsTarget& t = Target(devObject);
  return Recorded(
      [&] {
        uint8_t selector = 0;
        Bytes parameter;
        const bool selection = t.DlmsAccessSelection(attribute, selector, parameter);
        Bytes body = AttributeBody(t.DlmsClassId(), t.DlmsLogicalName(), static_cast<uint8_t>(attribute), selection,
                                   selector, parameter);
        Bytes answer = ExchangeApdu(Apdu(dlms::kGetRequest, 1, body));
        // CollectValue replaces answer with each next block, so the log below holds the last
        // response.
        Bytes value = CollectValue(answer);
        devObject->setLog(TData::Create(answer));
        t.DlmsSetRaw(attribute, value);
        // A successful read clears any error left on the attribute from an earlier request.
        t.DlmsAttributeError(attribute, nullptr);
        return 0;
      },
      [&](const TExceptionMess* error) { t.DlmsAttributeError(attribute, error); });
}

Bytes TDlms::CollectValue(Bytes& answer) {
  Bytes value;
  for (uint32_t blocks = 0;; ++blocks) {
    TGetResponse g = ParseGetResponse(answer.data(), answer.size());
    // A data-access error in any block ends the whole read.
    if (g.Choice != 0) throw TLocalException(GetAccessError(g.Choice, g.Result));
    // The value gathered so far plus this block must not pass TData::kMaxSize; if it would, the
    // read stops before the bytes are appended.
    if (value.size() + g.Data.size() > static_cast<size_t>(TData::kMaxSize))
      throw TLocalException("DataParserError", {}, TExceptions::eMaxSize);
    Append(value, g.Data);
    // A normal response (type 1) or the last block ends the loop.
    if (g.Type == 1 || g.LastBlock) break;
    // blocks counts the responses already taken, so the 65536th response that is still not the
    // last one raises.
    if (blocks >= kMaxGetBlocks) throw TLocalException("DlmsError", {}, TExceptions::eGetResponseError, {"blocks"});
    if (OnBlock) OnBlock(g.BlockNumber);
    // The next-block request sends back the received block number big-endian; for example
    // 0x00000102 is sent as 00 00 01 02.
    Bytes next{dlms::kGetRequest, 2, dlms::kInvokeIdAndPriority, static_cast<uint8_t>(g.BlockNumber >> 24),
               static_cast<uint8_t>(g.BlockNumber >> 16), static_cast<uint8_t>(g.BlockNumber >> 8),
               static_cast<uint8_t>(g.BlockNumber)};
    answer = ExchangeApdu(next);
  }
  return value;
}

// ---------------------------------------------------------------------------------------- lists

void TDlms::RefusedList(const Bytes& answer) {
  // An exception response or a confirmed service error: the meter does not serve the list at all.
  if (!answer.empty() && (answer[0] == 0xD8 || answer[0] == 0x0E))
    throw EListRefused("list request refused: " + ApduName(answer.data(), answer.size()));
}

// Based on the grant that ReadNegotiated recorded, so it is false before a connection and after an
// association whose answer could not be read.
bool TDlms::ListsGranted() const { return (FConformance & dlms::kConformanceMultipleReferences) != 0; }

namespace {
// Most plain bytes whose message fits `limit` bytes once ciphered as the association ciphers.
size_t PlainRoom(int limit, bool ciphered, bool tagged) {
  // Searches down from limit for the largest plain size whose ciphered form still fits.
  if (limit <= 0) return 0;
  // For example, with a limit of 100 this gives 93 for a ciphered untagged association and 81 for
  // a tagged one, because the tag adds 12 bytes.
  if (!ciphered) return static_cast<size_t>(limit);
  int n = limit;
  while (n > 0 && CipheredSize(n, tagged) > limit) --n;
  return static_cast<size_t>(std::max(n, 0));
}
// A-XDR: a list's count in the length form.
constexpr size_t kMaxListEntries = 255;
} // namespace

size_t TDlms::ListRequestRoom() const {
  int limit = TxLimit();
  // The meter's PDU size, when it gave one, caps the request as well.
  if (FServerMaxPdu > 0) limit = std::min(limit, FServerMaxPdu);
  const bool tagged = FSettings && (FSettings->getSecurity() & kSecurityAuthentication);
  return PlainRoom(limit, Ciphered(), tagged);
}

size_t TDlms::ListAnswerRoom() const {
  // What the meter puts into one frame for us (less the LLC header), and never more than its own PDU size.
  int limit = FMaxInfoRX - 3;
  if (FServerMaxPdu > 0) limit = std::min(limit, FServerMaxPdu);
  const bool tagged = FSettings && (FSettings->getSecurity() & kSecurityAuthentication);
  return PlainRoom(limit, Ciphered(), tagged);
}

TListItem TDlms::ListItemOf(const TListEntry& entry, bool write) {
  // Throws when the object is not a COSEM target or its selection or value cannot be built;
  // NextListLength stops at such an entry.
  IDlmsTarget& t = Target(entry.Object);
  TListItem item;
  item.ClassId = t.DlmsClassId();
  item.Ln = t.DlmsLogicalName();
  item.Attribute = static_cast<uint8_t>(entry.Attribute);
  item.Selection = t.DlmsAccessSelection(entry.Attribute, item.Selector, item.Parameter);
  if (write) item.Value = t.DlmsNewValue(entry.Attribute);
  return item;
}

size_t TDlms::NextListLength(const std::vector<TListEntry>& entries, size_t from, bool write) {
  // Returns 0 without lists, or from the end of the entries.
  if (!ListsGranted() || from >= entries.size()) return 0;
  const size_t requestRoom = ListRequestRoom(), answerRoom = ListAnswerRoom();
  size_t request = 0, answer = 0, n = 0;
  for (size_t i = from; i < entries.size() && n < kMaxListEntries; ++i) {
    TListItem item;
    try {
      item = ListItemOf(entries[i], write);
    } catch (const std::exception&) {
      // The entry is left out of this list; the caller sends it alone, and that request reports
      // the error.
      break; // the entry's own request says what is wrong with it
    }
    const size_t addRequest = ListDescriptorSize(item) + item.Value.size();
    // An unknown estimate falls back to kUnknownValueEstimate, so an answer can still be sized for
    // it.
    const size_t estimate = entries[i].Estimate ? entries[i].Estimate : kUnknownValueEstimate;
    // Each answer carries one result byte, plus the value's estimated bytes when reading.
    const size_t addAnswer = write ? 1 : 1 + estimate;
    // A SET list carries the count twice, once before the descriptors and once before the values;
    // a GET list carries it once.
    const size_t counts = (write ? 2 : 1) * AxdrLengthSize(n + 1);
    // The request check covers the first entry too, so an entry whose descriptor alone does not
    // fit gives 0.
    if (3 + counts + request + addRequest > requestRoom) break;
    // A list answer that outgrows a frame comes in blocks; the estimates keep that the exception.
    if (n > 0 && 3 + AxdrLengthSize(n + 1) + answer + addAnswer > answerRoom) break;
    request += addRequest;
    answer += addAnswer;
    ++n;
  }
  return n;
}

void TDlms::getRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) {
  std::lock_guard lock(FProtocolLock);
  // An empty or out-of-range window returns without sending anything.
  if (count == 0 || from + count > entries.size()) return;
  std::vector<TListItem> items;
  // Every item is built before the exchange, so a failing entry sends nothing for the whole
  // window.
  for (size_t i = from; i < from + count; ++i) items.push_back(ListItemOf(entries[i], false));
  Bytes answer = ExchangeApdu(GetWithListRequest(items));
  RefusedList(answer);
  if (answer.empty() || answer[0] != dlms::kGetResponse)
    throw TLocalException("DlmsError", answer.empty() ? std::string() : std::to_string(answer[0]),
                          TExceptions::eGetResponseTypeError);
  std::vector<TListResult> results;
  // Type 3 carries the results directly after the three header bytes; type 2 means the results
  // come in blocks.
  if (answer.size() >= 3 && answer[1] == 3) {
    // Exactly count results are parsed; a different number is left to the parser to reject.
    results = ParseGetDataResults(answer.data() + 3, answer.size() - 3, count);
  } else if (answer.size() >= 3 && answer[1] == 2) {
    // The list's results cut into blocks: put together, they are the same sequence.
    const Bytes raw = CollectValue(answer);
    results = ParseGetDataResults(raw.data(), raw.size(), count);
  } else {
    throw TLocalException("DlmsError", {}, TExceptions::eGetResponseError, {"list"});
  }
  for (size_t k = 0; k < count; ++k) {
    TListEntry& e = entries[from + k];
    IDlmsTarget& t = Target(e.Object);
    const TListResult& r = results[k];
    // Each entry is reset before it is filled, so no result is left over from a previous run.
    e.Answered = true;
    e.Ok = false;
    e.Raw.clear();
    e.Error.reset();
    // Every entry's log holds the whole list answer (the last block when blocked).
    e.Object->setLog(TData::Create(answer));
    t.DlmsBegin(false, e.Attribute);
    if (r.Choice != 0) {
      e.Error = GetAccessError(r.Choice, r.Result);
      t.DlmsAttributeError(e.Attribute, &*e.Error);
      continue;
    }
    // A value the object cannot take fails only its own entry; the others are still stored.
    try {
      t.DlmsSetRaw(e.Attribute, r.Data);
      t.DlmsAttributeError(e.Attribute, nullptr);
      e.Ok = true;
      e.Raw = r.Data;
    } catch (const TLocalException& x) {
      e.Error = x.Record();
      t.DlmsAttributeError(e.Attribute, &*e.Error);
    } catch (const std::exception& x) {
      e.Error = TExceptionMess("SysError", x.what(), "0");
      t.DlmsAttributeError(e.Attribute, &*e.Error);
    }
  }
}

void TDlms::setRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) {
  std::lock_guard lock(FProtocolLock);
  if (count == 0 || from + count > entries.size()) return;
  std::vector<TListItem> items;
  for (size_t i = from; i < from + count; ++i) items.push_back(ListItemOf(entries[i], true));
  const Bytes apdu = SetWithListRequest(items);
  // Secret values stay out of the trace: they follow the descriptors, in the list's order.
  TMaskList masks;
  // Offset of the first value: header, count, all descriptors, then the count again, matching the
  // counts term in NextListLength.
  size_t at = 3 + AxdrLengthSize(count);
  for (const TListItem& item : items) at += ListDescriptorSize(item);
  at += AxdrLengthSize(count);
  for (const TListItem& item : items) {
    // Only values of secret attributes are masked, each at its running offset; the other values
    // stay visible in the trace.
    if (IsSecretAttribute(item.ClassId, item.Attribute) && !item.Value.empty()) masks.push_back({at, item.Value.size()});
    at += item.Value.size();
  }
  const Bytes answer = ExchangeApdu(apdu, masks);
  RefusedList(answer);
  const std::vector<uint8_t> results = ParseSetListResponse(answer.data(), answer.size(), count);
  for (size_t k = 0; k < count; ++k) {
    TListEntry& e = entries[from + k];
    IDlmsTarget& t = Target(e.Object);
    e.Answered = true;
    e.Error.reset();
    e.Object->setLog(TData::Create(answer));
    t.DlmsBegin(true, e.Attribute);
    // Result 0 means the write was taken; any other value is stored as that entry's error under
    // eSetResponseError.
    if (results[k] == 0) {
      t.DlmsWritten(e.Attribute);
      t.DlmsAttributeError(e.Attribute, nullptr);
      e.Ok = true;
    } else {
      TExceptionMess m("DlmsError", ErrorText(TExceptions::eSetResponseError), std::to_string(results[k]),
                       TExceptions::eSetResponseError);
      // CreateError is called only for objects derived from TDevObject; other targets get the
      // error record only through DlmsAttributeError.
      if (auto* d = dynamic_cast<TDevObject*>(e.Object.get()))
        d->CreateError(static_cast<int>(TExceptions::eSetResponseError), std::to_string(results[k]), m);
      e.Error = m;
      e.Ok = false;
      t.DlmsAttributeError(e.Attribute, &m);
    }
    // Every entry is set back to read mode once its result is stored, whatever that result was.
    t.DlmsBegin(false, e.Attribute);
  }
}

void TDlms::SendBlocks(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& body, int room, Bytes& last,
                       bool secret) {
  // Only the answer to the last block is kept in last; each secret block is masked after its
  // 3-byte header.
  for (const Bytes& block : CutIntoBlocks(command, firstType, nextType, body, room))
    last = ExchangeApdu(block, secret ? SecretAfter(block, kApduHeader) : TMaskList{});
}

int TDlms::setRequest(const PDevObject& devObject, int attribute, TRequestParams) {
  std::lock_guard lock(FProtocolLock);
  IDlmsTarget& t = Target(devObject);
  return Recorded(
      [&] {
        uint8_t selector = 0;
        Bytes parameter;
        const bool selection = t.DlmsAccessSelection(attribute, selector, parameter);
        Bytes body = AttributeBody(t.DlmsClassId(), t.DlmsLogicalName(), static_cast<uint8_t>(attribute), selection,
                                   selector, parameter);
        // Where the value starts in the single-request APDU: the header plus the descriptor,
        // measured before the value is appended.
        const size_t valueAt = kApduHeader + body.size();
        Append(body, t.DlmsNewValue(attribute));
        const bool secret = IsSecretAttribute(t.DlmsClassId(), attribute);
        const int room = SetRoom();
        Bytes last;
        // A body that fits SetRoom goes in one request; a larger one goes in blocks of room - 9
        // bytes.
        if (static_cast<int>(body.size()) <= room) {
          const Bytes apdu = Apdu(dlms::kSetRequest, 1, body);
          last = ExchangeApdu(apdu, secret ? SecretAfter(apdu, valueAt) : TMaskList{});
        } else {
          SendBlocks(dlms::kSetRequest, 2, 3, body, room - 9, last, secret);
        }
        devObject->setLog(TData::Create(last));
        // The SET result comes from the answer to the last block, or to the single request.
        const uint8_t result = ParseSetResponse(last.data(), last.size());
        if (result != 0) {
          TExceptionMess m("DlmsError", ErrorText(TExceptions::eSetResponseError), std::to_string(result),
                           TExceptions::eSetResponseError);
          if (auto* d = dynamic_cast<TDevObject*>(devObject.get()))
            d->CreateError(static_cast<int>(TExceptions::eSetResponseError), std::to_string(result), m);
          // Recorded passes this record to the attribute's error hook before it goes on.
          throw TLocalException(m);
        }
        t.DlmsWritten(attribute);
        t.DlmsAttributeError(attribute, nullptr);
        return 0;
      },
      [&](const TExceptionMess* error) { t.DlmsAttributeError(attribute, error); });
}

int TDlms::action(bool, const PDevObject& devObject, int method) {
  std::lock_guard lock(FProtocolLock);
  IDlmsTarget& t = Target(devObject);
  return Recorded(
      [&] {
        Bytes parameter;
        const bool has = t.DlmsMethodParameter(method, parameter);
        const Bytes apdu = Apdu(dlms::kActionRequest, 1,
                                MethodBody(t.DlmsClassId(), t.DlmsLogicalName(), static_cast<uint8_t>(method), has, parameter));
        // The parameter follows the header, the descriptor and the parameter flag.
        const bool secret = has && IsSecretMethod(t.DlmsClassId(), method);
        // Only when there is a parameter and the method is a secret one is everything after the
        // header, the descriptor and the flag masked.
        Bytes answer = ExchangeApdu(apdu, secret ? SecretAfter(apdu, kApduHeader + 10) : TMaskList{});
        devObject->setLog(TData::Create(answer));
        TActionResponse r = ParseActionResponse(answer.data(), answer.size());
        if (r.Result != 0) throw TLocalException(ActionError(r.Result));
        t.DlmsMethodError(method, nullptr);
        return 0;
      },
      [&](const TExceptionMess* error) { t.DlmsMethodError(method, error); });
}

PData TDlms::RawRequest(uint8_t command, uint8_t type, const Bytes& data) {
  std::lock_guard lock(FProtocolLock);
  // The caller's bytes follow the command, the type and the invoke id as they are; the answer is
  // returned deciphered, without masks or parsing.
  Bytes apdu{command, type, dlms::kInvokeIdAndPriority};
  Append(apdu, data);
  return TData::Create(ExchangeApdu(apdu));
}

namespace {
// Compares the APDU's size on the wire, ciphered when the association ciphers, with the limit.
bool FitsOneFrame(int apduSize, int limit, bool ciphered, bool tagged) {
  return (ciphered ? CipheredSize(apduSize, tagged) : apduSize) <= limit;
}
} // namespace

// A hand-made SET or ACTION body: one request when it fits a frame, else blocks of the raw room.
void TDlms::RawBody(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& data) {
  std::lock_guard lock(FProtocolLock);
  const bool tagged = FSettings && (FSettings->getSecurity() & kSecurityAuthentication);
  Bytes last;
  // Blocks are used when the body is larger than the frame size, or when the body plus its 3
  // header bytes does not fit the transmit limit once ciphered; each block then holds RawRoom
  // bytes.
  if (static_cast<int>(data.size()) > FittingFrameSize() ||
      !FitsOneFrame(static_cast<int>(data.size()) + 3, TxLimit(), Ciphered(), tagged))
    SendBlocks(command, firstType, nextType, data, RawRoom(), last);
  else
    ExchangeApdu(Apdu(command, 1, data));
}

// Sent as SET request types 2 and 3 when cut into blocks.
void TDlms::RawSet(const Bytes& data) { RawBody(dlms::kSetRequest, 2, 3, data); }

// Sent as ACTION request types 4 and 6 when cut into blocks.
void TDlms::RawAction(const Bytes& data) { RawBody(dlms::kActionRequest, 4, 6, data); }

} // namespace qorv
