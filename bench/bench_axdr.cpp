// Decoding speed of large A-XDR values: an object list of 1,000 entries and a profile buffer of 10,000 rows.

#include <benchmark/benchmark.h>

#include "cosem/Vux.h"

using namespace qorv;

namespace {

// {class, version, logical name, {attribute access list, method access list}}, as an association reports it.
Bytes ObjectList(int entries) {
  std::vector<PVuxData> items;
  for (int i = 0; i < entries; ++i) {
    std::vector<PVuxData> attrs, methods;
    for (int a = 1; a <= 6; ++a)
      attrs.push_back(MakeList(TDataType::structure, {MakeValue(TDataType::integer_, a), MakeValue(TDataType::enum_, 1),
                                                       MakeValue(TDataType::null_data)}));
    for (int m = 1; m <= 2; ++m)
      methods.push_back(MakeList(TDataType::structure, {MakeValue(TDataType::integer_, m), MakeValue(TDataType::enum_, 1)}));
    items.push_back(MakeList(
        TDataType::structure,
        {MakeValue(TDataType::long_unsigned, 3), MakeValue(TDataType::unsigned_, 0),
         MakeValue(TDataType::octet_string, QString("0100") + QString::number(i % 256, 16).rightJustified(2, QChar(48)) + QString("0800FF")),
         MakeList(TDataType::structure, {MakeList(TDataType::array_, attrs), MakeList(TDataType::array_, methods)})}));
  }
  return MakeList(TDataType::array_, items)->Encode();
}

// Rows of {clock, four double-long-unsigned registers}.
Bytes ProfileBuffer(int rows) {
  std::vector<PVuxData> items;
  for (int r = 0; r < rows; ++r) {
    std::vector<PVuxData> row{MakeValue(TDataType::octet_string, "07E80501030D050932FF8880")};
    for (int c = 0; c < 4; ++c) row.push_back(MakeValue(TDataType::double_long_unsigned, r * 4 + c));
    items.push_back(MakeList(TDataType::structure, row));
  }
  return MakeList(TDataType::array_, items)->Encode();
}

void Decode(benchmark::State& state, const Bytes& bytes) {
  for (auto _ : state) {
    TData d(bytes);
    benchmark::DoNotOptimize(TDlmsComplex::Decode(d));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_DecodeObjectList1000(benchmark::State& state) { Decode(state, ObjectList(1000)); }
void BM_DecodeProfile10000(benchmark::State& state) { Decode(state, ProfileBuffer(10000)); }
void BM_EncodeProfile10000(benchmark::State& state) {
  PVuxData v = TDlmsComplex::DecodeExact(ProfileBuffer(10000));
  for (auto _ : state) benchmark::DoNotOptimize(v->Encode());
}

} // namespace

BENCHMARK(BM_DecodeObjectList1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProfile10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProfile10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
