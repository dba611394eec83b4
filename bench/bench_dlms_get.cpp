// The client's CPU per GET, plain and ciphered (HLS5), against the simulated meter answering in process: what QORV
// adds to each exchange besides the wire.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>

#include "SimLink.h"
#include "crypto/Crypto.h"
#include "protocols/Device.h"
#include "protocols/Dlms.h"
#include "protocols/DlmsServices.h"
#include "protocols/Settings.h"

using namespace qorv;
using namespace qorv::sim;

namespace {

// An IjCOMPort whose writes go straight into the simulator's link; its answers become readable at once.
class InProcessMeter : public IjCOMPort {
public:
  InProcessMeter() {
    FCx.Profile = LoadProfile(DefaultProfileText());
    FLink = std::make_unique<TSimLink>(FCx);
  }
  bool getConnect() const override { return FOpen; }
  void setConnect(bool v) override { FOpen = v; }
  void ClearInput() override { FIn.clear(); }
  void Open(const std::string&) override { FOpen = true; }
  bool Close() override {
    bool was = FOpen;
    FOpen = false;
    return was;
  }
  using IjCOMPort::Write;
  int Write(const void* b, int len) override {
    auto* p = static_cast<const uint8_t*>(b);
    for (auto& o : FLink->Feed(p, static_cast<size_t>(len), FNow += 10)) FIn.insert(FIn.end(), o.Data.begin(), o.Data.end());
    return len;
  }
  int Read(void* b, int len) override {
    int n = std::min<int>(len, static_cast<int>(FIn.size()));
    std::copy(FIn.begin(), FIn.begin() + n, static_cast<uint8_t*>(b));
    FIn.erase(FIn.begin(), FIn.begin() + n);
    return n;
  }

private:
  TSimContext FCx;
  std::unique_ptr<TSimLink> FLink;
  std::deque<uint8_t> FIn;
  int64_t FNow = 0;
  bool FOpen = false;
};

class Register : public TDevObject, public IDlmsTarget {
public:
  explicit Register(TDevice* d) : TDevObject(d, "1.0.1.8.0.255") {}
  uint16_t DlmsClassId() const override { return 3; }
  TObis DlmsLogicalName() const override { return TObis(1, 0, 1, 8, 0, 255); }
  bool DlmsAccessSelection(int, uint8_t&, Bytes&) override { return false; }
  Bytes DlmsNewValue(int) override { return {}; }
  bool DlmsMethodParameter(int, Bytes&) override { return false; }
  void DlmsSetRaw(int, const Bytes& raw) override { Raw = raw; }
  void DlmsWritten(int) override {}
  void DlmsAttributeError(int, const TExceptionMess*) override {}
  void DlmsMethodError(int, const TExceptionMess*) override {}
  Bytes Raw;
};

void RunGets(benchmark::State& state, int client, const PSettings& settings) {
  TDevice dev;
  auto port = std::make_shared<InProcessMeter>();
  dev.setPort(port);
  dev.PortSettleMs = 0;
  dev.setServerAddress(TDevAddress(1));
  dev.setClientAddress(TDevAddress(client));
  auto dlms = std::make_shared<TDlms>(&dev);
  dev.AddProtocol(dlms);
  dlms->Connect("", settings);
  auto reg = std::make_shared<Register>(&dev);
  for (auto _ : state) {
    dlms->getRequest(reg, 2, {});
    benchmark::DoNotOptimize(reg->Raw.size());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetPlain(benchmark::State& state) { RunGets(state, 16, TSettings::Create()); }

void BM_GetCiphered(benchmark::State& state) {
  auto cipher = TGloCipher::Create(Bytes{'Q', 'R', 'V', 0, 0, 0, 0, 1});
  cipher->SetBlockCipherKey(ParseHex("000102030405060708090A0B0C0D0E0F"));
  cipher->SetAuthenticationKey(ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"));
  cipher->SetSecurity(0x30);
  auto settings = TSettings::Create();
  settings->getCtoS()->setArray(crypto::GenerateChallenge());
  InstallCiphering(*settings, cipher);
  RunGets(state, 2, settings);
}

BENCHMARK(BM_GetPlain);
BENCHMARK(BM_GetCiphered);

} // namespace

BENCHMARK_MAIN();
