#include "storage/FbAdmin.h"

#include <ibase.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Errors.h"

namespace qorv {

namespace {

constexpr unsigned short kPageSize = 16384;
constexpr size_t kMaxParam = 4096; // a name, path or secret longer than this is refused, not truncated

[[noreturn]] void ThrowStatus(const ISC_STATUS* status, const std::string& context) {
  std::string text;
  const ISC_STATUS* vector = status;
  char buf[1024];
  while (fb_interpret(buf, sizeof buf, &vector) > 0) {
    if (!text.empty()) text += "; ";
    text += buf;
  }
  if (text.empty()) text = "unknown Firebird error";
  if (!context.empty()) text = context + ": " + text;
  throw TLocalException(TExceptionMess("FirebirdError", text, std::to_string(isc_sqlcode(status))));
}

void CheckLength(const std::string& s, size_t max, const char* what) {
  if (s.size() > max) throw TLocalException::Plain(std::string("Firebird parameter too long: ") + what);
}

// Parameter buffer of the database and services attach: tag, one length byte, bytes.
void PutShort(std::string& pb, char tag, const std::string& value, const char* what) {
  CheckLength(value, 255, what);
  pb += tag;
  pb += static_cast<char>(value.size());
  pb += value;
}

// Services action buffer: tag, two length bytes (little-endian), bytes.
void PutLong(std::string& pb, char tag, const std::string& value, const char* what) {
  CheckLength(value, 65535, what);
  pb += tag;
  pb += static_cast<char>(value.size() & 0xFF);
  pb += static_cast<char>((value.size() >> 8) & 0xFF);
  pb += value;
}

// Database parameter buffer number: tag, length 4, four bytes little-endian.
void PutDpbInt(std::string& pb, char tag, unsigned value) {
  pb += tag;
  pb += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) pb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Services action number: tag, four bytes little-endian (no length).
void PutInt(std::string& pb, char tag, unsigned value) {
  pb += tag;
  for (int i = 0; i < 4; ++i) pb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// "host:/path" → ("host", "/path"); a plain path → ("", path).
std::pair<std::string, std::string> SplitServer(const std::string& database) {
  if (!FbAdmin::IsServerPath(database)) return {"", database};
  auto colon = database.find(':');
  return {database.substr(0, colon), database.substr(colon + 1)};
}

// Runs one services action and reads its output until the service ends; an error of the action arrives
// as the status of the query.
// gbak's own failure lines ("gbak: ERROR:...", "ERROR: Backup incomplete"). A restore from a file that ends
// early reports its failure only this way: the service's status says it succeeded.
bool IsServiceErrorLine(const std::string& line) {
  return line.rfind("ERROR:", 0) == 0 || line.rfind("gbak: ERROR:", 0) == 0 || line.rfind("gbak:ERROR:", 0) == 0;
}

void RunServiceLines(const std::string& database, const TFbLogin& login, const std::string& action,
                     const FbAdmin::TLineFn& onLine);

// Runs one services action with verbose output; each line goes to `onLine`, and a failure is thrown after
// the lines read, whether the service reports it in its status or only in an error line.
void RunService(const std::string& database, const TFbLogin& login, std::string action,
                const FbAdmin::TLineFn& onLine) {
  action += static_cast<char>(isc_spb_verbose);
  std::string failure;
  RunServiceLines(database, login, action, [&](const std::string& line) {
    if (failure.empty() && IsServiceErrorLine(line)) failure = line;
    if (onLine) onLine(line);
  });
  if (!failure.empty())
    throw TLocalException(TExceptionMess("FirebirdError", "services manager: " + failure, "-902"));
}

// Reads the service's output lines until it has none left.
void ReadServiceLines(isc_svc_handle& svc, const FbAdmin::TLineFn& onLine) {
  ISC_STATUS_ARRAY status{};
  const char request[] = {isc_info_svc_line};
  std::vector<char> buf(16384);
  for (;;) {
    if (isc_service_query(status, &svc, nullptr, 0, nullptr, sizeof request, request,
                          static_cast<unsigned short>(buf.size()), buf.data()))
      ThrowStatus(status, "services manager");
    const char* p = buf.data();
    const char* end = buf.data() + buf.size();
    bool more = false;
    while (p < end && *p != isc_info_end) {
      char tag = *p++;
      if (tag == isc_info_truncated) {
        more = true;
        break;
      }
      if (tag != isc_info_svc_line || end - p < 2) return; // unexpected answer: the service has nothing more
      unsigned len = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
      p += 2;
      if (len > static_cast<unsigned>(end - p)) len = static_cast<unsigned>(end - p);
      if (len == 0) return; // end of output
      if (onLine) onLine(std::string(p, len));
      p += len;
      more = true;
    }
    if (!more) return;
  }
}

// The threads of this process (their ids), empty where the system does not list them.
std::set<std::string> ProcessThreads() {
  std::set<std::string> threads;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
    threads.insert(it->path().filename().string());
  return threads;
}

// Waits, five seconds at most, until none of `threads` runs any more.
void WaitForThreadsToEnd(const std::set<std::string>& threads) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    bool running = false;
    for (const std::string& t : threads) running = running || std::filesystem::exists("/proc/self/task/" + t, ec);
    if (!running) return;
    usleep(10000);
  }
}

void RunServiceLines(const std::string& database, const TFbLogin& login, const std::string& action,
                     const FbAdmin::TLineFn& onLine) {
  FbAdmin::PrepareEnvironment();
  auto [host, path] = SplitServer(database);
  std::string service = host.empty() ? "service_mgr" : host + ":service_mgr";
  std::string spb;
  spb += static_cast<char>(isc_spb_version);
  spb += static_cast<char>(isc_spb_current_version);
  PutShort(spb, isc_spb_user_name, login.user, "user");
  PutShort(spb, isc_spb_password, login.password, "password");

  ISC_STATUS_ARRAY status{};
  isc_svc_handle svc = 0;
  if (isc_service_attach(status, static_cast<unsigned short>(service.size()), service.c_str(), &svc,
                         static_cast<unsigned short>(spb.size()), spb.data()))
    ThrowStatus(status, "services manager");
  // The embedded engine runs the service on a thread of this process, which goes on closing the database
  // and its files after the last line and after the service says it has stopped. A process that ended
  // meanwhile unloaded the engine under that thread and crashed in it, so the thread is waited for.
  const std::set<std::string> before = ProcessThreads();
  struct Detach {
    isc_svc_handle& h;
    std::set<std::string> serviceThreads;
    ~Detach() {
      ISC_STATUS_ARRAY s{};
      if (h) isc_service_detach(s, &h);
      WaitForThreadsToEnd(serviceThreads);
    }
  } detach{svc, {}};

  if (isc_service_start(status, &svc, nullptr, static_cast<unsigned short>(action.size()), action.data()))
    ThrowStatus(status, "services manager");
  for (const std::string& t : ProcessThreads())
    if (!before.count(t)) detach.serviceThreads.insert(t);
  ReadServiceLines(svc, onLine);
}

} // namespace

