#pragma once
// The one folder under which the program keeps its files ("DB/Params3.fdb", "Log/", "DConf.cache", ...).
// Default: the platform's application data folder; the environment variable QORV_DATA_DIR or the
// command-line option --data-dir DIR (applied through SetDataFolder) override it.

#include <string>

namespace qorv {

std::string DataFolder();
void SetDataFolder(const std::string& dir);
// DataFolder() + "/" + relative.
std::string DataPath(const std::string& relative);
// Creates a folder and its parents with mode 0700; throws the OS error on failure.
void EnsureFolder(const std::string& dir);

} // namespace qorv
