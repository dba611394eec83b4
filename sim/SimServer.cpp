/*
 * Runs the simulated meter's I/O in a single poll loop. It serves one meter connection over TCP,
 * where each accepted connection replaces the previous one, and an optional pseudo-terminal that
 * acts as a serial line. Text control channels come in on a second TCP port and optionally on
 * stdin. Bytes read on the meter side go through the connection's TSimLink, and Send writes back
 * the outputs it returns, honouring each one's delay, close request and optional pacing to the
 * line speed. Commands change the shared TSimContext and the server's options. Start must succeed
 * before Run, and Stop wakes Run's poll through a pipe to end it.
 */
#include "SimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>

namespace qorv::sim {

namespace {
// A steady clock, so the times passed to Feed never jump when the system clock is changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the listening socket, or -1 with error set. Port 0 lets the system choose a free port,
// and bound then holds the port actually bound, read back through getsockname.
int Listen(const std::string& host, int port, int& bound, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restarted simulator bind the same port again while old connections linger.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    ::close(fd);
    error = "not an IPv4 address: " + host;
    return -1;
  }
  // The message is built before close so that errno still belongs to bind or listen.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return fd;
}

// Maps a termios speed constant to bits per second; any other speed gives 0, which PaceBaud treats
// as unknown.
int SpeedOf(speed_t s) {
  switch (s) {
  case B300: return 300;
  case B600: return 600;
  case B1200: return 1200;
  case B2400: return 2400;
  case B4800: return 4800;
  case B9600: return 9600;
  case B19200: return 19200;
  case B38400: return 38400;
  case B57600: return 57600;
  case B115200: return 115200;
  default: return 0;
  }
}

// Accepts YYYY-MM-DDTHH:MM:SS read as UTC through timegm. Only one character after the seconds is
// read, so it must be Z or absent, and a second of 60 is allowed.
bool ParseTime(const std::string& text, std::chrono::system_clock::time_point& t) {
  std::tm tm{};
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                      &tm.tm_min, &tm.tm_sec, &tail);
  if (n < 6 || (n == 7 && tail != 'Z') || tm.tm_year < 1970 || tm.tm_year > 2199 || tm.tm_mon < 1 || tm.tm_mon > 12 ||
      tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  t = std::chrono::system_clock::from_time_t(timegm(&tm));
  return true;
}

// Writes all n bytes unless a write returns 0 or fails for a reason other than EAGAIN or EINTR, in
// which case the rest is dropped silently. Sockets use send with MSG_NOSIGNAL, so a peer that has
// gone yields an error instead of SIGPIPE.
void WriteAll(int fd, const char* p, size_t n, bool socket) {
  while (n > 0) {
    ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A full buffer waits up to 100 ms for room, then the write is retried.
      pollfd pf{fd, POLLOUT, 0};
      ::poll(&pf, 1, 100);
    } else {
      return;
    }
  }
}
} // namespace

TSimServer::TSimServer(TSimContext& context, TSimOptions options) : FCx(context), FOpt(std::move(options)) {
  // If the pipe cannot be made both ends are -1; Run then skips it and notices FStop only when its
  // poll times out.
  if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) FWake[0] = FWake[1] = -1;
}

TSimServer::~TSimServer() {
  // The pty connection is not closed here: its descriptor is FPtyMaster, closed in the list below,
  // and CloseConn leaves it alone.
  CloseConn(FTcp);
  for (int fd : {FListen, FControlListen, FPtyMaster, FPtySlave, FWake[0], FWake[1]})
    if (fd >= 0) ::close(fd);
  for (auto& c : FControls) ::close(c.Fd);
}

