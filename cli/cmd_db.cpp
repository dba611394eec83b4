// qorv-cli db init | check | backup | restore | clear: create or upgrade the parameters database, say whether a
// file is ours, save it to a backup file, replace it from one, or empty it of meters, channels and readings.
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

#include "storage/DbService.h"
#include "storage/DbSettings.h"
#include "storage/DmParam.h"
#include "storage/SchemaScript.h"
#include "storage/SqlExec.h"

namespace {

using qorv::cli::Fail;

using qorv::cli::PrintJson;

int DbInit(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // A --data-dir that is the last word has no value, so it falls to the else branch and is
    // reported as unexpected.
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      // Must come before TDbSettings::Load below, which is read from the folder just set.
      qorv::SetDataFolder(args[++i]);
    } else if (args[i] != "--json") {
      return Fail(2, "db init: unexpected argument '" + args[i] + "'");
    }
  }
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  // Returns whether a new database was made; a server database and a file use different creators.
  bool created = settings.IsServer() ? qorv::CreateServerDatabaseIfMissing(settings)
                                     : qorv::CreateDatabaseIfMissing(settings);
  QStringList ran;
  // ran receives the names of the schema sections run while opening; an empty list on an existing
  // database means "up to date".
  auto dm = qorv::OpenParamsDatabase(settings, &ran);
  qorv::TDbCheck check = dm->CheckProject();
  // Checked after opening, so a file that is not ours is reported with the reason, and the program
  // does not go on to write to it.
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
  // Exit 0 for a valid database and 1 otherwise; a usage error is reported before this is reached.
  return valid ? 0 : 1;
}

