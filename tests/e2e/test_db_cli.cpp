// qorv-cli and its database when a command is cut short or several run at once on one data folder: a creation
// killed half-way leaves nothing that passes for the database and the next command makes it whole; four
// configurations read and stored at once all land, once each, on a new data folder and on a database in use.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SimProcess.h"
#include "storage/DmParam.h"

using qorv::test::CliRun;
using qorv::test::Slurp;
using qorv::test::TSimProcess;

extern char** environ;

namespace {

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// The engine's lock folder of this test program. Every qorv-cli it starts inherits it, so they and this
// program open their databases together.
void UseOwnLockFolder() {
  static QTemporaryDir dir;
  static const bool set = setenv("FIREBIRD_LOCK", dir.path().toLocal8Bit().constData(), 1) == 0;
  ASSERT_TRUE(set);
}

// Starts a shell command whose process is the command itself (exec), so a signal reaches qorv-cli. It gets
// this program's environment without the engine root this program's own database use chose: qorv-cli is
// to set up its engine itself.
pid_t Spawn(const std::string& cmd) {
  const std::string line = "exec " + cmd;
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("FIREBIRD=", 0) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), env.data()) != 0) return -1;
  return pid;
}

// Exit status, or -1 when a signal ended it.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CliRun Cli(const std::string& data, const std::string& args) {
  const std::string cmd = std::string(QORV_CLI_PATH) + " --data-dir " + data + " " + args + " >" + data + "/out 2>" +
                          data + "/err";
  CliRun r;
  r.status = Wait(Spawn(cmd));
  r.out = Slurp(data + "/out");
  r.err = Slurp(data + "/err");
  return r;
}

std::string DbCheckLine(const std::string& data) {
  const std::string db = data + "/DB/Params3.fdb";
  return Cli(data, "db check " + db).out;
}

} // namespace

TEST(DbCli, ACreationCutShortLeavesNothingThatPassesForTheDatabase) {
  UseOwnLockFolder();
  QTemporaryDir dir;
  struct Case {
    const char* command; // both create the database on first use
    int signal;
  };
  const Case cases[] = {{"db init", SIGINT}, {"db init", SIGKILL}, {"stored", SIGTERM}, {"stored", SIGKILL}};
  int cut = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.command) + " / signal " + std::to_string(c.signal));
    const std::string data = dir.path().toStdString() + "/case" + std::to_string(i);
    const std::string db = data + "/DB/Params3.fdb";
    ASSERT_EQ(system(("mkdir -p " + data).c_str()), 0);

    // Cut it short while the database is being built.
    const pid_t pid = Spawn(std::string(QORV_CLI_PATH) + " --data-dir " + data + " " + c.command + " >" + data +
                            "/first.out 2>" + data + "/first.err");
    ASSERT_GT(pid, 0);
    bool building = false;
    int status = 0;
    bool ended = false;
    while (!(building = Exists(db + ".creating"))) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (building) {
      kill(pid, c.signal);
      Wait(pid);
      ++cut;
    } else {
      ASSERT_TRUE(ended);
    }

    // Whatever is left: no database, or a whole one; never a file without the schema.
    const std::string left = DbCheckLine(data);
    EXPECT_TRUE(left == db + ": not a QORV database (no such file)\n" ||
                left == db + ": QORV database, schema version 3.002\n")
        << left;

    // The next command makes it whole.
    CliRun again = Cli(data, c.command);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(std::string(c.command) == "db init" ? "schema version: 3.002" : "nothing stored"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(DbCheckLine(data), db + ": QORV database, schema version 3.002\n");
    EXPECT_FALSE(Exists(db + ".creating")) << "the half-made file is gone";
  }
  EXPECT_GT(cut, 0) << "no creation lasted long enough to be cut short";
}

