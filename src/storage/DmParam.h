#pragma once
// TdmParam: the parameters database connection and the operations on it that the rest of the program
// shares: generator ids, clearing the working data, the schema update and the project check.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "storage/DbSettings.h"
#include "storage/SqlExec.h"

namespace qorv {

// The id generators of the schema. Names are case-insensitive in the database, so "gen_d_device" and
// "GEN_D_DEVICE" (or "Gen_c_Channel" and "GEN_C_CHANNEL") are one generator.
enum class TGenerator { D_DATA, S_SESSION, U_GROUPS, U_USER_GROUP, U_USERS, D_DEVICE, C_CHANNEL };

// The generator of a name such as "GEN_D_DATA" or "Gen_c_Channel"; nothing for any other name.
std::optional<TGenerator> GeneratorByName(const QString& name);
const char* GeneratorName(TGenerator g);

// Result of the project check.
struct TDbCheck {
  bool valid = false;
  QString reason; // empty when valid
};

// The project check on any connection.
TDbCheck CheckProject(ISqlExec& db);

class TdmParam {
public:
  // Connects to the database of `settings` and marks sessions left active (STATE 1) as interrupted
  // (STATE 2, DAT_E = now) when the database is the program's own. Throws the server's error when the database cannot be opened.
  explicit TdmParam(const TDbSettings& settings);
  // Over an existing connection (tests, tools); also closes old sessions.
  explicit TdmParam(std::unique_ptr<ISqlExec> db);
  ~TdmParam();

  ISqlExec& Db() { return *FDb; }

  // Next value of a generator (step 1). The name form refuses any name that is not one of the schema's
  // generators before running anything.
  qint64 GenID(TGenerator g);
  qint64 GenID(const QString& generatorName);

  // Runs `work` in one transaction; when it fails because another process holds what it needs (kDbBusy),
  // it is rolled back and run again from the start, for up to the settings' busyWait. Any other failure
  // rolls back and is thrown. `work` must not begin or end transactions itself.
  void InTransaction(const std::function<void()>& work);

  // Runs the stored procedure CLEAR_DB (deletes readings, sessions, meters and channels).
  void ClearDB();

  // Brings the schema up to date with the built-in update script; returns the sections that ran.
  QStringList RunUpdate();
  QString SchemaVersion();

  // Whether this is the program's own database: S_CONFIG.PROJ_ID equals 1.
  TDbCheck CheckProject();

  const TDbSettings& Settings() const { return FSettings; }

  // Closes the connection (before a restore that replaces the file).
  void Close();
  // Connects again after Close; nothing happens while connected.
  void Reconnect();

private:
  void CloseOldSessions();
  TDbSettings FSettings;
  std::unique_ptr<ISqlExec> FDb;
};

// What a new database holds: the current schema (what the program uses), or only the first schema state
// (to try the update script on).
enum class TNewSchema { Current, FirstState };

// Creates the database of `settings` when it is an embedded file that does not exist yet: the folder
// (0700) and the file (kept 0600) with its schema. Returns true when it created one. A server path is
// never created here: a missing database there is the server's error at connection.
//
// The file is built under a temporary name beside it ("<name>.creating") and renamed into place only once
// complete, so an interrupted creation never leaves a file that passes for the database; the leftover
// temporary is removed by the next creation. Processes of this machine create and upgrade the database
// one at a time (an advisory lock on "<name>.lock", released by the system when its holder ends); one that
// finds the database made meanwhile uses it. The wait for that lock is bounded by the settings' busyWait.
bool CreateDatabaseIfMissing(const TDbSettings& settings, TNewSchema schema = TNewSchema::Current);

// Creates the database of `settings` on its server (a "host:/path" name) when the server says it does not
// exist, with its schema; returns true when it created one. Only an explicit creation asks for this (qorv-cli
// db init): a mistyped server path given to the program must fail, not make a new empty database. When the
// schema cannot be written, the half-made database is dropped again.
bool CreateServerDatabaseIfMissing(const TDbSettings& settings);

// What start-up does: create when missing, connect, bring the schema of the program's own database up
// to date (a foreign database is opened but not changed). An embedded database is created and upgraded
// by one process at a time, as above.
std::unique_ptr<TdmParam> OpenParamsDatabase(const TDbSettings& settings, QStringList* sectionsRun = nullptr);

} // namespace qorv
