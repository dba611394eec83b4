// A team on one database: two workstations (two qorv-cli processes, each with its own data folder and its own
// simulated meter) store readings at the same time in one database on a Firebird server, and every record
// lands once. The server is the test's own: a root folder with its own firebird.conf (loopback only, a free
// port) and its own security database whose SYSDBA has a random password; nothing of the system's Firebird
// configuration or server is used or changed. The password reaches qorv-cli through its settings file, never
// its command line.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SimProcess.h"
#include "storage/DbSettings.h"
#include "storage/SqlExec.h"

using qorv::test::CliRun;
using qorv::test::Slurp;
using qorv::test::TSimProcess;

namespace fs = std::filesystem;

extern char** environ;

namespace {

const char* const kServerBinary = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

std::string RandomPassword() {
  std::random_device rd;
  const char* digits = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string p;
  for (int i = 0; i < 20; ++i) p += digits[rd() % 56];
  return p;
}

// A process started from a shell command whose last word is exec'd, so the pid is the program's own.
pid_t Spawn(const std::string& cmd) {
  const std::string line = "exec " + cmd;
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test's Firebird server: started by Start, stopped (TERM, then KILL) by Stop or the destructor, so a
// failing test does not leave it running.
class TFirebirdServer {
public:
  ~TFirebirdServer() { Stop(); }

  // Empty when the server runs; else why not.
  std::string Start(const std::string& dir) {
    FDir = dir;
    const fs::path installed = QORV_FIREBIRD_ROOT_FOR_TESTS;
    const fs::path root = fs::path(dir) / "root";
    std::error_code ec;
    for (const char* sub : {"root/intl", "lock", "tmp", "db"}) fs::create_directories(fs::path(dir) / sub, ec);
    // The installed root, except its configuration; the character set module is copied (the engine
    // refuses one whose real path is not the one it asked for).
    for (const fs::directory_entry& e : fs::directory_iterator(installed, ec)) {
      const std::string name = e.path().filename().string();
      if (name == "firebird.conf" || name == "databases.conf" || name == "intl") continue;
      fs::create_symlink(e.path(), root / name, ec);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(installed / "intl", ec))
      fs::copy_file(e.path(), root / "intl" / e.path().filename(), ec);
    FPort = FreeLoopbackPort();
    FPassword = RandomPassword();
    std::ofstream(root / "firebird.conf") << "RemoteServicePort = " << FPort
                                           << "\nRemoteBindAddress = 127.0.0.1\nServerMode = Super\n"
                                           << "SecurityDatabase = " << dir << "/security3.fdb\nUdfAccess = None\n";
    std::ofstream(root / "databases.conf") << "";
    FEnv = "env FIREBIRD=" + Quoted(fs::canonical(root).string()) + " FIREBIRD_LOCK=" + Quoted(dir + "/lock") +
           " FIREBIRD_TMP=" + Quoted(dir + "/tmp") + " ";

    // The security database and its SYSDBA, made by isql in embedded mode; the statements go through a
    // file of this test's private folder, not the command line.
    const std::string sql = dir + "/security.sql";
    {
      std::ofstream f(sql);
      f << "create database '" << dir << "/security3.fdb';\n";
    }
    if (int rc = std::system((FEnv + kIsql + " -q <" + Quoted(sql) + " >" + Quoted(dir + "/isql.out") + " 2>&1").c_str()))
      return "creating the security database failed (" + std::to_string(rc) + "): " + Slurp(dir + "/isql.out");
    {
      std::ofstream f(sql);
      f << "create user SYSDBA password '" << FPassword << "' using plugin Srp;\ncommit;\n";
    }
    const int rc = std::system((FEnv + kIsql + " -q -user SYSDBA " + Quoted(dir + "/security3.fdb") + " <" +
                                Quoted(sql) + " >" + Quoted(dir + "/isql.out") + " 2>&1")
                                   .c_str());
    fs::remove(sql, ec);
    if (rc) return "creating SYSDBA failed: " + Slurp(dir + "/isql.out");

    FPid = Spawn(FEnv + kServerBinary + " >" + Quoted(dir + "/server.out") + " 2>&1");
    if (FPid <= 0) return "the server did not start";
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return "the server ended at once: " + Slurp(dir + "/server.out");
      }
      if (Accepts(FPort)) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the server does not listen on port " + std::to_string(FPort);
  }

  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
        FPid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

  // The database name a workstation gives: host/port:/path.
  std::string Database(const std::string& file) const {
    return "127.0.0.1/" + std::to_string(FPort) + ":" + FDir + "/db/" + file;
  }
  const std::string& Password() const { return FPassword; }

private:
  std::string FDir, FEnv, FPassword;
  int FPort = 0;
  pid_t FPid = -1;
};

class SharedServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(kServerBinary, X_OK) != 0)
      GTEST_SKIP() << "no Firebird server at " << kServerBinary << " (package firebird3.0-server)";
    ASSERT_TRUE(dir.isValid());
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    const std::string why = server.Start(Dir() + "/fb");
    ASSERT_TRUE(why.empty()) << why;
    // The workstations' settings: the server's database and the login, in the settings file (owner only).
    const QString conf = QString::fromStdString(Dir() + "/config/VUX/QORVd.conf");
    {
      QSettings s(conf, QSettings::IniFormat);
      s.setValue("Database/Path", QString::fromStdString(server.Database("qorv.fdb")));
      s.setValue("Database/User", "SYSDBA");
      s.setValue("Database/Password", QString::fromStdString(server.Password()));
    }
    chmod(conf.toLocal8Bit().constData(), 0600);
  }

  std::string Dir() const { return dir.path().toStdString(); }
  // qorv-cli of workstation `ws` (its own data folder), with the shared settings.
  std::string CliCommand(const std::string& ws, const std::string& args) const {
    return "env XDG_CONFIG_HOME=" + Quoted(Dir() + "/config") + " " + QORV_CLI_PATH + " --data-dir " +
           Quoted(Dir() + "/" + ws) + " " + args;
  }
  CliRun Cli(const std::string& ws, const std::string& args) const {
    fs::create_directories(Dir() + "/" + ws);
    return qorv::test::RunShell(CliCommand(ws, args), Dir() + "/" + ws);
  }
  qorv::TDbSettings Settings() const {
    qorv::TDbSettings s = qorv::TDbSettings::Defaults();
    s.path = QString::fromStdString(server.Database("qorv.fdb"));
    s.user = "SYSDBA";
    s.password = QString::fromStdString(server.Password());
    return s;
  }

  QTemporaryDir dir;
  TFirebirdServer server;
};