// Four simulated meters (a simulator serves one client at a time), one data folder.
class DbCliStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseOwnLockFolder();
    for (auto& s : sims) ASSERT_TRUE(s.Start()) << s.Error();
  }

  // Reads the configuration of every meter into F<i>.vux and stores it, all at once; returns the record ids
  // the commands report.
  std::vector<long long> StoreFourAtOnce() {
    std::vector<pid_t> pids;
    for (size_t i = 0; i < std::size(sims); ++i) {
      const std::string n = std::to_string(i);
      pids.push_back(Spawn(std::string(QORV_CLI_PATH) + " --data-dir " + Data() + " --tcp 127.0.0.1:" +
                           std::to_string(sims[i].Port()) +
                           " --timeout 1000 --client 1 --auth low --password ABC read-config " + Data() + "/F" + n +
                           ".vux --store >" + Data() + "/out" + n + " 2>" + Data() + "/err" + n));
    }
    std::vector<long long> ids;
    for (size_t i = 0; i < pids.size(); ++i) {
      const std::string n = std::to_string(i);
      const int status = Wait(pids[i]);
      const std::string err = Slurp(Data() + "/err" + n);
      EXPECT_EQ(status, 0) << "F" << n << ": " << err;
      EXPECT_TRUE(Exists(Data() + "/F" + n + ".vux")) << "F" << n;
      const size_t at = err.find("stored as record ");
      EXPECT_NE(at, std::string::npos) << err;
      if (at != std::string::npos) ids.push_back(std::atoll(err.c_str() + at + 17));
    }
    return ids;
  }

  // The records `stored` lists: id → kind, with every id counted.
  std::map<long long, std::pair<std::string, int>> Listed() {
    CliRun r = Cli(Data(), "stored");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<long long, std::pair<std::string, int>> out;
    std::istringstream lines(r.out);
    long long id = 0;
    std::string kind, rest;
    while (lines >> id >> kind && std::getline(lines, rest)) {
      out[id].first = kind;
      ++out[id].second;
    }
    return out;
  }

  int DevicesOfTheMeter() {
    qorv::TDbSettings s = qorv::TDbSettings::Defaults();
    s.path = QString::fromStdString(Data() + "/DB/Params3.fdb");
    qorv::TFbConnection db(s);
    return db.Query(QStringLiteral("select count(*) from D_DEVICE where SERIAL_NUM='12345678'")).rows.at(0).at(0).toInt();
  }

  void ExpectEveryRecordOnce(const std::vector<long long>& ids) {
    ASSERT_EQ(ids.size(), 4u);
    const auto listed = Listed();
    EXPECT_EQ(listed.size(), 4u);
    for (long long id : ids) {
      auto it = listed.find(id);
      ASSERT_NE(it, listed.end()) << "record " << id << " is not listed";
      EXPECT_EQ(it->second, std::make_pair(std::string("configuration"), 1)) << "record " << id;
    }
    EXPECT_EQ(DevicesOfTheMeter(), 1) << "the meter is registered once";
  }

  std::string Data() const { return dir.path().toStdString(); }
  QTemporaryDir dir;
  TSimProcess sims[4];
};

TEST_F(DbCliStoreTest, FourStoresAtOnceOnANewDataFolderAllLandOnce) {
  ExpectEveryRecordOnce(StoreFourAtOnce());
}

TEST_F(DbCliStoreTest, FourStoresAtOnceOnADatabaseInUseAllLandOnce) {
  ASSERT_EQ(Cli(Data(), "db init").status, 0);
  // This program keeps the database open the whole time, as the desktop program would.
  qorv::TDbSettings s = qorv::TDbSettings::Defaults();
  s.path = QString::fromStdString(Data() + "/DB/Params3.fdb");
  qorv::TdmParam held(s);
  const std::vector<long long> ids = StoreFourAtOnce();
  EXPECT_EQ(held.Db().Query(QStringLiteral("select count(*) from D_DATA")).rows.at(0).at(0).toInt(), 4);
  ExpectEveryRecordOnce(ids);
}

