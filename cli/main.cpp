// qorv-cli: the QORV core without windows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "base/DataFolder.h"

namespace qorv::cli {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
} // namespace qorv::cli

namespace {

void Usage() {
  std::puts(
      "qorv-cli - QORV command-line tool for VUX electricity meters (DLMS/COSEM over HDLC)\n"
      "\n"
      "usage: qorv-cli [--data-dir DIR] COMMAND [arguments]\n"
      "\n"
      "options:\n"
      "  --data-dir DIR   folder for the database, logs and caches (default: $QORV_DATA_DIR or the\n"
      "                   platform's application data folder)\n"
      "  --help           this text\n"
      "\n"
      "commands:");
  auto commands = qorv::cli::Registry();
  std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (const auto& c : commands) std::printf("  %s\n", c.synopsis.c_str());
}

QORV_CLI_COMMAND("data-dir", "data-dir         print the data folder in use",
                 [](const std::vector<std::string>&) {
                   std::puts(qorv::DataFolder().c_str());
                   return 0;
                 });

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--data-dir") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qorv-cli: --data-dir needs a folder\n");
        return 2;
      }
      qorv::SetDataFolder(argv[++i]);
      continue;
    }
    words.push_back(std::move(a));
  }
  if (words.empty()) {
    Usage();
    return 2;
  }
  for (const auto& c : qorv::cli::Registry()) {
    if (c.name == words.front()) {
      try {
        return c.run(std::vector<std::string>(words.begin() + 1, words.end()));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qorv-cli: %s\n", e.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "qorv-cli: unknown command '%s' (see --help)\n", words.front().c_str());
  return 2;
}