TEST_F(SharedServerTest, TwoWorkstationsStoringReadingsAtOnceLoseAndDoubleNothing) {
  // The first workstation creates the database through the server; the second finds it there.
  CliRun init = Cli("ws1", "db init");
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.out.find("created"), std::string::npos) << init.out;
  init = Cli("ws2", "db init");
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.out.find("up to date"), std::string::npos) << init.out;
  EXPECT_FALSE(fs::exists(Dir() + "/ws1/DB/Params3.fdb")) << "no embedded database beside the workstation";

  // Two meters with two serial numbers: the second serves the built-in profile with its number changed.
  TSimProcess sims[2];
  ASSERT_TRUE(sims[0].Start()) << sims[0].Error();
  CliRun dump = qorv::test::RunShell(TSimProcess::Executable() + " --dump-profile", Dir());
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string profile = dump.out;
  for (size_t at; (at = profile.find("3132333435363738")) != std::string::npos;)
    profile.replace(at, 16, "3837363534333231"); // "12345678" → "87654321", same length
  std::ofstream(Dir() + "/second.xml") << profile;
  ASSERT_TRUE(sims[1].Start({"--profile", Dir() + "/second.xml"})) << sims[1].Error();

  // Each workstation reads its meter's data three times and stores it each time, both at once.
  constexpr int kRounds = 3;
  std::vector<pid_t> pids;
  for (int w = 0; w < 2; ++w) {
    const std::string ws = "ws" + std::to_string(w + 1);
    const std::string one =
        CliCommand(ws, "--tcp 127.0.0.1:" + std::to_string(sims[w].Port()) +
                           " --timeout 2000 --client 1 --auth low --password ABC read-data " + Quoted(Dir() + "/" + ws) +
                           "/r.vxq --from 2024-01-01 --to 2024-01-02 --store");
    const std::string loop = "for i in 1 2 3; do " + one + " || exit 1; done";
    pids.push_back(Spawn("/bin/sh -c " + Quoted(loop) + " >" + Quoted(Dir() + "/" + ws + "/out") + " 2>" +
                         Quoted(Dir() + "/" + ws + "/err")));
  }
  std::map<std::string, int> storedPerRun;
  for (int w = 0; w < 2; ++w) {
    const std::string ws = "ws" + std::to_string(w + 1);
    EXPECT_EQ(Wait(pids[size_t(w)]), 0) << ws << ": " << Slurp(Dir() + "/" + ws + "/err");
    // What each run reported: "stored N record(s)".
    const std::string err = Slurp(Dir() + "/" + ws + "/err");
    int runs = 0, rows = 0;
    for (size_t at = 0; (at = err.find("stored ", at)) != std::string::npos; at += 7) {
      ++runs;
      rows += std::atoi(err.c_str() + at + 7);
    }
    EXPECT_EQ(runs, kRounds) << err;
    storedPerRun[ws] = rows;
  }

  // Every record is there once: per meter as many as its workstation reported, each with its own id.
  qorv::TFbConnection db(Settings());
  const qorv::TSqlRows devices =
      db.Query(QStringLiteral("select SERIAL_NUM, count(*) from D_DEVICE group by SERIAL_NUM order by SERIAL_NUM"));
  ASSERT_EQ(devices.rows.size(), 2u);
  EXPECT_EQ(devices.rows[0][0].toString(), "12345678");
  EXPECT_EQ(devices.rows[1][0].toString(), "87654321");
  EXPECT_EQ(devices.rows[0][1].toInt(), 1);
  EXPECT_EQ(devices.rows[1][1].toInt(), 1);

  const qorv::TSqlRows data = db.Query(QStringLiteral(
      "select d.SERIAL_NUM, count(*), count(distinct r.ID), min(r.DATA_TYPE), "
      "max(r.DATA_TYPE) from D_DATA r join D_DEVICE d on d.ID = r.DEVICE_ID group by d.SERIAL_NUM order by 1"));
  ASSERT_EQ(data.rows.size(), 2u);
  const std::pair<const char*, const char*> meters[] = {{"12345678", "ws1"}, {"87654321", "ws2"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(meters[i].first);
    const auto& row = data.rows[i];
    EXPECT_EQ(row[0].toString(), meters[i].first);
    EXPECT_GE(storedPerRun[meters[i].second], kRounds) << "each run stored at least one record";
    EXPECT_EQ(row[1].toInt(), storedPerRun[meters[i].second]) << "as many as were reported stored";
    EXPECT_EQ(row[2].toInt(), row[1].toInt()) << "no id twice";
    EXPECT_EQ(row[3].toInt(), 100) << "readings";
    EXPECT_EQ(row[4].toInt(), 100) << "readings";
  }
  // And a workstation lists them all.
  CliRun listed = Cli("ws2", "stored");
  ASSERT_EQ(listed.status, 0) << listed.err;
  size_t readings = 0;
  for (size_t at = 0; (at = listed.out.find(" reading ", at)) != std::string::npos; ++at) ++readings;
  EXPECT_EQ(int(readings), storedPerRun["ws1"] + storedPerRun["ws2"]) << listed.out;
}

TEST_F(SharedServerTest, AWrongPasswordOrAMissingDatabaseIsRefusedAndNothingIsCreated) {
  // Only db init creates a database on a server; any other command names the server's refusal.
  CliRun r = Cli("ws1", "stored");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(fs::exists(Dir() + "/fb/db/qorv.fdb"));
  {
    QSettings s(QString::fromStdString(Dir() + "/config/VUX/QORVd.conf"), QSettings::IniFormat);
    s.setValue("Database/Password", "wrong");
  }
  r = Cli("ws1", "db init");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(server.Password()), std::string::npos) << "no password is shown";
  EXPECT_FALSE(fs::exists(Dir() + "/fb/db/qorv.fdb"));
}

} // namespace