bool TSimServer::Start(std::string& error) {
  // A negative port disables that listener. Start stops at the first failure, and whatever was
  // already opened is left for the destructor to close.
  if (FOpt.TcpPort >= 0 && (FListen = Listen(FOpt.ListenHost, FOpt.TcpPort, FTcpPort, error)) < 0) return false;
  if (FOpt.ControlPort >= 0 &&
      (FControlListen = Listen(FOpt.ListenHost, FOpt.ControlPort, FControlPort, error)) < 0)
    return false;
  // The pty starts raw at 9600; a client may change the slave's settings later, and PtyLine reads
  // them back.
  if (FOpt.Pty) {
    char name[256] = {};
    termios t{};
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B9600);
    if (::openpty(&FPtyMaster, &FPtySlave, name, &t, nullptr) != 0) {
      error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    ::fcntl(FPtyMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(FPtySlave, F_SETFD, FD_CLOEXEC);
    ::fcntl(FPtyMaster, F_SETFL, ::fcntl(FPtyMaster, F_GETFL) | O_NONBLOCK);
    FPtyPath = name;
    // The pty keeps one TSimLink for the life of the server, unlike TCP, which gets a new link for
    // each accepted connection.
    FPtyConn.Fd = FPtyMaster;
    FPtyConn.Link = std::make_unique<TSimLink>(FCx);
    // Records the starting settings so that Run and Serve trace only later changes.
    FLastLine = PtyLine();
    FCx.Trace.Text("LINE", FLastLine);
  }
  return true;
}

void TSimServer::Stop() {
  // The flag alone ends Run after its current pass; the byte written to the wake pipe makes a
  // pending poll return at once.
  FStop = true;
  if (FWake[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t w = ::write(FWake[1], &c, 1);
  }
}

// Formats the slave's settings as speed, data bits, parity and stop bits, e.g. "9600 8N1"; empty
// without a pty, "?" when they cannot be read.
std::string TSimServer::PtyLine() const {
  if (FPtySlave < 0) return {};
  termios t{};
  if (::tcgetattr(FPtySlave, &t) != 0) return "?";
  int bits = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS6 ? 6 : (t.c_cflag & CSIZE) == CS5 ? 5 : 8;
  char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
  return std::to_string(SpeedOf(cfgetospeed(&t))) + " " + std::to_string(bits) + parity +
         ((t.c_cflag & CSTOPB) ? "2" : "1");
}

// Picks the pacing speed: 300 for an output marked Opening; on the pty the slave's speed, or
// FOpt.Baud when that is unknown; on TCP the gateway baud rate the link reports, or FOpt.Baud when
// it reports none.
int TSimServer::PaceBaud(const TConn& c, bool isPty, bool opening) const {
  if (opening) return 300;
  if (isPty) {
    termios t{};
    if (FPtySlave >= 0 && ::tcgetattr(FPtySlave, &t) == 0 && SpeedOf(cfgetospeed(&t)) > 0)
      return SpeedOf(cfgetospeed(&t));
    return FOpt.Baud;
  }
  if (c.Link && c.Link->Gateway().BaudRate > 0) return c.Link->Gateway().BaudRate;
  return FOpt.Baud;
}

// The pty master is never closed or reset here, so its connection and link survive; a TCP socket
// is shut down and closed, and its link dropped so the next accept starts fresh.
void TSimServer::CloseConn(TConn& c) {
  if (c.Fd >= 0 && c.Fd != FPtyMaster) {
    ::shutdown(c.Fd, SHUT_RDWR);
    ::close(c.Fd);
    FCx.Trace.Text("EV", "connection closed");
  }
  if (c.Fd != FPtyMaster) {
    c.Fd = -1;
    c.Link.reset();
  }
}

void TSimServer::Send(TConn& c, const TSimOut& o, bool isPty) {
  if (o.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.DelayMs));
  if (c.Fd < 0) return;
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    FCx.Stats.BytesOut += o.Data.size();
  }
  if (!FOpt.Pace) {
    WriteAll(c.Fd, reinterpret_cast<const char*>(o.Data.data()), o.Data.size(), !isPty);
  } else {
    // Ten bit times per byte (start, eight data, stop): at 9600 baud that is 10,000,000 / 9600 =
    // 1041 µs per byte, and at 300 baud 33,333 µs.
    auto perByte = std::chrono::microseconds(10'000'000 / PaceBaud(c, isPty, o.Opening));
    auto at = std::chrono::steady_clock::now();
    for (uint8_t b : o.Data) {
      WriteAll(c.Fd, reinterpret_cast<const char*>(&b), 1, !isPty);
      // Deadlines are absolute and accumulate from the start, so time spent inside write does not
      // lengthen the spacing.
      at += perByte;
      std::this_thread::sleep_until(at);
    }
  }
  if (o.Close && !isPty) CloseConn(c);
}

