// qorv-cli db init | db check: create or upgrade the parameters database, or say whether a file is ours.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Connection.h"
#include "base/DataFolder.h"
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include "storage/DbSettings.h"
#include "storage/DmParam.h"
#include "storage/SchemaScript.h"
#include "storage/SqlExec.h"

namespace {

using qorv::cli::Fail;

// With --json, one object on standard output instead of the lines.
void PrintJson(const QJsonObject& o) { std::printf("%s\n", qorv::cli::JsonText(QJsonDocument(o)).c_str()); }

int DbInit(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      qorv::SetDataFolder(args[++i]);
    } else if (args[i] != "--json") {
      return Fail(2, "db init: unexpected argument '" + args[i] + "'");
    }
  }
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  bool created = settings.IsServer() ? qorv::CreateServerDatabaseIfMissing(settings)
                                     : qorv::CreateDatabaseIfMissing(settings);
  QStringList ran;
  auto dm = qorv::OpenParamsDatabase(settings, &ran);
  qorv::TDbCheck check = dm->CheckProject();
  if (!check.valid)
    return Fail(1, settings.path.toStdString() + ": not a QORV database (" + check.reason.toStdString() + "); left unchanged");
  if (qorv::cli::JsonErrors()) {
    PrintJson({{"database", settings.path},
               {"result", created ? "created" : (ran.isEmpty() ? "up to date" : "upgraded")},
               {"sectionsRun", QJsonArray::fromStringList(ran)},
               {"schemaVersion", dm->SchemaVersion()}});
    return 0;
  }
  std::printf("database: %s\n", settings.path.toLocal8Bit().constData());
  std::printf("%s\n", created ? "created" : (ran.isEmpty() ? "up to date" : "upgraded"));
  if (!ran.isEmpty()) std::printf("sections run: %s\n", ran.join(QLatin1Char(' ')).toLocal8Bit().constData());
  std::printf("schema version: %s\n", dm->SchemaVersion().toLocal8Bit().constData());
  return 0;
}

// The answer of db check: a line, or with --json {"database", "valid", "schemaVersion" or "reason"}.
int CheckAnswer(const QString& path, bool valid, const QString& detail) {
  if (qorv::cli::JsonErrors())
    PrintJson({{"database", path}, {"valid", valid}, {valid ? "schemaVersion" : "reason", detail}});
  else if (valid)
    std::printf("%s: QORV database, schema version %s\n", path.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
  else
    std::printf("%s: not a QORV database (%s)\n", path.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
  return valid ? 0 : 1;
}

int DbCheck(std::vector<std::string> args) {
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  std::erase(args, std::string("--json"));
  if (args.size() > 1) return Fail(2, "db check: one database path at most");
  if (!args.empty()) settings.path = QString::fromStdString(args.front());
  if (!settings.IsServer() && !QFileInfo::exists(settings.path)) return CheckAnswer(settings.path, false, "no such file");
  try {
    qorv::TFbConnection db(settings); // read only: nothing is changed in the file
    qorv::TDbCheck check = qorv::CheckProject(db);
    if (!check.valid) return CheckAnswer(settings.path, false, check.reason);
    return CheckAnswer(settings.path, true, qorv::StoredSchemaVersion(db));
  } catch (const std::exception& e) {
    return CheckAnswer(settings.path, false, QString::fromLocal8Bit(e.what()));
  }
}

QORV_CLI_COMMAND("db",
                 "db init [--data-dir DIR]  create the parameters database or bring its schema up to date (a\n"
                 "                            database on a server, Database/Path \"host[/port]:/path\", too)\n"
                 "  db check [FILE]           exit 0 when FILE (default: the configured database) is a QORV\n"
                 "                            database, 1 with the reason otherwise",
                 [](const std::vector<std::string>& args) {
                   if (!args.empty() && args.front() == "init") return DbInit({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "check") return DbCheck({args.begin() + 1, args.end()});
                   return Fail(2, "db: expected 'init' or 'check'");
                 });

} // namespace
