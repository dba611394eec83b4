#include "storage/DbSettings.h"

#include <QSettings>

#include "base/DataFolder.h"
#include "storage/FbAdmin.h"

namespace qorv {

namespace {
// The one place these defaults are written.
const char* const kDefaultUser = "sysdba";
const char* const kDefaultPassword = "plumtrees";
} // namespace

QString DefaultDatabasePath() { return QString::fromStdString(DataPath("DB/Params3.fdb")); }

TDbSettings TDbSettings::Defaults() {
  return TDbSettings{DefaultDatabasePath(), QString::fromLatin1(kDefaultUser), QString::fromLatin1(kDefaultPassword)};
}

TDbSettings TDbSettings::Load() {
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  return Load(settings);
}

TDbSettings TDbSettings::Load(QSettings& settings) {
  TDbSettings s = Defaults();
  settings.beginGroup(QStringLiteral("Database"));
  QString path = settings.value(QStringLiteral("Path")).toString().trimmed();
  if (!path.isEmpty()) s.path = path;
  s.user = settings.value(QStringLiteral("User"), s.user).toString();
  s.password = settings.value(QStringLiteral("Password"), s.password).toString();
  settings.endGroup();
  return s;
}

bool TDbSettings::IsServer() const { return FbAdmin::IsServerPath(path.toStdString()); }

} // namespace qorv