namespace {

#ifdef QORV_FIREBIRD_ROOT
namespace fs = std::filesystem;

// `to` given `text`, written through a file of this process and a rename, so that a process starting at the
// same moment reads the old text or the new, never half of it.
bool EnsureText(const fs::path& to, const std::string& text) {
  {
    std::ifstream in(to, std::ios::binary);
    std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && current == text) return true;
  }
  const fs::path tmp = to.string() + "." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, to, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// `link` a symbolic link to `target` (replaced when it points elsewhere).
bool EnsureLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  if (fs::read_symlink(link, ec) == target) return true;
  const fs::path tmp = link.string() + "." + std::to_string(getpid());
  fs::remove(tmp, ec);
  fs::create_symlink(target, tmp, ec);
  if (!ec) fs::rename(tmp, link, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// `to` a copy of `from`, renewed when `from` changes.
bool EnsureCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_regular_file(to, ec) && fs::file_size(to, ec) == fs::file_size(from, ec) &&
      fs::last_write_time(to, ec) >= fs::last_write_time(from, ec) && !ec)
    return true;
  const fs::path tmp = to.string() + "." + std::to_string(getpid());
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// The embedded engine opens a database for one process only unless it runs in the SuperClassic mode, where
// every process takes the database's locks in the shared lock folder. That mode is read from firebird.conf in
// the engine's root folder alone (a connection cannot ask for it), so the process gets a root of its own
// beside the locks: a firebird.conf that sets the mode and then includes the installed one for every other
// setting (the first value of a setting wins), and links to the rest of the installed root. The character
// set modules are the exception: the engine finds them through the root but refuses a module whose real
// path differs from the one it asked for, so they are copied. Nothing is changed when this cannot be done:
// the engine then works as installed, one process at a time.
void ShareEmbeddedEngine(const std::string& lockFolder) {
  std::error_code ec;
  const fs::path root = QORV_FIREBIRD_ROOT;
  if (!fs::is_directory(root, ec)) return;
  const fs::path own = fs::path(lockFolder) / "qorv-root";
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat st{};
  // The engine loads code from there: only a folder of ours that nobody else may change will do.
  if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022) != 0)
    return;

  bool ok = true;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "firebird.conf") continue;
    if (name != "intl") {
      ok = EnsureLink(e.path(), own / name) && ok;
      continue;
    }
    fs::create_directory(own / name, ec);
    for (const fs::directory_entry& m : fs::directory_iterator(e.path(), ec)) {
      const bool module = m.path().extension() == ".so";
      ok = (module ? EnsureCopy(m.path(), own / name / m.path().filename())
                   : EnsureLink(m.path(), own / name / m.path().filename())) &&
           ok;
    }
  }
  if (ec || !ok) return;

  std::string conf = "# Written by QORV: several processes share an embedded database.\nServerMode = SuperClassic\n";
  if (fs::exists(root / "firebird.conf", ec)) conf += "include " + (root / "firebird.conf").string() + "\n";
  if (!EnsureText(own / "firebird.conf", conf)) return;
  // Module paths must hold no link, so the root is given as its real path.
  const fs::path real = fs::canonical(own, ec);
  if (!ec) setenv("FIREBIRD", real.c_str(), 1);
}
#else
void ShareEmbeddedEngine(const std::string&) {}
#endif

} // namespace

