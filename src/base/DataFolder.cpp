#include "base/DataFolder.h"

#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "base/Errors.h"

namespace qorv {

namespace {
std::mutex gLock;
std::string gFolder;
} // namespace

std::string DataFolder() {
  std::lock_guard lock(gLock);
  if (!gFolder.empty()) return gFolder;
  if (const char* env = std::getenv("QORV_DATA_DIR"); env && *env) return env;
  std::string dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
  if (dir.empty()) dir = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString() + "/.qorv";
  return dir;
}

void SetDataFolder(const std::string& dir) {
  std::lock_guard lock(gLock);
  gFolder = dir;
}

std::string DataPath(const std::string& relative) { return DataFolder() + "/" + relative; }

void EnsureFolder(const std::string& dir) {
  if (dir.empty()) return;
  std::string path;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t slash = dir.find('/', i);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      throw TLocalException::OSError(errno, path);
    i = slash + 1;
  }
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) throw TLocalException::OSError(errno, dir);
  if (!S_ISDIR(st.st_mode)) throw TLocalException::OSError(ENOTDIR, dir);
}

} // namespace qorv
