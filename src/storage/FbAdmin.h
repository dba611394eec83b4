#pragma once
// FbAdmin: the few things the Firebird client library does that Qt's QIBASE driver cannot: creating a
// database file and the services manager (backup and restore). Calls go straight to fbclient's ISC API.
//
// A database name is either a plain file path (opened in-process by the embedded engine) or
// "host:/path" for a Firebird server; the services manager follows the same rule ("host:service_mgr").

#include <functional>
#include <string>

namespace qorv {

struct TFbLogin {
  std::string user;
  std::string password;
};

// Errors from fbclient are thrown as TLocalException with kind "FirebirdError", the interpreted status
// text as message and the SQL code (e.g. "-902") as code.
class FbAdmin {
public:
  // Receives each line of a service's verbose output.
  using TLineFn = std::function<void(const std::string& line)>;

  // Prepares the process environment for the embedded engine before the first fbclient call: a lock
  // folder of this user ($FIREBIRD_LOCK when set, else a private folder under the temporary folder), so
  // that a lock folder left by another user cannot stop the embedded engine; and, unless $FIREBIRD names a
  // root of the user's own, an engine root in that folder whose firebird.conf lets the processes that share
  // the lock folder open one database together. Called by every entry point below and by the connection;
  // safe to call many times.
  static void PrepareEnvironment();

  // "host:/path" (a server) or a plain path (embedded).
  static bool IsServerPath(const std::string& database);

  // Creates a new database: page size 16384, default character set UTF8, SQL dialect 3. Fails when the
  // file exists. The parent folder of an embedded path must exist.
  static void CreateDatabase(const std::string& database, const TFbLogin& login);

  // True when the database does not exist (the engine or server says "no such file"); false when it opens or
  // fails for any other reason (the login, the network), which opening it then reports.
  static bool DatabaseMissing(const std::string& database, const TFbLogin& login);

  // Drops (deletes) a database.
  static void DropDatabase(const std::string& database, const TFbLogin& login);

  // Backup of `database` into `backupFile` through the services manager (as gbak -b).
  static void Backup(const std::string& database, const std::string& backupFile, const TFbLogin& login,
                     const TLineFn& onLine = {});
  // Restore of `backupFile` into `database` (as gbak -c, or -rep with `replace`). A replace fails while
  // any attachment to the database is open. A replace first restores the file into a scratch database
  // ("<database>.restoring", dropped afterwards): a file that cannot be restored whole is refused and the
  // database is not touched.
  static void Restore(const std::string& backupFile, const std::string& database, const TFbLogin& login,
                      bool replace, const TLineFn& onLine = {});
};

} // namespace qorv
