// The DLMS response parsers and the GET block assembly on arbitrary bytes. The first byte chooses the target:
// 0 GET, 1 SET, 2 ACTION response parser, 3 UA parameters, 4 glo deciphering, 5 a whole GET through TDlms with
// the rest of the input as the meter's answers (each prefixed by a length byte), framed and sent one per request.
// Every case must end in a result or a clean error: no crash, no read outside the input, no unbounded growth.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>

#include "crypto/Crypto.h"
#include "protocols/Dlms.h"

using namespace qorv;

namespace {

// Answers each written information frame with the next scripted message; silent when none is left.
class TFuzzPort final : public IjCOMPort {
public:
  std::deque<Bytes> Answers;
  bool getConnect() const override { return true; }
  void setConnect(bool) override {}
  void ClearInput() override { FInput.clear(); }
  void Open(const std::string&) override {}
  bool Close() override { return true; }
  using IjCOMPort::Write;
  int Write(const void*, int len) override {
    if (!Answers.empty()) {
      THdlcAddressing a;
      a.ServerAddress = 1;
      a.ClientAddress = 16;
      a.IsServer = true;
      Bytes f = BuildFrame(a, 0x30, Answers.front(), false)->ToBytes();
      Answers.pop_front();
      FInput.insert(FInput.end(), f.begin(), f.end());
    }
    return len;
  }
  int Read(void* buffer, int len) override {
    int n = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n < len && !FInput.empty()) {
      out[n++] = FInput.front();
      FInput.pop_front();
    }
    return n;
  }

private:
  std::deque<uint8_t> FInput;
};

class TFuzzObject final : public TDevObject, public IDlmsTarget {
public:
  explicit TFuzzObject(TDevice* d) : TDevObject(d, "fuzz") {}
  uint16_t DlmsClassId() const override { return 7; }
  TObis DlmsLogicalName() const override { return TObis(1, 0, 99, 1, 0, 255); }
  bool DlmsAccessSelection(int, uint8_t&, Bytes&) override { return false; }
  Bytes DlmsNewValue(int) override { return {}; }
  bool DlmsMethodParameter(int, Bytes&) override { return false; }
  void DlmsSetRaw(int, const Bytes& raw) override { Raw = raw; }
  void DlmsWritten(int) override {}
  void DlmsAttributeError(int, const TExceptionMess*) override {}
  void DlmsMethodError(int, const TExceptionMess*) override {}
  Bytes Raw;
};

void WholeGet(const uint8_t* p, size_t n) {
  TDevice dev;
  auto port = std::make_shared<TFuzzPort>();
  size_t pos = 0;
  while (pos < n) {
    size_t len = p[pos++];
    if (len > n - pos) len = n - pos;
    if (len > 141) len = 141;
    port->Answers.emplace_back(p + pos, p + pos + len);
    pos += len;
  }
  dev.setPort(port);
  dev.setServerAddress(TDevAddress(1));
  dev.setClientAddress(TDevAddress(16));
  dev.setRepeatCount(1);
  dev.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction&) {};
  auto dlms = std::make_shared<TDlms>(&dev);
  auto obj = std::make_shared<TFuzzObject>(&dev);
  try {
    dlms->getRequest(obj, 2, {});
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Bytes in(data + 1, data + size);
  try {
    switch (data[0] % 6) {
    case 0: ParseGetResponse(in.data(), in.size()); break;
    case 1: ParseSetResponse(in.data(), in.size()); break;
    case 2: ParseActionResponse(in.data(), in.size()); break;
    case 3: THdlc::ParseUaMaxReceive(in.data(), in.size()); break;
    case 4: {
      static PGloCipher c = [] {
        PGloCipher x = TGloCipher::Create(ParseHex("4D4D4D0000BC614E"));
        x->SetBlockCipherKey(ParseHex("000102030405060708090A0B0C0D0E0F"));
        x->SetAuthenticationKey(ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"));
        x->SetSecurity(0x30);
        return x;
      }();
      c->Decrypt(ParseHex("4D4D4D0000BC614E"), in.data(), in.size());
      break;
    }
    default: WholeGet(in.data(), in.size()); break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
