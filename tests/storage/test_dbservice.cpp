// Backup, restore and clear of the whole database: the names offered, the order of the restore and clear
// steps with their failure paths, and a real backup and restore of a temporary database.
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "base/Errors.h"
#include "storage/DbFixture.h"
#include "storage/DbService.h"

namespace qorv::test {
namespace {

TEST(DbServiceNames, ServiceTargetSplitsAServerOffOnlyAfterTheDriveLetter) {
  struct Case {
    const char *name, *server, *database;
  } cases[] = {{"C:\\DB\\Params3.fdb", "", "C:\\DB\\Params3.fdb"},
               {"host:C:\\path\\file.fdb", "host", "C:\\path\\file.fdb"},
               {"/home/u/.local/share/VUX/QORVd/DB/Params3.fdb", "", "/home/u/.local/share/VUX/QORVd/DB/Params3.fdb"},
               {"db.example:/srv/Params3.fdb", "db.example", "/srv/Params3.fdb"}};
  for (const Case& c : cases) {
    const TServiceTarget t = SplitServiceTarget(c.name);
    EXPECT_EQ(t.server, QString::fromLatin1(c.server)) << c.name;
    EXPECT_EQ(t.database, QString::fromLatin1(c.database)) << c.name;
    EXPECT_EQ(t.Tcp(), *c.server != 0) << c.name;
  }
}

TEST(DbServiceNames, BackupNameCarriesTheDateTheRestoreNameDoesNot) {
  EXPECT_EQ(DefaultBackupName("/d/DB/Params3.fdb", QDate(2026, 12, 12)), QStringLiteral("/d/DB/Params3261212.fbk"));
  EXPECT_EQ(DefaultBackupName("Params3.fdb", QDate(2027, 1, 5)), QStringLiteral("Params3270105.fbk"));
  EXPECT_EQ(DefaultRestoreName("/d/DB/Params3.fdb"), QStringLiteral("/d/DB/Params3.fbk"));
}

// The steps record their order; any of them may be told to fail.
struct Recorder {
  QStringList order;
  QString failAt;
  bool yes = true, valid = true;
  void Step(const char* name) {
    order << QLatin1String(name);
    if (failAt == QLatin1String(name)) throw std::runtime_error(name);
  }
  TRestoreSteps Restore() {
    return {[this] { order << "confirm"; return yes; },  [this] { Step("close"); },
            [this] { Step("restore"); },                  [this] { Step("completed"); },
            [this] { Step("update"); },                   [this] { Step("validate"); return valid; },
            [this] { Step("terminate"); },                [this] { Step("reopen"); }};
  }
  TClearSteps Clear(bool backup) {
    return {[backup] { return backup; }, [this] { Step("backup"); }, [this] { Step("close"); },
            [this] { Step("clear"); },   [this] { Step("reopen"); }, [this] { Step("completed"); }};
  }
};

TEST(DbServiceSequences, RestoreOrderAndFailurePaths) {
  struct Case {
    bool yes, valid;
    const char* failAt;
    TRestoreOutcome outcome;
    QStringList order;
    bool throws;
  } cases[] = {
      {false, true, "", TRestoreOutcome::Declined, {"confirm"}, false},
      {true, true, "", TRestoreOutcome::Restored, {"confirm", "close", "restore", "completed", "update", "validate", "reopen"}, false},
      {true, true, "restore", {}, {"confirm", "close", "restore", "reopen"}, true},
      {true, true, "close", {}, {"confirm", "close", "reopen"}, true},
      {true, true, "update", {}, {"confirm", "close", "restore", "completed", "update", "reopen"}, true},
      {true, false, "", TRestoreOutcome::Terminated, {"confirm", "close", "restore", "completed", "update", "validate", "terminate"}, false},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.yes = c.yes;
    r.valid = c.valid;
    r.failAt = QLatin1String(c.failAt);
    if (c.throws) {
      EXPECT_THROW(RunRestore(r.Restore()), std::runtime_error) << c.failAt;
    } else {
      EXPECT_EQ(RunRestore(r.Restore()), c.outcome);
    }
    EXPECT_EQ(r.order, c.order) << r.order.join(' ').toStdString();
  }
}

TEST(DbServiceSequences, ClearOrderAndFailurePaths) {
  struct Case {
    bool backup;
    const char* failAt;
    QStringList order;
  } cases[] = {{true, "", {"backup", "close", "clear", "reopen", "completed"}},
               {false, "", {"close", "clear", "reopen", "completed"}},
               {true, "backup", {"backup"}},
               {true, "clear", {"backup", "close", "clear", "reopen"}}};
  for (const Case& c : cases) {
    Recorder r;
    r.failAt = QLatin1String(c.failAt);
    if (*c.failAt)
      EXPECT_THROW(RunClear(r.Clear(c.backup)), std::runtime_error);
    else
      RunClear(r.Clear(c.backup));
    EXPECT_EQ(r.order, c.order) << r.order.join(' ').toStdString();
  }
}

using DbServiceDb = DbTest;

TEST_F(DbServiceDb, BackupIsOwnerOnlyAndRestoreBringsTheRowsBack) {
  TdmParam& dm = Open();
  dm.Db().Exec(QStringLiteral("insert into U_GROUPS (ID, NAME) values (7, 'Kept')"));
  TFbDbService service(FSettings);
  const QString fbk = Path("Params3.fbk");
  QStringList lines;
  service.Backup(FSettings.path, fbk, [&](const QString& l) { lines << l; });
  EXPECT_FALSE(lines.isEmpty());
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(fbk).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  dm.Db().Exec(QStringLiteral("update U_GROUPS set NAME = 'Changed' where ID = 7"));
  dm.Close();
  service.Restore(fbk, FSettings.path, {});
  dm.Reconnect();
  EXPECT_EQ(dm.Db().Query(QStringLiteral("select NAME from U_GROUPS where ID = 7")).rows.at(0).at(0).toString(),
            QStringLiteral("Kept"));
  ASSERT_EQ(stat(QFile::encodeName(FSettings.path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_THROW(service.Backup(FSettings.path, Path("no/such/folder/x.fbk"), {}), TLocalException);
}

// A backup file cut short (or not a backup at all) is refused with a clear message, and the database it was
// to replace keeps every row: the stored configuration byte for byte, and nothing left beside it.
TEST_F(DbServiceDb, ACutOrForeignBackupIsRefusedAndTheDatabaseStaysAsItWas) {
  TdmParam& dm = Open();
  // A configuration large enough that a cut lands inside the data, with text that is not Latin.
  QByteArray config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>";
  for (int i = 0; i < 4000; ++i)
    config += QStringLiteral("<Item N=\"%1\" Val=\"Значення %1 żółć\"/>").arg(i).toUtf8();
  config += "</Config>";
  dm.Db().Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM) values (5, 4000, 'm', '1', '1')"));
  dm.Db().Exec(QStringLiteral("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values (9, 5, 'c', 'n', 1, :d)"),
               {{"d", config}});
  TFbDbService service(FSettings);
  const QString fbk = Path("Params3.fbk");
  service.Backup(FSettings.path, fbk, {});
  QFile whole(fbk);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray backup = whole.readAll();
  ASSERT_GT(backup.size(), 4 * config.size() / 10) << "the configuration is in the backup";

  const struct {
    const char* name;
    QByteArray file;
  } cases[] = {{"cut in the header", backup.left(64)},
               {"cut in half", backup.left(backup.size() / 2)},
               {"cut near its end", backup.left(backup.size() - 2000)},
               {"not a backup", QByteArray("This is a text file, not a database backup.\n").repeated(100)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString bad = Path(QStringLiteral("bad.fbk"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.file);
    f.close();
    dm.Close();
    try {
      service.Restore(bad, FSettings.path, {});
      ADD_FAILURE() << "the restore was taken";
    } catch (const TLocalException& e) {
      EXPECT_NE(e.Message().find("The backup file is damaged or incomplete; the database was left unchanged"),
                std::string::npos)
          << e.Message();
    }
    EXPECT_FALSE(QFile::exists(FSettings.path + QStringLiteral(".restoring")));
    dm.Reconnect();
    TSqlRows r = dm.Db().Query(QStringLiteral("select DATA from D_DATA where ID = 9"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(r.rows[0][0].toByteArray() == config) << "the stored configuration is unchanged";
    EXPECT_EQ(dm.Db().Query(QStringLiteral("select count(*) from D_DEVICE")).rows.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(dm.CheckProject().valid);
  }

  // The whole file still restores.
  dm.Db().Exec(QStringLiteral("delete from D_DATA"));
  dm.Close();
  service.Restore(fbk, FSettings.path, {});
  dm.Reconnect();
  EXPECT_TRUE(dm.Db().Query(QStringLiteral("select DATA from D_DATA where ID = 9")).rows.at(0).at(0).toByteArray() == config);
}

} // namespace
} // namespace qorv::test
