// qorv-cli export / import: meters with their stored data (.exd) and channels (.exc) carried between
// databases in the files the desktop program reads and writes.
//
// An import takes only what the database does not have yet: a meter whose actual or serial number exists,
// or a channel whose name exists, is skipped and named. Each meter goes in with its data in one transaction,
// so an import stopped by the database can simply be run again. A file with any fault is refused whole.
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/Errors.h"
#include "Connection.h"
#include "storage/DbSettings.h"
#include "storage/DeviceExchange.h"
#include "storage/DmParam.h"

namespace qorv::cli {
namespace {

struct TKind {
  TExchangeKind kind;
  const char* plural;  // "meters"
  const char* single;  // "meter"
  const char* keyAttr; // what names a record to the user
};

TKind KindOf(const std::string& word, const char* usage) {
  if (word == "meters") return {TExchangeKind::Devices, "meters", "meter", "SERIAL_NUM"};
  if (word == "channels") return {TExchangeKind::Channels, "channels", "channel", "NAME"};
  throw UsageError(usage);
}

std::unique_ptr<TdmParam> OpenDb() {
  TDbSettings settings = TDbSettings::Load();
  return OpenParamsDatabase(settings);
}

// The ids of the rows chosen by --all, --id N and --serial S (meters) or --name N (channels), in the order
// given (all: by id); a choice that names no row is an error, so nothing is exported by half.
QList<QVariant> ChosenIds(ISqlExec& db, const TKind& k, std::vector<std::string>& args) {
  const bool all = TakeFlag(args, "--all");
  const char* table = k.kind == TExchangeKind::Devices ? "D_DEVICE" : "C_CHANNEL";
  const char* byText = k.kind == TExchangeKind::Devices ? "--serial" : "--name";
  const char* column = k.kind == TExchangeKind::Devices ? "SERIAL_NUM" : "NAME";
  QList<QVariant> ids;
  QSet<qint64> seen;
  auto add = [&](const TSqlRows& r, const std::string& what) {
    if (r.rows.empty()) throw TLocalException::Plain(std::string("no ") + k.single + " " + what);
    for (const auto& row : r.rows) {
      const qint64 id = row[0].toLongLong();
      if (!seen.contains(id)) {
        seen.insert(id);
        ids << QVariant(id);
      }
    }
  };
  if (all) add(db.Query(QStringLiteral("select ID from %1 order by ID").arg(QLatin1String(table))), "in the database");
  // Options in the order they stand.
  while (!args.empty()) {
    const std::string option = args.front();
    if (option != "--id" && option != byText) break;
    if (args.size() < 2) throw UsageError(option + " needs a value");
    const std::string value = args[1];
    args.erase(args.begin(), args.begin() + 2);
    if (option == "--id") {
      const long long id = Number("--id", value, 1, 0x7FFFFFFF);
      add(db.Query(QStringLiteral("select ID from %1 where ID=:v").arg(QLatin1String(table)), {{"v", id}}),
          "with id " + value);
    } else {
      if (value.size() > 50) throw UsageError(option + " is at most 50 characters");
      add(db.Query(QStringLiteral("select ID from %1 where %2=:v order by ID").arg(QLatin1String(table), QLatin1String(column)),
                   {{"v", QString::fromStdString(value)}}),
          std::string(k.kind == TExchangeKind::Devices ? "with serial number " : "named ") + Shown(QString::fromStdString(value)));
    }
  }
  if (!args.empty()) throw UsageError("unexpected argument '" + args.front() + "'");
  if (!all && ids.isEmpty())
    throw UsageError(std::string("choose the ") + k.plural + ": --all, --id N or " + byText + " TEXT (repeatable)");
  return ids;
}

constexpr const char* kExportUsage =
    "usage: export meters FILE.exd (--all | --id N | --serial TEXT)... | export channels FILE.exc (--all | --id N | "
    "--name TEXT)...";
constexpr const char* kImportUsage = "usage: import meters FILE.exd | import channels FILE.exc";

int Export(std::vector<std::string> args) {
  return RunLocalCommand([&] {
    const bool json = TakeJson(args);
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-') throw UsageError(kExportUsage);
    const TKind k = KindOf(args[0], kExportUsage);
    const QString file = QString::fromStdString(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    auto dm = OpenDb();
    const QList<QVariant> ids = ChosenIds(dm->Db(), k, args);
    const std::vector<TExchangeRecord> records = CollectExchange(dm->Db(), k.kind, ids);
    WriteExchangeFile(file, k.kind, records);
    int data = 0;
    for (const auto& r : records) data += int(r.data.size());
    if (json) {
      PrintJson(QJsonObject{{"file", file}, {k.plural, int(records.size())}, {"dataRecords", data}});
    } else if (k.kind == TExchangeKind::Devices) {
      std::printf("exported %zu meter(s) with %d data record(s) to %s\n", records.size(), data, Shown(file).c_str());
    } else {
      std::printf("exported %zu channel(s) to %s\n", records.size(), Shown(file).c_str());
    }
    return 0;
  });
}

// Columns a record cannot go in without.
const QStringList& Required(TExchangeKind kind) {
  static const QStringList meters{"TYPE_ID", "NAME", "ACTUAL_NUM", "SERIAL_NUM"};
  static const QStringList channels{"TYPE_ID", "STATE_ID", "NAME"};
  return kind == TExchangeKind::Devices ? meters : channels;
}

// The data a meter record brings: those of the first record of the file with its id (as the import does).
const TExchangeRecord& DataSource(const std::vector<TExchangeRecord>& records, const TExchangeRecord& r) {
  for (const TExchangeRecord& other : records)
    if (other.Attr("ID") == r.Attr("ID")) return other;
  return r;
}

int Import(std::vector<std::string> args) {
  return RunLocalCommand([&] {
    const bool json = TakeJson(args);
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-') throw UsageError(kImportUsage);
    const TKind k = KindOf(args[0], kImportUsage);
    const QString file = QString::fromStdString(args[1]);
    const TExchangeRead read = ReadExchangeFile(k.kind, file);
    if (!read.error.isEmpty())
      throw TLocalException::Plain(Shown(file) + ": " + Shown(read.error) + "; nothing imported");
    for (size_t i = 0; i < read.records.size(); ++i)
      for (const QString& attr : Required(k.kind))
        if (read.records[i].Attr(attr).isEmpty())
          throw TLocalException::Plain(Shown(file) + ": record " + std::to_string(i + 1) + " has no " +
                                       attr.toStdString() + " (is it a file of " + k.plural + "?); nothing imported");

    auto dm = OpenDb();
    int imported = 0, data = 0;
    QJsonArray skipped;
    TImportResult stop;
    for (size_t i = 0; i < read.records.size(); ++i) {
      const TExchangeRecord& r = read.records[i];
      const QString key = r.Attr(QString::fromLatin1(k.keyAttr));
      // Asked record by record, so a record that stands twice in the file goes in once.
      const int state = ImportStates(dm->Db(), k.kind, {r}).front();
      if (state != 0) {
        const char* why = k.kind == TExchangeKind::Channels ? "a channel of that name exists"
                          : state == 1                     ? "a meter with that actual number exists"
                          : state == 2                     ? "a meter with that serial number exists"
                                                           : "a meter with that actual and serial number exists";
        skipped.append(QJsonObject{{"record", int(i + 1)}, {"key", key}, {"why", QString::fromLatin1(why)}});
        if (!json) std::printf("skipped %s %s: %s\n", k.single, Shown(key).c_str(), why);
        continue;
      }
      stop = ImportExchange(*dm, k.kind, read.records, {int(i)});
      if (!stop.error.isEmpty()) break;
      ++imported;
      if (k.kind == TExchangeKind::Devices) data += int(DataSource(read.records, r).data.size());
    }
    if (json) {
      QJsonObject o{{"file", file}, {"imported", imported}, {"skipped", skipped}};
      if (k.kind == TExchangeKind::Devices) o.insert("dataRecords", data);
      if (!stop.error.isEmpty()) o.insert("error", stop.error);
      PrintJson(o);
    } else if (k.kind == TExchangeKind::Devices) {
      std::printf("imported %d meter(s) with %d data record(s); skipped %d already present\n", imported, data,
                  int(skipped.size()));
    } else {
      std::printf("imported %d channel(s); skipped %d already present\n", imported, int(skipped.size()));
    }
    if (!stop.error.isEmpty())
      return Fail(1, "the database refused a " + std::string(k.single) + " (" + stop.error.toStdString() +
                         "); the import stopped there, what went in before stays, and running it again adds the rest");
    return 0;
  });
}

QORV_CLI_COMMAND("export",
                 "export meters FILE.exd (--all | --id N | --serial TEXT)...\n"
                 "                                      write meters with their stored configurations and readings\n"
                 "  export channels FILE.exc (--all | --id N | --name TEXT)...\n"
                 "                                      write communication channels (files readable by the owner only:\n"
                 "                                      they hold meter passwords)",
                 Export);
QORV_CLI_COMMAND("import",
                 "import meters FILE.exd | import channels FILE.exc\n"
                 "                                      add the file's meters (with their data) or channels that the\n"
                 "                                      database does not have; those it has are skipped and named;\n"
                 "                                      import channels first, so meters find their channel by name",
                 Import);

} // namespace
} // namespace qorv::cli
