// Frame build + parse throughput: the client's share of every exchange.
#include <benchmark/benchmark.h>

#include <cstring>

#include "protocols/Frames.h"

namespace {
class LoopPort : public qorv::IjCOMPort {
public:
  bool getConnect() const override { return true; }
  void setConnect(bool) override {}
  void ClearInput() override { FBuf.clear(); }
  void Open(const std::string&) override {}
  bool Close() override { return true; }
  using IjCOMPort::Write;
  int Write(const void* b, int len) override {
    auto* p = static_cast<const uint8_t*>(b);
    FBuf.assign(p, p + len);
    FPos = 0;
    return len;
  }
  int Read(void* b, int len) override {
    size_t n = std::min<size_t>(static_cast<size_t>(len), FBuf.size() - FPos);
    std::memcpy(b, FBuf.data() + FPos, n);
    FPos += n;
    return static_cast<int>(n);
  }

private:
  qorv::Bytes FBuf;
  size_t FPos = 0;
};

void BM_FrameBuildParse(benchmark::State& state) {
  const qorv::THdlcAddressing a{144, 16, false};
  qorv::Bytes info(static_cast<size_t>(state.range(0)), 0x5A);
  LoopPort port;
  for (auto _ : state) {
    qorv::PData f = qorv::BuildFrame(a, 0x10, info, false);
    port.Write(f->ToBytes());
    qorv::PData r = qorv::ReceiveFrame(port, {});
    benchmark::DoNotOptimize(r->getSize());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(info.size()));
}
BENCHMARK(BM_FrameBuildParse)->Arg(13)->Arg(128);
} // namespace

BENCHMARK_MAIN();
