// qorv-cli db init | db check: create or upgrade the parameters database, or say whether a file is ours.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/DataFolder.h"
#include <QFileInfo>

#include "storage/DbSettings.h"
#include "storage/DmParam.h"
#include "storage/SchemaScript.h"
#include "storage/SqlExec.h"

namespace {

int DbInit(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      qorv::SetDataFolder(args[++i]);
    } else {
      std::fprintf(stderr, "qorv-cli db init: unexpected argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  bool created = qorv::CreateDatabaseIfMissing(settings);
  QStringList ran;
  auto dm = qorv::OpenParamsDatabase(settings, &ran);
  qorv::TDbCheck check = dm->CheckProject();
  if (!check.valid) {
    std::fprintf(stderr, "%s: not a QORV database (%s); left unchanged\n", settings.path.toLocal8Bit().constData(),
                 check.reason.toLocal8Bit().constData());
    return 1;
  }
  std::printf("database: %s\n", settings.path.toLocal8Bit().constData());
  std::printf("%s\n", created ? "created" : (ran.isEmpty() ? "up to date" : "upgraded"));
  if (!ran.isEmpty()) std::printf("sections run: %s\n", ran.join(QLatin1Char(' ')).toLocal8Bit().constData());
  std::printf("schema version: %s\n", dm->SchemaVersion().toLocal8Bit().constData());
  return 0;
}

int DbCheck(const std::vector<std::string>& args) {
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  if (args.size() > 1) {
    std::fprintf(stderr, "qorv-cli db check: one database path at most\n");
    return 2;
  }
  if (!args.empty()) settings.path = QString::fromStdString(args.front());
  if (!settings.IsServer() && !QFileInfo::exists(settings.path)) {
    std::printf("%s: not a QORV database (no such file)\n", settings.path.toLocal8Bit().constData());
    return 1;
  }
  try {
    qorv::TFbConnection db(settings); // read only: nothing is changed in the file
    qorv::TDbCheck check = qorv::CheckProject(db);
    if (!check.valid) {
      std::printf("%s: not a QORV database (%s)\n", settings.path.toLocal8Bit().constData(),
                  check.reason.toLocal8Bit().constData());
      return 1;
    }
    std::printf("%s: QORV database, schema version %s\n", settings.path.toLocal8Bit().constData(),
                qorv::StoredSchemaVersion(db).toLocal8Bit().constData());
    return 0;
  } catch (const std::exception& e) {
    std::printf("%s: not a QORV database (%s)\n", settings.path.toLocal8Bit().constData(), e.what());
    return 1;
  }
}

QORV_CLI_COMMAND("db",
                 "db init [--data-dir DIR]  create the parameters database or bring its schema up to date\n"
                 "  db check [FILE]           exit 0 when FILE (default: the configured database) is a QORV\n"
                 "                            database, 1 with the reason otherwise",
                 [](const std::vector<std::string>& args) {
                   if (!args.empty() && args.front() == "init") return DbInit({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "check") return DbCheck({args.begin() + 1, args.end()});
                   std::fprintf(stderr, "qorv-cli db: expected 'init' or 'check'\n");
                   return 2;
                 });

} // namespace