void FbAdmin::PrepareEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* lock = std::getenv("FIREBIRD_LOCK");
    if (!lock || !*lock) {
      const char* tmp = std::getenv("TMPDIR");
      std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorv-firebird-" + std::to_string(getuid());
      if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return; // the engine's default folder stays
      struct stat st{};
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
      setenv("FIREBIRD_LOCK", dir.c_str(), 0);
      lock = std::getenv("FIREBIRD_LOCK");
    }
    // A root chosen by the user (FIREBIRD) is theirs, with its own server mode.
    const char* fbRoot = std::getenv("FIREBIRD");
    if (!fbRoot || !*fbRoot) {
      try {
        ShareEmbeddedEngine(lock);
      } catch (const std::exception&) {
        // a folder that cannot be read midway: the engine works as installed
      }
    }
  });
}

bool FbAdmin::IsServerPath(const std::string& database) {
  // "host:/path" or "host/port:/path" (as Firebird reads them); anything else is a local file.
  static const std::regex server(R"(^[A-Za-z0-9_.\-\[\]]+(/[A-Za-z0-9_]+)?:.+)");
  if (database.empty() || database.front() == '/' || database.front() == '.') return false;
  return std::regex_match(database, server);
}

namespace {

// The parameters that open a database as the login's user.
std::string LoginDpb(const TFbLogin& login) {
  std::string dpb;
  dpb += static_cast<char>(isc_dpb_version1);
  PutShort(dpb, isc_dpb_user_name, login.user, "user");
  PutShort(dpb, isc_dpb_password, login.password, "password");
  return dpb;
}

// Attaches to the database; false (with the status filled) when it could not.
bool Attach(const std::string& database, const std::string& dpb, ISC_STATUS_ARRAY status, isc_db_handle& db) {
  return !isc_attach_database(status, static_cast<short>(database.size()), database.c_str(), &db,
                              static_cast<short>(dpb.size()), dpb.data());
}

} // namespace

void FbAdmin::CreateDatabase(const std::string& database, const TFbLogin& login) {
  PrepareEnvironment();
  CheckLength(database, kMaxParam, "database");
  std::string dpb = LoginDpb(login);
  PutShort(dpb, isc_dpb_set_db_charset, "UTF8", "charset");
  PutShort(dpb, isc_dpb_lc_ctype, "UTF8", "charset");
  PutDpbInt(dpb, isc_dpb_page_size, kPageSize);
  PutDpbInt(dpb, isc_dpb_sql_dialect, 3);
  PutDpbInt(dpb, isc_dpb_set_db_sql_dialect, 3);

  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  if (isc_create_database(status, static_cast<unsigned short>(database.size()), database.c_str(), &db,
                          static_cast<short>(dpb.size()), dpb.data(), 0))
    ThrowStatus(status, "create database " + database);
  if (isc_detach_database(status, &db)) ThrowStatus(status, "create database " + database);
}

