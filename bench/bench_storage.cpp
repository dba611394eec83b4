// Parameters database: 10,000 reading records (D_DATA rows with XML payloads) inserted and read back in
// one transaction, and listed through the cached dataset.
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace {

constexpr int kRows = 10000;

struct BenchDb {
  QTemporaryDir dir;
  std::unique_ptr<qorv::TdmParam> param;
  int device = 0;
  BenchDb() {
    // The engine reads its lock folder once per process: one folder for every database of this run.
    static QTemporaryDir lockDir;
    setenv("FIREBIRD_LOCK", lockDir.path().toLocal8Bit().constData(), 0);
    qorv::TDbSettings s = qorv::TDbSettings::Defaults();
    s.path = dir.filePath(QStringLiteral("DB/Params3.fdb"));
    param = qorv::OpenParamsDatabase(s);
    device = static_cast<int>(param->GenID(qorv::TGenerator::D_DEVICE));
    param->Db().Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM) values (:id, 4000, "
                                    "'VuX_Dlms №1', '1', '1')"),
                     {{QStringLiteral("id"), device}});
  }
};

QByteArray Payload(int i) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Read Name=\"Энергия\"><Item Obis=\"1.0.1.8.0.255\" "
                        "Val=\"%1\" Unit=\"30\"/><Item Obis=\"0.0.1.0.0.255\" Val=\"2024-03-05 14:07:09\"/></Read>")
      .arg(i)
      .toUtf8();
}

void BM_InsertAndReadBack(benchmark::State& state) {
  BenchDb b;
  qorv::ISqlExec& db = b.param->Db();
  for (auto _ : state) {
    db.Begin();
    for (int i = 0; i < kRows; ++i)
      db.Exec(QStringLiteral("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values "
                             "(gen_id(GEN_D_DATA,1), :d, 'VuX_Dlms', 'Readings', 100, :x)"),
              {{QStringLiteral("d"), b.device}, {QStringLiteral("x"), Payload(i)}});
    qorv::TSqlRows rows = db.Query(QStringLiteral("select ID, DATA from D_DATA where DEVICE_ID=:d"), {{QStringLiteral("d"), b.device}});
    db.Commit();
    benchmark::DoNotOptimize(rows.rows.size());
    state.PauseTiming();
    db.Exec(QStringLiteral("delete from D_DATA"));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListThroughDataset(benchmark::State& state) {
  BenchDb b;
  qorv::ISqlExec& db = b.param->Db();
  db.Begin();
  for (int i = 0; i < kRows; ++i)
    db.Exec(QStringLiteral("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values "
                           "(gen_id(GEN_D_DATA,1), :d, 'VuX_Dlms', 'Readings', 100, :x)"),
            {{QStringLiteral("d"), b.device}, {QStringLiteral("x"), Payload(i)}});
  db.Commit();
  qorv::TdmCDS cds(*b.param);
  qorv::CachedDataset& ds = cds.cdsData();
  ds.SetParam(QStringLiteral("DEVICE_ID"), b.device);
  ds.SetParam(QStringLiteral("DATA_TYPE"), 100);
  for (auto _ : state) {
    ds.Open();
    qint64 bytes = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) bytes += ds.Field(QStringLiteral("DATA")).toByteArray().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListThroughDataset)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