void TSimServer::Serve(TConn& c, bool isPty) {
  uint8_t buf[1024];
  // EAGAIN, EINTR and EIO return without closing anything; end of file or any other error closes a
  // TCP connection and never the pty.
  ssize_t n = ::read(c.Fd, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) {
      if (!isPty) CloseConn(c);
    }
    return;
  }
  if (isPty) {
    std::string line = PtyLine();
    if (line != FLastLine) {
      FLastLine = line;
      FCx.Trace.Text("LINE", line);
    }
  }
  if (FOpt.Pace) { // the bytes took their time on the line
    // Simulates the time the received bytes spent on the line: 100 bytes at 9600 baud sleep 100 *
    // 10,000,000 / 9600 = 104,166 µs before they are handled.
    auto need = std::chrono::microseconds(int64_t(n) * 10'000'000 / PaceBaud(c, isPty, false));
    std::this_thread::sleep_for(need);
  }
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    FCx.Stats.BytesIn += uint64_t(n);
  }
  // Feed may return several outputs; once one of them closes the connection, the rest are not
  // sent.
  auto outs = c.Link->Feed(buf, size_t(n), NowMs());
  for (const auto& o : outs) {
    Send(c, o, isPty);
    if (c.Fd < 0) break;
  }
}

void TSimServer::ControlInput(TControl& c) {
  size_t nl;
  while ((nl = c.In.find('\n')) != std::string::npos) {
    std::string line = c.In.substr(0, nl);
    c.In.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string reply = Command(line) + "\n";
    WriteAll(c.Fd, reply.data(), reply.size(), c.Fd != STDOUT_FILENO);
  }
  // A partial line that grows past 4096 bytes without a newline is discarded.
  if (c.In.size() > 4096) c.In.clear();
}

const char* TSimServer::ControlHelp() {
  return "Control commands (one per line; the answer is a line starting with OK or ERR):\n"
         "  fault <name> off|once|always|after N [value]   switch a fault (see the list of faults)\n"
         "  clear                       switch every fault off\n"
         "  time YYYY-MM-DDTHH:MM:SS    set the meter's clock (UTC)\n"
         "  speed X                     run the meter's clock X times as fast\n"
         "  block-size N                raw bytes per GET block (0: as many as fit)\n"
         "  pace on|off                 pace bytes to the line speed\n"
         "  value LN ATTR HEX           store an attribute's value (A-XDR hex), e.g. a status the meter sets\n"
         "  multiple-references on|off  grant (or not) several attributes per GET or SET from the next association\n"
         "  stats [reset]               requests served, list requests, attributes asked for, link bytes in and out\n"
         "  close                       close the meter connection now\n"
         "  state                       connection, association, opening and gateway state\n"
         "  line                        the pseudo-terminal's line settings, e.g. \"300 7E1\"\n"
         "  ping                        answers OK\n"
         "  quit                        stop the simulator\n";
}

