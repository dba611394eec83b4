// qorv-meter-sim: a simulated VUX meter (DLMS/COSEM over HDLC) for tests, benchmarks and demos.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "SimServer.h"

using namespace qorv::sim;

namespace {

const char* kUsage =
    "Usage: qorv-meter-sim [options]\n"
    "A simulated VUX electricity meter: a DLMS/COSEM server over HDLC with the IEC 62056-21 opening,\n"
    "low-level and HLS-GMAC security, block transfer, selective access and fault injection.\n"
    "\n"
    "Transports (without any, TCP on port 4059):\n"
    "  --tcp PORT          listen for one meter connection on PORT (0: any free port)\n"
    "  --listen HOST       address to listen on (default 127.0.0.1, loopback)\n"
    "  --pty               open a pseudo-terminal and serve its slave (the path is printed)\n"
    "Control:\n"
    "  --control PORT      control commands as lines on a second TCP port (0: any free port)\n"
    "  --control-stdin     control commands on standard input (answers on standard output);\n"
    "                      the simulator stops when standard input closes\n"
    "Meter:\n"
    "  --profile FILE      meter profile XML (default: the built-in VUX meter profile)\n"
    "  --dump-profile      print the built-in profile and exit\n"
    "  --time T            start the meter's clock at T (YYYY-MM-DDTHH:MM:SS, UTC)\n"
    "  --time-speed X      run the meter's clock X times as fast\n"
    "  --block-size N      raw bytes per GET block (default: as many as fit a frame)\n"
    "Line:\n"
    "  --no-multiple-references  do not grant several attributes per GET or SET (as older meters)\n"
    "  --pace              pace every byte to the line speed (10 bits per byte; the opening at 300 baud)\n"
    "  --baud N            working speed for pacing when the line gives none (default 9600)\n"
    "Faults and trace:\n"
    "  --fault SWITCH      switch a fault, e.g. --fault \"no-answer once\" (repeatable; list below)\n"
    "  --trace FILE        write every frame and deciphered APDU with time stamps to FILE\n"
    "  --help              this text\n"
    "\n"
    "On start it prints \"tcp HOST PORT\", \"pty PATH\", \"control HOST PORT\" as they apply, then \"ready\".\n"
    "\n";

bool ToInt(const char* s, int lo, int hi, int& v) {
  char* end = nullptr;
  long n = std::strtol(s, &end, 10);
  if (!*s || *end || n < lo || n > hi) return false;
  v = int(n);
  return true;
}

TSimServer* gServer = nullptr;
// Stop() only stores an atomic flag and writes to the wake pipe: safe in a signal handler.
void OnSignal(int) {
  if (gServer) gServer->Stop();
}

} // namespace

int main(int argc, char** argv) {
  TSimOptions opt;
  std::string profileFile, traceFile;
  std::vector<std::string> commands; // applied through the control commands once the server exists
  auto need = [&](int& i) -> const char* {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "qorv-meter-sim: %s needs a value\n", argv[i]);
      std::exit(2);
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(TSimFaults::Help(), stdout);
      std::fputs("\n", stdout);
      std::fputs(TSimServer::ControlHelp(), stdout);
      return 0;
    } else if (a == "--tcp") {
      if (!ToInt(need(i), 0, 65535, opt.TcpPort)) return std::fprintf(stderr, "qorv-meter-sim: bad port\n"), 2;
    } else if (a == "--listen") {
      opt.ListenHost = need(i);
    } else if (a == "--pty") {
      opt.Pty = true;
    } else if (a == "--control") {
      if (!ToInt(need(i), 0, 65535, opt.ControlPort)) return std::fprintf(stderr, "qorv-meter-sim: bad port\n"), 2;
    } else if (a == "--control-stdin") {
      opt.ControlStdin = true;
    } else if (a == "--profile") {
      profileFile = need(i);
    } else if (a == "--dump-profile") {
      std::fputs(DefaultProfileText(), stdout);
      return 0;
    } else if (a == "--time") {
      commands.push_back(std::string("time ") + need(i));
    } else if (a == "--time-speed") {
      commands.push_back(std::string("speed ") + need(i));
    } else if (a == "--block-size") {
      commands.push_back(std::string("block-size ") + need(i));
    } else if (a == "--no-multiple-references") {
      commands.push_back("multiple-references off");
    } else if (a == "--pace") {
      opt.Pace = true;
    } else if (a == "--baud") {
      if (!ToInt(need(i), 50, 4000000, n)) return std::fprintf(stderr, "qorv-meter-sim: bad speed\n"), 2;
      opt.Baud = n;
    } else if (a == "--fault") {
      commands.push_back(std::string("fault ") + need(i));
    } else if (a == "--trace") {
      traceFile = need(i);
    } else {
      std::fprintf(stderr, "qorv-meter-sim: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (opt.TcpPort < 0 && !opt.Pty) opt.TcpPort = 4059;

  TSimContext cx;
  try {
    std::string text = DefaultProfileText();
    if (!profileFile.empty()) {
      std::ifstream f(profileFile, std::ios::binary);
      if (!f) return std::fprintf(stderr, "qorv-meter-sim: cannot read %s\n", profileFile.c_str()), 1;
      std::ostringstream s;
      s << f.rdbuf();
      text = s.str();
      if (text.size() > 16 * 1024 * 1024) return std::fprintf(stderr, "qorv-meter-sim: profile too large\n"), 1;
    }
    cx.Profile = LoadProfile(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorv-meter-sim: %s\n", e.what());
    return 1;
  }
  if (!traceFile.empty() && !cx.Trace.Open(traceFile)) {
    std::fprintf(stderr, "qorv-meter-sim: cannot write %s: %s\n", traceFile.c_str(), std::strerror(errno));
    return 1;
  }

  TSimServer server(cx, opt);
  for (const auto& c : commands) {
    std::string r = server.Command(c);
    if (r.rfind("OK", 0) != 0) {
      std::fprintf(stderr, "qorv-meter-sim: %s: %s\n", c.c_str(), r.c_str() + 4);
      return 2;
    }
  }
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "qorv-meter-sim: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  gServer = &server;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  if (opt.TcpPort >= 0) std::printf("tcp %s %d\n", opt.ListenHost.c_str(), server.TcpPort());
  if (opt.Pty) std::printf("pty %s\n", server.PtyPath().c_str());
  if (opt.ControlPort >= 0) std::printf("control %s %d\n", opt.ListenHost.c_str(), server.ControlPort());
  std::printf("ready\n");
  std::fflush(stdout);
  server.Run();
  gServer = nullptr;
  return 0;
}