// A read whose store fails leaves no file either: the file only ever comes with its record.
TEST_F(DbCliStoreTest, AStoreThatFailsLeavesNoFile) {
  ASSERT_EQ(system(("mkdir -p " + Data() + "/DB && echo 'not a database' >" + Data() + "/DB/Params3.fdb").c_str()), 0);
  const std::string connect = "--tcp 127.0.0.1:" + std::to_string(sims[0].Port()) +
                              " --timeout 1000 --client 1 --auth low --password ABC ";
  const std::pair<const char*, const char*> cases[] = {{"read-config", "F.vux"},
                                                       {"read-data", "F.vxq --from 2024-01-01 --to 2024-01-02"}};
  for (const auto& [command, file] : cases) {
    SCOPED_TRACE(command);
    CliRun r = Cli(Data(), connect + command + " " + Data() + "/" + file + " --store");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(Data() + "/DB/Params3.fdb"), std::string::npos) << "the database is named: " << r.err;
    EXPECT_FALSE(Exists(Data() + "/" + std::string(file).substr(0, 5))) << r.err;
  }
}

// The whole database saved, emptied and put back from the command line: nothing changes without --yes, a
// cut backup is refused with the database left as it was, and the restore brings every record back.
TEST_F(DbCliStoreTest, BackupClearAndRestoreTheWholeDatabase) {
  const std::vector<long long> ids = StoreFourAtOnce();
  ASSERT_EQ(ids.size(), 4u);
  const std::string backup = Data() + "/saved.fbk";
  CliRun r = Cli(Data(), "db backup " + backup);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("backup written to " + backup), std::string::npos) << r.out;
  r = Cli(Data(), "db backup " + backup);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists; nothing was written"), std::string::npos) << r.err;

  // Without --yes neither clear nor restore touches anything.
  for (const std::string& command : {std::string("db clear"), "db restore " + backup}) {
    r = Cli(Data(), command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("nothing was changed (--yes"), std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(Listed().size(), 4u) << command;
  }

  r = Cli(Data(), "db clear --yes");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("database is cleaned"), std::string::npos) << r.out;
  EXPECT_TRUE(Listed().empty());

  // A backup cut short is refused; the (cleared) database stays as it was.
  const std::string cut = Data() + "/cut.fbk";
  {
    const std::string whole = Slurp(backup);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  r = Cli(Data(), "db restore " + cut + " --yes");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("restore failed"), std::string::npos) << r.err;
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Cli(Data(), "db check").status, 0) << "the database is still ours";

  r = Cli(Data(), "db restore " + backup + " --yes");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectEveryRecordOnce(ids);
}

// Backups while another program uses the engine (the shared lock folder): each one ends well with its file.
// The engine's service thread used to outlive the backup's last line, and a program that ended under it
// crashed after it had said the backup was written.
TEST(DbCli, BackupsWhileAnotherProgramUsesTheEngineAllEndWell) {
  UseOwnLockFolder();
  QTemporaryDir dir;
  const std::string mine = dir.path().toStdString() + "/mine";
  const std::string other = dir.path().toStdString() + "/other";
  for (const std::string& data : {mine, other}) {
    ASSERT_EQ(system(("mkdir -p " + data).c_str()), 0);
    ASSERT_EQ(Cli(data, "db init").status, 0);
  }
  const pid_t busy = Spawn("/bin/sh -c 'while :; do " + std::string(QORV_CLI_PATH) + " --data-dir " + other +
                           " db check >/dev/null 2>&1; done'");
  ASSERT_GT(busy, 0);
  for (int i = 0; i < 20; ++i) {
    const std::string file = mine + "/b" + std::to_string(i) + ".fbk";
    const CliRun r = Cli(mine, "db backup " + file);
    EXPECT_EQ(r.status, 0) << "backup " << i << ": " << r.err;
    EXPECT_NE(r.out.find("backup written to " + file), std::string::npos) << r.out;
    EXPECT_TRUE(Exists(file));
  }
  kill(busy, SIGKILL);
  Wait(busy);
}