// Every answer is one line starting with OK or ERR. The first word picks the command, and rest
// keeps the remainder with its leading blanks removed; trailing blanks stay, so "pace on " is
// refused.
std::string TSimServer::Command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in, rest);
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  if (cmd == "ping") return "OK";
  if (cmd == "fault" || cmd == "clear") {
    // Faults.Apply parses the rest and returns an empty string on success or the reason it failed.
    std::string err = FCx.Faults.Apply(cmd == "clear" ? "clear" : rest);
    return err.empty() ? "OK" : "ERR " + err;
  }
  if (cmd == "time") {
    std::chrono::system_clock::time_point t;
    if (!ParseTime(rest, t)) return "ERR expected YYYY-MM-DDTHH:MM:SS";
    FCx.Clock.Set(t);
    return "OK";
  }
  if (cmd == "speed") {
    char* end = nullptr;
    double s = std::strtod(rest.c_str(), &end);
    // A non-zero *end means text follows the number; the negated comparison also refuses NaN,
    // which fails both bounds.
    if (rest.empty() || *end || !(s >= 0 && s <= 1e6)) return "ERR expected a factor from 0 to 1000000";
    FCx.Clock.SetSpeed(s);
    return "OK";
  }
  if (cmd == "block-size") {
    char* end = nullptr;
    long n = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end || n < 0 || n > 65535) return "ERR expected a size from 0 to 65535";
    FCx.GetBlockSize = int(n);
    return "OK";
  }
  if (cmd == "multiple-references") {
    if (rest != "on" && rest != "off") return "ERR expected on or off";
    FCx.Profile.MultipleReferences = rest == "on";
    return "OK";
  }
  if (cmd == "stats") {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    if (rest == "reset") {
      FCx.Stats = {};
      return "OK";
    }
    if (!rest.empty()) return "ERR expected stats or stats reset";
    std::ostringstream s;
    s << "OK requests=" << FCx.Stats.Requests << " lists=" << FCx.Stats.ListRequests
      << " attributes=" << FCx.Stats.Attributes << " in=" << FCx.Stats.BytesIn << " out=" << FCx.Stats.BytesOut;
    return s.str();
  }
  if (cmd == "pace") {
    if (rest != "on" && rest != "off") return "ERR expected on or off";
    FOpt.Pace = rest == "on";
    return "OK";
  }
  if (cmd == "value") {
    std::istringstream words(rest);
    std::string lnText, hex;
    int attr = 0;
    TLn ln{};
    Bytes v;
    // The hex only has to be non-empty; unlike profile values, it is not checked to be one A-XDR
    // value.
    if (!(words >> lnText >> attr >> hex) || !ParseLn(lnText, ln) || !TryParseHex(hex, v) || v.empty())
      return "ERR expected a.b.c.d.e.f, an attribute id and an A-XDR value in hex";
    // Find(ln) takes the first object with that logical name, whatever its class, and only
    // attributes with a stored value can be changed.
    TSimObject* o = FCx.Profile.Find(ln);
    TSimAttribute* a = o ? o->FindAttribute(attr) : nullptr;
    if (!a || a->Source != TSource::Stored) return "ERR no stored attribute " + std::to_string(attr) + " of " + lnText;
    a->Value = v;
    return "OK";
  }
  if (cmd == "close") {
    // This only sets a flag; Run closes the TCP connection after the event that carried the
    // command, so this reply is written first.
    FCloseRequested = true;
    return "OK";
  }
  if (cmd == "line") return FPtySlave < 0 ? "ERR no pseudo-terminal" : "OK " + PtyLine();
  if (cmd == "state") {
    const TConn& c = FTcp.Link ? FTcp : FPtyConn;
    std::ostringstream s;
    s << "OK connected=" << (c.Fd >= 0 ? 1 : 0);
    if (c.Link) {
      const TSimLink& l = *c.Link;
      s << " hdlc=" << l.Connected() << " associated=" << l.Meter().Associated()
        << " authenticated=" << l.Meter().Authenticated() << " signons=" << l.SignOns()
        << " option=" << (l.OptionSpeed() ? std::string(1, l.OptionSpeed()) : "-") << " frames=" << l.FramesReceived()
        << " gateway=" << l.Gateway().BaudRate << "," << (l.Gateway().Parity.empty() ? "-" : l.Gateway().Parity) << ","
        << l.Gateway().ByteSize;
    }
    if (FPtySlave >= 0) s << " line=" << PtyLine();
    return s.str();
  }
  if (cmd == "quit") {
    FStop = true;
    return "OK";
  }
  return "ERR unknown command " + cmd;
}

