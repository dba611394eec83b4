// A 10,000-row load profile decoded and interpreted into rows of typed cells (clock column to local
// date-times, register columns to values, one null cell in ten).

#include <benchmark/benchmark.h>

#include "cosem/Classes.h"
#include "cosem/Profile.h"
#include "cosem/TimeZone.h"

using namespace qorv;

namespace {

PVuxData Captures() {
  TDlmsArray<TCaptureObject> caps;
  *caps.Add() = TCaptureObject(8, TObis(0, 0, 1, 0, 0, 255), 2, 0);
  for (int i = 1; i <= 4; ++i) *caps.Add() = TCaptureObject(3, TObis(1, 0, uint8_t(i), 8, 0, 255), 2, 0);
  return caps.Data();
}

Bytes Buffer(int rows) {
  std::vector<PVuxData> items;
  for (int r = 0; r < rows; ++r) {
    std::vector<PVuxData> row{MakeValue(TDataType::octet_string, "07E80501030D050900FF8800")};
    for (int c = 0; c < 4; ++c)
      row.push_back(r % 10 == 0 && c == 3 ? MakeValue(TDataType::null_data)
                                          : MakeValue(TDataType::double_long_unsigned, r * 4 + c));
    items.push_back(MakeList(TDataType::structure, row));
  }
  return MakeList(TDataType::array_, items)->Encode();
}

void BM_InterpretProfile10000(benchmark::State& state) {
  EnsureDlmsClassesRegistered();
  SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
  const PVuxData captures = Captures();
  const Bytes bytes = Buffer(10000);
  for (auto _ : state) {
    PVuxData buffer = TDlmsComplex::DecodeExact(bytes);
    benchmark::DoNotOptimize(profile::interpretBuffer(captures, buffer));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  SetTimeZoneInfo(nullptr);
}

} // namespace

BENCHMARK(BM_InterpretProfile10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
