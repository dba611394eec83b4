#pragma once
// Command registry of qorv-cli. Each cli/cmd_*.cpp registers its commands with a static QORV_CLI_COMMAND,
// so subsystems add commands without touching main().

#include <functional>
#include <string>
#include <vector>

namespace qorv::cli {

struct Command {
  std::string name;     // first word on the command line, e.g. "db"
  std::string synopsis; // one or more lines for --help
  // Receives the words after the command name; returns the process exit code.
  std::function<int(const std::vector<std::string>& args)> run;
  // Lays out text (a report): the program then runs as a GUI application on the offscreen platform, for fonts.
  bool gui = false;
};

std::vector<Command>& Registry();

struct Registrar {
  explicit Registrar(Command c) { Registry().push_back(std::move(c)); }
};

} // namespace qorv::cli

#define QORV_CLI_CONCAT2(a, b) a##b
#define QORV_CLI_CONCAT(a, b) QORV_CLI_CONCAT2(a, b)
#define QORV_CLI_COMMAND(...) \
  static ::qorv::cli::Registrar QORV_CLI_CONCAT(qorvCliCommand, __LINE__)(::qorv::cli::Command{__VA_ARGS__})