void TSimServer::Run() {
  while (!FStop) {
    // The poll set is rebuilt on every pass because connections and control clients come and go;
    // kinds maps each entry back to its source and, for control clients, to its index in
    // FControls.
    std::vector<pollfd> pf;
    enum Kind { kWake, kListen, kCtlListen, kTcp, kPty, kStdin, kCtl };
    std::vector<std::pair<Kind, size_t>> kinds;
    auto add = [&](int fd, Kind k, size_t i = 0) {
      pf.push_back({fd, POLLIN, 0});
      kinds.push_back({k, i});
    };
    if (FWake[0] >= 0) add(FWake[0], kWake);
    if (FListen >= 0) add(FListen, kListen);
    if (FControlListen >= 0) add(FControlListen, kCtlListen);
    if (FTcp.Fd >= 0) add(FTcp.Fd, kTcp);
    if (FPtyMaster >= 0) add(FPtyMaster, kPty);
    if (FOpt.ControlStdin) add(STDIN_FILENO, kStdin);
    for (size_t i = 0; i < FControls.size(); ++i) add(FControls[i].Fd, kCtl, i);
    // With a pty the 20 ms timeout keeps the sampling of its settings frequent; otherwise 500 ms.
    // A poll error other than EINTR ends Run.
    int r = ::poll(pf.data(), pf.size(), FPtyMaster >= 0 ? 20 : 500);
    if (r < 0 && errno != EINTR) break;
    if (FPtyMaster >= 0) { // the client changes the slave's settings without telling us: sample them
      std::string line = PtyLine();
      if (line != FLastLine) {
        FLastLine = line;
        FCx.Trace.Text("LINE", line);
      }
    }
    std::vector<size_t> closedControls;
    for (size_t i = 0; i < pf.size() && r > 0; ++i) {
      if (!pf[i].revents) continue;
      switch (kinds[i].first) {
      case kWake: {
        char b[64];
        while (::read(FWake[0], b, sizeof b) > 0) {
        }
        break;
      }
      case kListen: {
        int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        // One meter connection at a time: a new accept closes the previous socket and starts a
        // fresh link.
        CloseConn(FTcp);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FTcp.Fd = fd;
        FTcp.Link = std::make_unique<TSimLink>(FCx);
        FCx.Trace.Text("EV", "connection accepted");
        break;
      }
      case kCtlListen: {
        int fd = ::accept4(FControlListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) FControls.push_back({fd, {}});
        break;
      }
      case kTcp:
        if (FTcp.Fd >= 0) Serve(FTcp, false);
        break;
      case kPty:
        // Events other than POLLIN are not read; the short sleep keeps the loop from spinning
        // while such an event persists.
        if (pf[i].revents & POLLIN) Serve(FPtyConn, true);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20)); // no client on the slave
        break;
      case kStdin: {
        char b[512];
        ssize_t n = ::read(STDIN_FILENO, b, sizeof b);
        if (n <= 0) { // whoever drove us is gone
          FStop = true;
          break;
        }
        // Stdin keeps its partial line in FStdinBuf between reads, through a temporary TControl
        // that answers on stdout.
        TControl c{STDOUT_FILENO, FStdinBuf + std::string(b, size_t(n))};
        ControlInput(c);
        FStdinBuf = c.In;
        break;
      }
      case kCtl: {
        TControl& c = FControls[kinds[i].second];
        char b[512];
        ssize_t n = ::read(c.Fd, b, sizeof b);
        if (n <= 0) {
          // Closed control clients are only recorded here, because erasing now would shift the
          // indices kinds holds for the rest of this pass.
          closedControls.push_back(kinds[i].second);
          break;
        }
        c.In.append(b, size_t(n));
        ControlInput(c);
        break;
      }
      }
      // Checked after each event, so a close command takes effect before any further meter input
      // in this pass is served.
      if (FCloseRequested) {
        FCloseRequested = false;
        CloseConn(FTcp);
      }
    }
    // Erased from the highest index down, so the lower indices still to be erased stay valid.
    for (auto it = closedControls.rbegin(); it != closedControls.rend(); ++it) {
      ::close(FControls[*it].Fd);
      FControls.erase(FControls.begin() + long(*it));
    }
  }
}

} // namespace qorv::sim