void FbAdmin::Backup(const std::string& database, const std::string& backupFile, const TFbLogin& login,
                     const TLineFn& onLine) {
  std::string spb;
  spb += static_cast<char>(isc_action_svc_backup);
  PutLong(spb, isc_spb_dbname, SplitServer(database).second, "database");
  PutLong(spb, isc_spb_bkp_file, backupFile, "backup file");
  RunService(database, login, spb, onLine);
}

bool FbAdmin::DatabaseMissing(const std::string& database, const TFbLogin& login) {
  PrepareEnvironment();
  CheckLength(database, kMaxParam, "database");
  std::string dpb = LoginDpb(login);
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  if (Attach(database, dpb, status, db)) {
    isc_detach_database(status, &db);
    return false;
  }
  if (status[1] != isc_io_error) return false;
  // The operating system's reason follows the I/O error: only "no such file" means missing. The engine
  // gives it as an errno; a server sends it on as text.
  for (const ISC_STATUS* p = status; *p != isc_arg_end && p < status + ISC_STATUS_LENGTH - 1;) {
    if (p[0] == isc_arg_unix && p[1] == ENOENT) return true;
    p += p[0] == isc_arg_cstring ? 3 : 2;
  }
  const ISC_STATUS* vector = status;
  char buf[1024];
  while (fb_interpret(buf, sizeof buf, &vector) > 0)
    if (std::strstr(buf, std::strerror(ENOENT)) || std::strstr(buf, "No such file or directory")) return true;
  return false;
}

void FbAdmin::DropDatabase(const std::string& database, const TFbLogin& login) {
  PrepareEnvironment();
  CheckLength(database, kMaxParam, "database");
  std::string dpb = LoginDpb(login);
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  if (!Attach(database, dpb, status, db)) ThrowStatus(status, "drop database " + database);
  if (isc_drop_database(status, &db)) {
    ISC_STATUS_ARRAY ignored{};
    isc_detach_database(ignored, &db);
    ThrowStatus(status, "drop database " + database);
  }
}

namespace {

void RestoreOnce(const std::string& backupFile, const std::string& database, const TFbLogin& login, bool replace,
                 const FbAdmin::TLineFn& onLine) {
  std::string spb;
  spb += static_cast<char>(isc_action_svc_restore);
  PutLong(spb, isc_spb_bkp_file, backupFile, "backup file");
  PutLong(spb, isc_spb_dbname, SplitServer(database).second, "database");
  PutInt(spb, isc_spb_options, replace ? (isc_spb_res_replace | isc_spb_res_create) : isc_spb_res_create);
  spb += static_cast<char>(isc_spb_res_access_mode);
  spb += static_cast<char>(isc_spb_res_am_readwrite);
  RunService(database, login, spb, onLine);
}

} // namespace

void FbAdmin::Restore(const std::string& backupFile, const std::string& database, const TFbLogin& login,
                      bool replace, const TLineFn& onLine) {
  if (replace) {
    // A replace drops the database before it has read the backup to its end, so a cut or damaged file would
    // leave a half-restored database behind. The file is first restored whole into a scratch database
    // beside the real one (on the same server); only then is the real one replaced.
    const std::string scratch = database + ".restoring";
    std::string failure;
    bool complete = false;
    std::string last;
    try {
      RestoreOnce(backupFile, scratch, login, true, [&](const std::string& line) {
        // gbak's last word of a whole restore; a file that ends early gets no error status, only an end
        // without it (its "Backup incomplete" may not even reach the service's output).
        if (line.find("finishing, closing, and going home") != std::string::npos) complete = true;
        if (!line.empty()) last = line;
      });
    } catch (const TLocalException& e) {
      failure = e.Message();
    }
    if (failure.empty() && !complete)
      failure = "the restore ended before the end of the data" + (last.empty() ? std::string() : " after \"" + last + "\"");
    try {
      DropDatabase(scratch, login);
    } catch (const TLocalException&) {
      // nothing was created (the file was refused at once), or the drop failed: a local file goes anyway
      if (!IsServerPath(scratch)) std::remove(scratch.c_str());
    }
    if (!failure.empty())
      throw TLocalException(TExceptionMess(
          "FirebirdError", "The backup file is damaged or incomplete; the database was left unchanged (" + failure + ")",
          "-902"));
  }
  RestoreOnce(backupFile, database, login, replace, onLine);
}

} // namespace qorv
