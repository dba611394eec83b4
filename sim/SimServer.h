#pragma once
// The simulator's transports and event loop: a TCP listener on loopback (one meter connection at a
// time, a new connection replaces the old one), a pseudo-terminal whose slave path it reports, and a
// control channel (line commands on a second loopback port or on stdin). Bytes may be paced to the line
// speed (10 bits per byte).

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "SimLink.h"

namespace qorv::sim {

struct TSimOptions {
  std::string ListenHost = "127.0.0.1";
  int TcpPort = -1;      // -1: no TCP listener; 0: any free port
  bool Pty = false;
  int ControlPort = -1;  // -1: none; 0: any free port
  bool ControlStdin = false;
  bool Pace = false;
  int Baud = 9600;       // working speed for pacing when the line says nothing else
};

class TSimServer {
public:
  TSimServer(TSimContext& context, TSimOptions options);
  ~TSimServer();
  // Opens the listeners and the pseudo-terminal; false with a reason in `error`.
  bool Start(std::string& error);
  int TcpPort() const { return FTcpPort; }
  int ControlPort() const { return FControlPort; }
  const std::string& PtyPath() const { return FPtyPath; }
  // Serves until Stop (any thread, or a signal through WakeFd) or "quit".
  void Run();
  void Stop();
  int WakeFd() const { return FWake[1]; }
  // One control command (see ControlHelp); the reply starts with "OK" or "ERR".
  std::string Command(const std::string& line);
  static const char* ControlHelp();
  // The pseudo-terminal slave's current settings, e.g. "300 7E1"; empty without a pseudo-terminal.
  std::string PtyLine() const;

private:
  struct TConn {
    int Fd = -1;
    std::unique_ptr<TSimLink> Link;
  };
  struct TControl {
    int Fd = -1;
    std::string In;
  };
  void Serve(TConn& c, bool isPty);
  void Send(TConn& c, const TSimOut& o, bool isPty);
  void CloseConn(TConn& c);
  void ControlInput(TControl& c);
  int PaceBaud(const TConn& c, bool isPty, bool opening) const;

  TSimContext& FCx;
  TSimOptions FOpt;
  int FListen = -1, FControlListen = -1;
  int FTcpPort = 0, FControlPort = 0;
  int FPtyMaster = -1, FPtySlave = -1;
  std::string FPtyPath;
  std::string FLastLine;
  int FWake[2] = {-1, -1};
  std::atomic<bool> FStop{false};
  TConn FTcp, FPtyConn;
  std::vector<TControl> FControls;
  std::string FStdinBuf;
  bool FCloseRequested = false;
};

} // namespace qorv::sim
