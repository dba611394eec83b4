#include "storage/DmParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Holds the advisory lock under which one process at a time creates or upgrades an embedded database. The
// system releases it when the holder ends however it ends, so an interrupted creation never blocks the next.
class TCreationLock {
public:
  explicit TCreationLock(const TDbSettings& settings) {
    const std::string path = settings.path.toStdString() + ".lock";
    FFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0) {
      const int err = errno;
      // A database in a folder we may not write to: nothing can be created there, and its upgrade is left to
      // whoever may.
      if ((err == EACCES || err == EROFS) && QFileInfo::exists(settings.path)) return;
      throw TLocalException::OSError(err, path);
    }
    try {
      RetryWhileBusy(settings.busyWait, [&] {
        while (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
          if (errno == EINTR) continue;
          if (errno != EWOULDBLOCK) throw TLocalException::OSError(errno, path);
          throw TLocalException::Plain(settings.path.toStdString() + ": being created or upgraded by another program",
                                       kDbBusy);
        }
      });
    } catch (...) {
      close(FFd);
      throw;
    }
  }
  ~TCreationLock() {
    if (FFd >= 0) close(FFd);
  }
  TCreationLock(const TCreationLock&) = delete;
  TCreationLock& operator=(const TCreationLock&) = delete;

private:
  int FFd = -1;
};

void SyncToDisk(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Renames `from` to `to` unless `to` exists; false when it does.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw TLocalException::OSError(errno, to);
  // A file system without that rename: a new hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw TLocalException::OSError(errno, to);
  }
  unlink(from.c_str());
  return true;
}

// Creation proper; the caller holds the creation lock.
bool CreateLocked(const TDbSettings& settings, TNewSchema schema) {
  if (QFileInfo::exists(settings.path)) return false; // made meanwhile by another process
  TDbSettings building = settings;
  building.path = settings.path + QStringLiteral(".creating");
  const std::string tmp = building.path.toStdString();
  // Left by an interrupted creation: nobody else is creating while we hold the lock.
  QFile::remove(building.path);
  try {
    FbAdmin::CreateDatabase(tmp, {settings.user.toStdString(), settings.password.toStdString()});
    chmod(tmp.c_str(), 0600);
    {
      TFbConnection db(building);
      RunScript(db, BaseSchemaScript());
      if (schema == TNewSchema::Current) RunUpdate(db, UpdateSchemaScript());
    }
    SyncToDisk(tmp, O_RDONLY);
    if (!MoveIntoPlace(tmp, settings.path.toStdString())) {
      QFile::remove(building.path);
      return false;
    }
  } catch (...) {
    QFile::remove(building.path);
    throw;
  }
  SyncToDisk(QFileInfo(settings.path).absolutePath().toStdString(), O_RDONLY | O_DIRECTORY);
  return true;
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

void TdmParam::InTransaction(const std::function<void()>& work) {
  RetryWhileBusy(FSettings.busyWait, [&] {
    FDb->Begin();
    try {
      work();
      FDb->Commit();
    } catch (...) {
      try {
        FDb->Rollback();
      } catch (const std::exception&) {
        // the transaction's own failure is the one to report
      }
      throw;
    }
  });
}

void TdmParam::ClearDB() { FDb->Exec(QStringLiteral("execute procedure CLEAR_DB")); }

QStringList TdmParam::RunUpdate() { return qorv::RunUpdate(*FDb, UpdateSchemaScript()); }

QString TdmParam::SchemaVersion() { return StoredSchemaVersion(*FDb); }

TDbCheck TdmParam::CheckProject() { return qorv::CheckProject(*FDb); }

void TdmParam::Reconnect() {
  if (auto* fb = dynamic_cast<TFbConnection*>(FDb.get()); fb && !fb->IsOpen()) fb->Reopen(FSettings);
}

void TdmParam::Close() {
  if (auto* fb = dynamic_cast<TFbConnection*>(FDb.get())) fb->Close();
}

bool CreateDatabaseIfMissing(const TDbSettings& settings, TNewSchema schema) {
  if (settings.IsServer()) return false;
  if (QFileInfo::exists(settings.path)) return false;
  EnsureFolder(QFileInfo(settings.path).absolutePath().toStdString());
  TCreationLock lock(settings);
  return CreateLocked(settings, schema);
}

bool CreateServerDatabaseIfMissing(const TDbSettings& settings) {
  if (!settings.IsServer()) return false;
  const TFbLogin login{settings.user.toStdString(), settings.password.toStdString()};
  const std::string path = settings.path.toStdString();
  if (!FbAdmin::DatabaseMissing(path, login)) return false;
  FbAdmin::CreateDatabase(path, login);
  try {
    TFbConnection db(settings);
    RunScript(db, BaseSchemaScript());
    RunUpdate(db, UpdateSchemaScript());
  } catch (...) {
    try {
      FbAdmin::DropDatabase(path, login);
    } catch (const std::exception&) {
      // the creation's own failure is the one to report
    }
    throw;
  }
  return true;
}

std::unique_ptr<TdmParam> OpenParamsDatabase(const TDbSettings& settings, QStringList* sectionsRun) {
  std::optional<TCreationLock> lock;
  if (!settings.IsServer()) {
    EnsureFolder(QFileInfo(settings.path).absolutePath().toStdString());
    lock.emplace(settings);
    CreateLocked(settings, TNewSchema::Current);
  }
  auto dm = std::make_unique<TdmParam>(settings);
  // The update script is only for the program's own database; a foreign one is left as it is and the
  // caller's project check reports it (start-up then offers a restore).
  QStringList ran;
  if (dm->CheckProject().valid) ran = dm->RunUpdate();
  if (sectionsRun) *sectionsRun = ran;
  return dm;
}

} // namespace qorv
