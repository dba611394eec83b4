// Start-up cost of the device description (parse, resolve the library, index) and the per-connection cost of
// assembling and pruning a meter's working description.
#include <benchmark/benchmark.h>

#include "description/Description.h"
#include "description/MeterDescription.h"

namespace {

using namespace qorv;

void BM_LoadEmbeddedDescription(benchmark::State& state) {
  const QByteArray xml = TDescription::EmbeddedXml();
  for (auto _ : state) {
    TDescription d(xml);
    benchmark::DoNotOptimize(d.Root());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * xml.size());
}
BENCHMARK(BM_LoadEmbeddedDescription)->Unit(benchmark::kMillisecond);

void BM_AssembleAndPruneConfig(benchmark::State& state) {
  TDescription& d = TDescription::Instance();
  std::vector<TMeterObject> objects;
  // A meter lists a few hundred objects; the description's ones among them.
  for (int i = 0; i < 300; ++i) objects.push_back({1, TObis(0, 0, 96, uint8_t(i / 256), uint8_t(i % 256), 255), {}, {}});
  const std::pair<uint16_t, const char*> known[] = {{15, "0.0.40.0.0.255"}, {19, "0.0.20.0.0.255"},
                                                     {8, "0.0.1.0.0.255"},   {1, "0.0.96.1.3.255"},
                                                     {1, "0.0.96.1.4.255"},  {9005, "0.0.29.1.0.255"}};
  for (const auto& [cls, ln] : known) objects.push_back({cls, TObis::Create(ln), {}, {}});
  TObjectListView view(objects);
  TMeterIdentity meter;
  meter.Vers = QStringLiteral("ALL;T;Credit;G3PLC;");
  meter.ProtocolVersion = QStringLiteral("0210");
  for (auto _ : state) {
    QDomDocument doc = AssembleForMeter(d, QStringLiteral("Config"), meter, view);
    benchmark::DoNotOptimize(doc.documentElement());
  }
}
BENCHMARK(BM_AssembleAndPruneConfig)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
