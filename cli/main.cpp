// qorv-cli: the QORV core without windows.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Connection.h"
#include "base/Bytes.h"
#include "base/DataFolder.h"
#include "description/Localization.h"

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
      "usage: qorv-cli [--data-dir DIR] [connection options] COMMAND [arguments]\n"
      "\n"
      "options:\n"
      "  --data-dir DIR                      folder for the database, logs and caches (default: $QORV_DATA_DIR\n"
      "                                      or the platform's application data folder)\n"
      "  --lang en|ru|ua|uk|pl               language of messages (default en; uk is ua)\n"
      "  --help                              this text\n"
      "\n"
      "connection options (meter commands):\n"
      "  --tcp HOST:PORT | --serial DEVICE   how to reach the meter\n"
      "  --baud N                            working speed (default 9600)\n"
      "  --mode-e                            IEC 62056-21 opening first (server address 144)\n"
      "  --client N                          client address (default 16)\n"
      "  --server N                          server address (default 1)\n"
      "  --auth none|low|hls5                security (default none)\n"
      "  --password TEXT                     low-level password (sent zero-padded to 16 bytes, as VUX meters\n"
      "                                      expect)\n"
      "  --password-exact                    send the low-level password as typed (meters of other makers)\n"
      "  --cipher-key HEX --auth-key HEX     HLS5 keys, or --cipher-key-file F --auth-key-file F (hexadecimal\n"
      "                                      key files; with --kek HEX they hold RFC 3394 wrapped keys)\n"
      "  --system-title HEX                  client system title (8 bytes)\n"
      "  --invocation-counter N              first invocation counter of the client (HLS5)\n"
      "  --timeout MS                        port timeout (default 2000)\n"
      "  --trace FILE                        write the exchange trace there (\"-\" for standard error)\n"
      "  --trace-decode                      with --trace: ciphered messages are also traced deciphered\n"
      "                                      (keys and secret values stay masked)\n"
      "  --json                              machine-readable output\n"
      "  --strict-address                    discard answers from any other server address (by default they\n"
      "                                      are taken and noted in the exchange trace)\n"
      "\n"
      "exit status: 0 success, 1 the meter or the link failed (message on standard error), 2 usage error\n"
      "\n"
      "commands:");
  auto commands = qorv::cli::Registry();
  std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (const auto& c : commands) std::printf("  %s\n", c.synopsis.c_str());
}

QORV_CLI_COMMAND("data-dir", "data-dir         print the data folder in use",
                 [](const std::vector<std::string>&) {
                   if (qorv::cli::JsonErrors())
                     std::printf("%s\n", qorv::cli::JsonText(QJsonDocument(QJsonObject{
                                             {"dataDir", QString::fromStdString(qorv::DataFolder())}})).c_str());
                   else
                     std::puts(qorv::DataFolder().c_str());
                   return 0;
                 });

// Whether the command line names a command that lays out text. A word equal to such a command's name
// elsewhere on the line only costs an unused offscreen platform.
bool WantsGui(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const auto& c : qorv::cli::Registry())
      if (c.gui && c.name == argv[i]) return true;
  return false;
}

} // namespace

int main(int argc, char** argv) {
  // The application object names the data folder and lets the session's timers exist. Text layout needs a
  // GUI application; it never shows a window, so the offscreen platform serves unless one was chosen.
  std::unique_ptr<QCoreApplication> app;
  if (WantsGui(argc, argv)) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setOrganizationName("VUX");
  QCoreApplication::setApplicationName("QORV");
  qorv::SetCurrentLanguage(QStringLiteral("en"));
  std::vector<std::string> words;
  bool commandSeen = false;
  // Errors are JSON whenever the output is: --json before or after the command.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") qorv::cli::SetJsonErrors(true);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Connection options stand before the command; they are kept for the meter commands.
    if (!commandSeen && qorv::cli::IsConnectionOption(a)) {
      qorv::cli::LeadingOptions().push_back(a);
      if (qorv::cli::OptionTakesValue(a) && i + 1 < argc) qorv::cli::LeadingOptions().push_back(argv[++i]);
      continue;
    }
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--lang" && !commandSeen) {
      if (i + 1 >= argc || qorv::LanguageIndex(QString::fromUtf8(argv[i + 1])) < 0)
        return qorv::cli::Fail(2, "--lang is en, ru, ua (or uk) or pl", false);
      qorv::SetCurrentLanguage(QString::fromUtf8(argv[++i]));
      continue;
    }
    if (a == "--data-dir") {
      if (i + 1 >= argc) return qorv::cli::Fail(2, "--data-dir needs a folder", false);
      qorv::SetDataFolder(argv[++i]);
      continue;
    }
    commandSeen = true;
    words.push_back(std::move(a));
  }
  if (words.empty()) {
    Usage();
    return 2;
  }
  for (const auto& c : qorv::cli::Registry()) {
    if (c.name == words.front()) {
      return qorv::cli::RunLocalCommand([&] { return c.run(std::vector<std::string>(words.begin() + 1, words.end())); });
    }
  }
  return qorv::cli::Fail(2, "unknown command '" + words.front() + "' (see --help)");
}
