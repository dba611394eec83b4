// The services module: backup and restore without a server, and the database-name rule.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DbFixture.h"
#include "base/Errors.h"
#include "storage/FbAdmin.h"

namespace qorv::test {
namespace {

TEST(FbAdminNames, ServerPathsAndFiles) {
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/DB/Params3.fdb", false}, {"DB/Params3.fdb", false},       {"./a:b.fdb", false},
      {"server:/var/db/p.fdb", true},    {"10.0.0.5/3051:/db/p.fdb", true}, {"host:C:/db/p.fdb", true},
      {"", false},                       {"/tmp/x:y/p.fdb", false},
  };
  for (auto& [name, server] : cases) EXPECT_EQ(FbAdmin::IsServerPath(name), server) << name;
}

using FbAdminDb = DbTest;

TEST_F(FbAdminDb, BackupAndRestoreKeepTheData) {
  TdmParam& dm = Open();
  const QString text = QStringLiteral("Счётчик – żółć");
  dm.Db().Exec(QStringLiteral("insert into U_GROUPS (ID, NAME) values (1, :n)"), {{"n", text}});
  const TFbLogin login{FSettings.user.toStdString(), FSettings.password.toStdString()};
  const std::string fbk = Path("backup.fbk").toStdString();

  std::vector<std::string> lines;
  FbAdmin::Backup(FSettings.path.toStdString(), fbk, login, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(lines.empty()) << "verbose output arrives line by line";
  ASSERT_TRUE(QFile::exists(Path("backup.fbk")));

  // Into a new file while the original is open.
  const std::string copy = Path("DB/copy.fdb").toStdString();
  FbAdmin::Restore(fbk, copy, login, false);
  TDbSettings copySettings = FSettings;
  copySettings.path = QString::fromStdString(copy);
  {
    TFbConnection db(copySettings);
    EXPECT_EQ(db.Query(QStringLiteral("select NAME from U_GROUPS where ID=1")).rows.at(0).at(0).toString(), text);
    EXPECT_TRUE(CheckProject(db).valid);
  }

  // Replacing the open database is refused until our connection is closed.
  dm.Db().Exec(QStringLiteral("delete from U_GROUPS"));
  EXPECT_THROW(FbAdmin::Restore(fbk, FSettings.path.toStdString(), login, true), TLocalException);
  dm.Close();
  FParam.reset();
  FbAdmin::Restore(fbk, FSettings.path.toStdString(), login, true);
  TdmParam again(FSettings);
  EXPECT_EQ(again.Db().Query(QStringLiteral("select count(*) from U_GROUPS")).rows[0][0].toInt(), 1);
}

TEST_F(FbAdminDb, ErrorsCarryTheServerText) {
  const TFbLogin login{FSettings.user.toStdString(), FSettings.password.toStdString()};
  try {
    FbAdmin::Backup(Path("missing.fdb").toStdString(), Path("x.fbk").toStdString(), login);
    FAIL() << "backup of a missing database succeeded";
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Kind(), "FirebirdError");
    EXPECT_NE(e.Message().find("missing.fdb"), std::string::npos) << e.Message();
  }
  QDir().mkpath(Path("DB"));
  FbAdmin::CreateDatabase(Path("DB/a.fdb").toStdString(), login);
  EXPECT_THROW(FbAdmin::CreateDatabase(Path("DB/a.fdb").toStdString(), login), TLocalException) << "never overwrites";
}

} // namespace
} // namespace qorv::test
