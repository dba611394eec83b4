#pragma once
// Temporary embedded databases for the storage tests. The engine's lock folder is set once per test
// program (it is read when the engine starts); each test gets its own database file.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "storage/DbSettings.h"
#include "storage/DmParam.h"

namespace qorv::test {

inline QString LockFolder() {
  static QTemporaryDir dir;
  static bool set = [] {
    setenv("FIREBIRD_LOCK", dir.path().toLocal8Bit().constData(), 1);
    return true;
  }();
  (void)set;
  return dir.path();
}

class DbTest : public ::testing::Test {
protected:
  void SetUp() override {
    LockFolder();
    ASSERT_TRUE(FDir.isValid());
    FSettings = TDbSettings::Defaults();
    FSettings.path = FDir.filePath(QStringLiteral("DB/Params3.fdb"));
  }
  // A new database from the creation routine and the whole update script.
  TdmParam& Open() {
    FParam = OpenParamsDatabase(FSettings);
    return *FParam;
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }

  QTemporaryDir FDir;
  TDbSettings FSettings;
  std::unique_ptr<TdmParam> FParam;
};

} // namespace qorv::test
