#include "storage/DmParam.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "storage/FbAdmin.h"
#include "storage/SchemaScript.h"

namespace qorv {

namespace {

struct TGenEntry {
  TGenerator gen;
  const char* name;
  const char* sql; // fixed text per generator: no name is ever formatted into SQL
};

constexpr TGenEntry kGenerators[] = {
    {TGenerator::D_DATA, "GEN_D_DATA", "select gen_id(GEN_D_DATA,1) ID from rdb$database"},
    {TGenerator::S_SESSION, "GEN_S_SESSION", "select gen_id(GEN_S_SESSION,1) ID from rdb$database"},
    {TGenerator::U_GROUPS, "GEN_U_GROUPS", "select gen_id(GEN_U_GROUPS,1) ID from rdb$database"},
    {TGenerator::U_USER_GROUP, "GEN_U_USER_GROUP", "select gen_id(GEN_U_USER_GROUP,1) ID from rdb$database"},
    {TGenerator::U_USERS, "GEN_U_USERS", "select gen_id(GEN_U_USERS,1) ID from rdb$database"},
    {TGenerator::D_DEVICE, "GEN_D_DEVICE", "select gen_id(GEN_D_DEVICE,1) ID from rdb$database"},
    {TGenerator::C_CHANNEL, "GEN_C_CHANNEL", "select gen_id(GEN_C_CHANNEL,1) ID from rdb$database"},
};

const TGenEntry& Entry(TGenerator g) {
  for (const auto& e : kGenerators)
    if (e.gen == g) return e;
  throw TLocalException::Plain("Unknown generator");
}

} // namespace

std::optional<TGenerator> GeneratorByName(const QString& name) {
  for (const auto& e : kGenerators)
    if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return e.gen;
  return std::nullopt;
}

const char* GeneratorName(TGenerator g) { return Entry(g).name; }

TdmParam::TdmParam(const TDbSettings& settings)
    : FSettings(settings), FDb(std::make_unique<TFbConnection>(settings)) {
  CloseOldSessions();
}

TdmParam::TdmParam(std::unique_ptr<ISqlExec> db) : FDb(std::move(db)) { CloseOldSessions(); }

TDbCheck CheckProject(ISqlExec& db) {
  TSqlRows r;
  try {
    r = db.Query(QStringLiteral("select PROJ_ID from S_CONFIG order by ID"));
  } catch (const TLocalException& e) {
    return {false, QStringLiteral("no project record (S_CONFIG): ") + QString::fromStdString(e.Message())};
  }
  if (r.rows.empty()) return {false, QStringLiteral("the project record (S_CONFIG) is empty")};
  const QVariant& v = r.rows.front()[0];
  bool ok = false;
  int id = v.toInt(&ok);
  if (v.isNull() || !ok) return {false, QStringLiteral("the project id is missing")};
  if (id != 1) return {false, QStringLiteral("the project id is %1, not 1").arg(id)};
  return {true, {}};
}

TdmParam::~TdmParam() = default;

void TdmParam::CloseOldSessions() {
  // A database that is not ours is left untouched; the project check reports it.
  if (!qorv::CheckProject(*FDb).valid) return;
  FDb->Exec(QStringLiteral("update S_SESSION set STATE=2, DAT_E=CURRENT_TIMESTAMP where STATE=1"));
}

qint64 TdmParam::GenID(TGenerator g) {
  TSqlRows r = FDb->Query(QString::fromLatin1(Entry(g).sql));
  if (r.rows.empty() || r.rows.front().empty()) throw TLocalException::Plain("Generator returned no value");
  bool ok = false;
  qint64 id = r.rows.front()[0].toLongLong(&ok);
  if (!ok) throw TLocalException::Plain("Generator returned no number");
  return id;
}

qint64 TdmParam::GenID(const QString& generatorName) {
  auto g = GeneratorByName(generatorName);
  if (!g) throw TLocalException::Plain("Unknown generator " + generatorName.left(64).toStdString());
  return GenID(*g);
}

void TdmParam::ClearDB() { FDb->Exec(QStringLiteral("execute procedure CLEAR_DB")); }

QStringList TdmParam::RunUpdate() { return qorv::RunUpdate(*FDb, UpdateSchemaScript()); }

QString TdmParam::SchemaVersion() { return StoredSchemaVersion(*FDb); }

TDbCheck TdmParam::CheckProject() { return qorv::CheckProject(*FDb); }

void TdmParam::Close() {
  if (auto* fb = dynamic_cast<TFbConnection*>(FDb.get())) fb->Close();
}

bool CreateDatabaseIfMissing(const TDbSettings& settings) {
  if (settings.IsServer()) return false;
  const std::string path = settings.path.toStdString();
  if (QFileInfo::exists(settings.path)) return false;
  EnsureFolder(QFileInfo(settings.path).absolutePath().toStdString());
  FbAdmin::CreateDatabase(path, {settings.user.toStdString(), settings.password.toStdString()});
  chmod(path.c_str(), 0600);
  try {
    TFbConnection db(settings);
    RunScript(db, BaseSchemaScript());
  } catch (...) {
    // A half-made file would pass for an existing database next time.
    QFile::remove(settings.path);
    throw;
  }
  return true;
}

std::unique_ptr<TdmParam> OpenParamsDatabase(const TDbSettings& settings, QStringList* sectionsRun) {
  CreateDatabaseIfMissing(settings);
  auto dm = std::make_unique<TdmParam>(settings);
  // The update script is only for the program's own database; a foreign one is left as it is and the
  // caller's project check reports it (start-up then offers a restore).
  QStringList ran;
  if (dm->CheckProject().valid) ran = dm->RunUpdate();
  if (sectionsRun) *sectionsRun = ran;
  return dm;
}

} // namespace qorv
