#pragma once
// The DLMS/COSEM application layer of a device: association (AARQ/AARE, HLS-GMAC handshake verified both
// ways) and the GET, SET and ACTION services with block transfer, over the HDLC link of THdlc.
//
// Every request is serialised by the protocol lock (GET, SET and ACTION alike), so a worker's reading
// and a user command never interleave their frames. When the association ciphers (security control with
// the encryption bit), every request goes out as a glo message and every answer must be one whose
// authentication tag checks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "protocols/DlmsServices.h"
#include "protocols/Hdlc.h"
#include "protocols/Settings.h"

namespace qorv {

// An AARQ with the byte range of its secret (the password), for masking in the trace.
struct TAarq {
  Bytes Message;
  TMaskList Masks;
};

// How the low-level password goes into the AARQ: VUX meters compare a 16-byte field (the first 16 bytes,
// zero bytes after a shorter password); meters of other makers compare the bytes exactly as typed.
enum class TPasswordForm { Padded, Exact };

// Low-level security with conformance 00 1E 1D: padded, 64 bytes with the password as a 16-byte field;
// exact, the password's own bytes and length.
TAarq BuildLowAarq(const std::string& password, uint8_t dlmsVersion, TPasswordForm form = TPasswordForm::Padded);
// "None" (Security 0: 31 bytes, plain InitiateRequest) or HLS-GMAC (calling AP title, mechanism 5, CtoS and
// the ciphered InitiateRequest from the settings' Encryption routine); conformance 00 1A 1D: block transfer
// with GET and SET, multiple references, GET, SET, selective access, ACTION.
TAarq BuildSettingsAarq(ISettings& settings, uint8_t dlmsVersion);

// What an AARE says, read by its encoding: 61 L, then tagged elements, every length checked.
struct TAare {
  int Result = 255;          // association-result; 255 when the AARE is short or malformed
  bool HasTitle = false;     // responding AP title (A4)
  Bytes ServerSystemTitle;
  bool HasStoC = false;      // responding authentication value (AA)
  Bytes StoC;
  Bytes UserInformation;     // the octet string of the user information (BE): the (glo-)InitiateResponse
};
TAare ParseAare(const uint8_t* p, size_t n);

// Raw operations of the DLMS test window.
class ITest {
public:
  virtual ~ITest() = default;
  // One exchange of command, type, 0xC1 and `data` (ciphered as usual); the answering message.
  virtual PData RawRequest(uint8_t command, uint8_t type, const Bytes& data) = 0;
  // A SET whose body (descriptor and encoded value) is given, cut into blocks as needed; answers not examined.
  virtual void RawSet(const Bytes& data) = 0;
  // The same for ACTION (blocks of types 4 and 6).
  virtual void RawAction(const Bytes& data) = 0;
};

class TDlms : public THdlc, public ITest, public IListProtocol {
public:
  explicit TDlms(TDevice* device);

  // SNRM, AARQ/AARE and, for HLS, the handshake; 0, or raises ("DlmsError" eErrorLogin for a refused or
  // unverifiable association). `params`: "password=...", "clientaddress=...". A low-level association
  // (no settings) without a password is refused before anything is sent: no password is ever made up.
  int Connect(const std::string& params, const PSettings& settings) override;
  std::string getProtocolName() const override { return "TDlms"; }

  // Told the number of each block acknowledged while a long answer comes in blocks (progress of a long read,
  // ciphered or not); called on the requesting thread.
  std::function<void(uint32_t block)> OnBlock;

  int getRequest(const PDevObject& devObject, int attribute, TRequestParams params) override;
  int setRequest(const PDevObject& devObject, int attribute, TRequestParams params) override;
  int action(bool broadcast, const PDevObject& devObject, int method) override;

  // What the association granted (read from the AARE's InitiateResponse, deciphered when it came ciphered):
  // the conformance block and the meter's maximum receive PDU size; 0 when the AARE did not say.
  uint32_t NegotiatedConformance() const { return FConformance; }
  int ServerMaxPdu() const { return FServerMaxPdu; }

  // Several attributes in one request: only where the association granted multiple references. A list
  // request goes in one frame and within the meter's PDU size; its answer is sized from the entries'
  // estimates to fit one answer frame (a longer answer comes in blocks and is put together).
  bool ListsGranted() const override;
  size_t NextListLength(const std::vector<TListEntry>& entries, size_t from, bool write) override;
  void getRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) override;
  void setRequestList(std::vector<TListEntry>& entries, size_t from, size_t count) override;
  // Expected answer bytes of a value whose size is not known.
  static constexpr size_t kUnknownValueEstimate = 24;

  PData RawRequest(uint8_t command, uint8_t type, const Bytes& data) override;
  void RawSet(const Bytes& data) override;
  void RawAction(const Bytes& data) override;

  // The password of the next connections, given apart from the parameter text (which splits at blanks and
  // ";"); it wins over "password=" in the text. Empty counts as absent.
  void SetPassword(const std::string& password) { FPassword = password; }
  // How the next connections send the low-level password (padded unless chosen).
  TPasswordForm PasswordForm = TPasswordForm::Padded;
  // In a ciphered association, every message is also traced as plain text, named ("deciphered
  // GET-request-normal"), with secret values masked as in a plain association. For support only.
  std::atomic<bool> TraceDeciphered{false};

  const PSettings& Settings() const { return FSettings; }
  std::recursive_mutex& Lock() { return FProtocolLock; }

  static std::string ErrorCode(int code) { return qorv::ErrorCode(code); }
  static std::string ErrorCodeText(int code) { return qorv::ErrorCodeText(code); }
  static std::string SingleReadResponseText(int choice) { return qorv::SingleReadResponseText(choice); }

  // Block rooms for the current association and link (SET: FrameSize - 10, or - 29 ciphered; raw
  // operations: FrameSize - 19, or - 38 ciphered), reduced when the meter accepts less than 133 bytes.
  int SetRoom() const;
  int RawRoom() const;

protected:
  bool Ciphered() const;
  // Most bytes of a plain message that still fits one frame after ciphering.
  int FittingFrameSize() const;
  // Sends one message (ciphered when the association ciphers) and returns the plain answer.
  Bytes ExchangeApdu(const Bytes& apdu, const TMaskList& masks = {});
  // `secret`: every block's bytes after its header are masked in the trace.
  void SendBlocks(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& body, int room, Bytes& last,
                  bool secret = false);
  void HlsHandshake(ISettings& settings);
  template <typename Body, typename Record> int Recorded(Body&& body, Record&& record);
  void RawBody(uint8_t command, uint8_t firstType, uint8_t nextType, const Bytes& data);
  // The value of a GET answer of type 1, or of type 2 with the blocks that follow it fetched and put together.
  // `answer` ends as the last answer received.
  Bytes CollectValue(Bytes& answer);
  // Most plain message bytes that go out in one frame (within the meter's PDU size), and that the meter can
  // answer in one frame.
  size_t ListRequestRoom() const;
  size_t ListAnswerRoom() const;
  TListItem ListItemOf(const TListEntry& entry, bool write);
  // Raises EListRefused when the answer to a list request says the meter does not serve lists.
  static void RefusedList(const Bytes& answer);
  void ReadNegotiated(const TAare& aare, const PSettings& settings);

  uint32_t FConformance = 0;
  int FServerMaxPdu = 0;

  uint8_t FDLMS_Ver = 6;
  std::recursive_mutex FProtocolLock;
  PSettings FSettings;
  std::optional<std::string> FPassword;
};

} // namespace qorv
