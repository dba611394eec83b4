// qorv-cli: the QORV core without windows.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/DataFolder.h"

namespace {
void Usage() {
  std::puts(
      "qorv-cli - QORV command-line tool for VUX electricity meters (DLMS/COSEM over HDLC)\n"
      "\n"
      "usage: qorv-cli [--data-dir DIR] COMMAND [options]\n"
      "\n"
      "options:\n"
      "  --data-dir DIR   folder for the database, logs and caches (default: QORV_DATA_DIR or the\n"
      "                   platform's application data folder)\n"
      "  --help           this text\n"
      "\n"
      "commands:\n"
      "  data-dir         print the data folder in use\n");
}
} // namespace

int main(int argc, char** argv) {
  std::string command;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--data-dir" && i + 1 < argc) {
      qorv::SetDataFolder(argv[++i]);
    } else if (command.empty()) {
      command = a;
    } else {
      std::fprintf(stderr, "qorv-cli: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (command.empty()) {
    Usage();
    return 2;
  }
  if (command == "data-dir") {
    std::puts(qorv::DataFolder().c_str());
    return 0;
  }
  std::fprintf(stderr, "qorv-cli: unknown command '%s' (see --help)\n", command.c_str());
  return 2;
}