int DbCheck(std::vector<std::string> args) {
  qorv::TDbSettings settings = qorv::TDbSettings::Load();
  // Every --json is removed, since main already set JSON output, and only the path may be left.
  std::erase(args, std::string("--json"));
  if (args.size() > 1) return Fail(2, "db check: one database path at most");
  if (!args.empty()) settings.path = QString::fromStdString(args.front());
  // A missing local file is answered without opening anything; a server path is never checked this
  // way.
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

// Options of the commands that change the whole database: the file (backup, restore) and --yes.
struct TWholeArgs {
  std::string file;
  bool yes = false;
};
// Returns false with status holding Fail's exit code. The first word not starting with "--" is the
// file; a second such word, or any word when no file is wanted, is unexpected.
bool ParseWhole(const char* what, const std::vector<std::string>& args, bool wantsFile, TWholeArgs& out, int& status) {
  for (const std::string& a : args) {
    if (a == "--yes") {
      out.yes = true;
    } else if (a == "--json") {
    } else if (wantsFile && out.file.empty() && !a.starts_with("--")) {
      out.file = a;
    } else {
      status = Fail(2, std::string("db ") + what + ": unexpected argument '" + a + "'");
      return false;
    }
  }
  // e.g. "db backup --yes" alone ends here with exit 2.
  if (wantsFile && out.file.empty()) {
    status = Fail(2, std::string("db ") + what + ": the backup file is missing");
    return false;
  }
  return true;
}

// Line callback for the service's progress output, in the local 8-bit encoding.
void PrintLine(const QString& line) { std::printf("%s\n", line.toLocal8Bit().constData()); }

int DbBackup(const std::vector<std::string>& args) {
  TWholeArgs a;
  int status = 0;
  if (!ParseWhole("backup", args, true, a, status)) return status;
  const qorv::TDbSettings settings = qorv::TDbSettings::Load();
  const QString file = QString::fromStdString(a.file);
  // An existing backup file is kept unless --yes is given; this is checked before any service
  // work.
  if (QFileInfo::exists(file) && !a.yes)
    return Fail(1, a.file + " exists; nothing was written (--yes replaces it)");
  try {
    // With --json the service's lines are dropped, so standard output carries only the final JSON
    // object.
    qorv::TFbDbService(settings).Backup(settings.path, file, qorv::cli::JsonErrors() ? qorv::IDbService::TLineFn([](const QString&) {}) : PrintLine);
  } catch (const std::exception& e) {
    return Fail(1, std::string("backup failed: ") + e.what());
  }
  if (qorv::cli::JsonErrors())
    PrintJson({{"database", settings.path}, {"backup", file}, {"result", "written"}});
  else
    std::printf("backup written to %s\n", file.toLocal8Bit().constData());
  return 0;
}

int DbRestore(const std::vector<std::string>& args) {
  TWholeArgs a;
  int status = 0;
  if (!ParseWhole("restore", args, true, a, status)) return status;
  const qorv::TDbSettings settings = qorv::TDbSettings::Load();
  const QString file = QString::fromStdString(a.file);
  // The backup file is checked first, so a wrong path is reported even without --yes.
  if (!QFileInfo::exists(file)) return Fail(1, a.file + ": no such file");
  if (!a.yes)
    return Fail(1, "db restore replaces every meter, channel, user and reading of " + settings.path.toStdString() +
                       " with the backup's; nothing was changed (--yes restores)");
  try {
    qorv::TFbDbService(settings).Restore(file, settings.path, qorv::cli::JsonErrors() ? qorv::IDbService::TLineFn([](const QString&) {}) : PrintLine);
    // The restored database is brought to this program's schema and must be one of ours.
    auto dm = qorv::OpenParamsDatabase(settings);
    const qorv::TDbCheck check = dm->CheckProject();
    if (!check.valid)
      return Fail(1, "the restored database is not a QORV database (" + check.reason.toStdString() + ")");
  } catch (const std::exception& e) {
    return Fail(1, std::string("restore failed: ") + e.what());
  }
  if (qorv::cli::JsonErrors())
    PrintJson({{"database", settings.path}, {"backup", file}, {"result", "restored"}});
  else
    std::printf("restored %s from %s\n", settings.path.toLocal8Bit().constData(), file.toLocal8Bit().constData());
  return 0;
}

int DbClear(const std::vector<std::string>& args) {
  TWholeArgs a;
  int status = 0;
  if (!ParseWhole("clear", args, false, a, status)) return status;
  const qorv::TDbSettings settings = qorv::TDbSettings::Load();
  if (!a.yes)
    return Fail(1, "db clear deletes every meter, channel, session and reading of " + settings.path.toStdString() +
                       "; nothing was changed (--yes clears)");
  try {
    auto dm = qorv::OpenParamsDatabase(settings);
    // Checked before ClearDB, so a database that is not ours is never emptied.
    if (!dm->CheckProject().valid) return Fail(1, settings.path.toStdString() + ": not a QORV database; left unchanged");
    dm->ClearDB();
  } catch (const std::exception& e) {
    return Fail(1, std::string("clear failed: ") + e.what());
  }
  if (qorv::cli::JsonErrors())
    PrintJson({{"database", settings.path}, {"result", "cleared"}});
  else
    std::printf("database is cleaned: %s\n", settings.path.toLocal8Bit().constData());
  return 0;
}

QORV_CLI_COMMAND("db",
                 "db init [--data-dir DIR]  create the parameters database or bring its schema up to date (a\n"
                 "                            database on a server, Database/Path \"host[/port]:/path\", too)\n"
                 "  db check [FILE]           exit 0 when FILE (default: the configured database) is a QORV\n"
                 "                            database, 1 with the reason otherwise\n"
                 "  db backup FILE [--yes]    save the database to a backup file (--yes replaces an existing file)\n"
                 "  db restore FILE --yes     replace the database with a backup's (a damaged or incomplete file is\n"
                 "                            refused and the database left as it was)\n"
                 "  db clear --yes            delete every meter, channel, session and reading",
                 [](const std::vector<std::string>& args) {
                   // Each subcommand gets the words after its own name; an empty or unknown
                   // subcommand falls through to exit 2.
                   if (!args.empty() && args.front() == "init") return DbInit({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "check") return DbCheck({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "backup") return DbBackup({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "restore") return DbRestore({args.begin() + 1, args.end()});
                   if (!args.empty() && args.front() == "clear") return DbClear({args.begin() + 1, args.end()});
                   return Fail(2, "db: expected 'init', 'check', 'backup', 'restore' or 'clear'");
                 });

} // namespace
