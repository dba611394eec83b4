#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "base/Errors.h"
#include "base/Messages.h"
#include "transport/ComPortSerial.h"
#include "transport/SignOnPort.h"

using namespace qorv;
using Clock = std::chrono::steady_clock;

namespace {

// A pseudo-terminal pair: the port under test opens the slave by path, the test plays the meter on the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { close(master); }
  Bytes ReadMaster(size_t n, int timeoutMs = 1000) {
    Bytes out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (out.size() < n && Clock::now() < deadline) {
      uint8_t b[64];
      ssize_t r = read(master, b, std::min(sizeof b, n - out.size()));
      if (r > 0)
        out.insert(out.end(), b, b + r);
      else
        usleep(2000);
    }
    return out;
  }
  termios Attr() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

struct EventLog : IjEventSink {
  std::vector<TjMsg> msgs;
  std::string AddMessageID(const TjMsgID& id, bool) override {
    msgs.push_back(id.jMsg);
    return id.jText;
  }
  void Log(const std::string&) override {}
};

} // namespace

TEST(TjCOMPort, TimeoutMultiplierFollowsTheLineSpeed) {
  const struct {
    uint32_t baud;
    uint32_t expect;
  } cases[] = {{9600, 3}, {300, 74}, {19200, 2}, {115200, 1}};
  for (const auto& c : cases) {
    Pty pty;
    TjCOMPort port;
    port.setPortName(pty.slave);
    port.setTotalTimeoutMultiplier(999); // overwritten by the open
    port.setBaudRate(c.baud);
    port.Open({});
    EXPECT_EQ(port.TotalTimeoutMultiplier(), c.expect) << c.baud;
  }
}

TEST(TjCOMPort, OpensThePortNamedInTheParametersAndWritesText) {
  Pty pty;
  TjCOMPort port;
  port.setPortName("/dev/does-not-exist");
  port.Open("port=" + pty.slave);
  ASSERT_TRUE(port.getConnect());
  EXPECT_EQ(port.PortName(), pty.slave);
  EXPECT_EQ(port.Write("ABC"), 4);
  EXPECT_EQ(pty.ReadMaster(4), (Bytes{0x41, 0x42, 0x43, 0x00}));
  termios t = pty.Attr();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & HUPCL); // DTR stays up when the sign-on port hands over the line
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
}

TEST(TjCOMPort, MissingDeviceOrNonTerminalRaisesAndStaysClosed) {
  TjCOMPort port;
  port.setPortName("/dev/qorv-no-such-port");
  try {
    port.Open({});
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_TRUE(e.IsOSError());
    EXPECT_EQ(e.OSCode(), ENOENT);
  }
  EXPECT_FALSE(port.getConnect());
  // A stored port name that points at an ordinary file is refused.
  char path[] = "/tmp/qorv-notatty-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  port.setPortName(path);
  EXPECT_THROW(port.Open({}), TLocalException);
  EXPECT_FALSE(port.getConnect());
  unlink(path);
}

TEST(TjCOMPort, SilentLineReadReturnsZeroAfterTheAllowance) {
  Pty pty;
  TjCOMPort port;
  port.setPortName(pty.slave);
  port.setTotalTimeoutConstant(200);
  port.Open({});
  uint8_t b = 0;
  auto t0 = Clock::now();
  EXPECT_EQ(port.Read(&b, 1), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 200 + 3 - 1);
  EXPECT_LT(ms, 2000);
  // Bytes already there come back at once, up to the count asked.
  ASSERT_EQ(write(pty.master, "\x01\x02\x03", 3), 3);
  uint8_t buf[2];
  EXPECT_EQ(port.Read(buf, 2), 2);
  EXPECT_EQ(buf[1], 2);
  port.ClearInput();
}

TEST(TjCOMPort, SettersReconfigureAnOpenLine) {
  Pty pty;
  TjCOMPort port;
  port.setPortName(pty.slave);
  port.Open({});
  port.setBaudRate(19200);
  termios t = pty.Attr();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(port.TotalTimeoutMultiplier(), 3u); // a speed change alone does not recompute it
  port.setParity(EVENPARITY);
  EXPECT_EQ(port.Parity(), EVENPARITY);
  EXPECT_EQ(port.TotalTimeoutMultiplier(), 2u); // full reconfiguration
  port.setPortName(pty.slave + "x");
  EXPECT_FALSE(port.getConnect()); // a new name closes the port
}

TEST(TjPort, ModeESwitchAndRepeatedOpen) {
  Pty pty;
  EventLog events;
  TjPort port(&events);
  port.setPortName(pty.slave);
  port.setBaudRate(19200);
  ASSERT_TRUE(port.Open());
  // A pseudo-terminal shows the speed; its driver keeps 8 data bits without parity, so the framing is checked
  // on what the port applied.
  port.BeginModeE();
  termios t = pty.Attr();
  EXPECT_EQ(cfgetospeed(&t), B300);
  EXPECT_EQ(port.CurrentLine().Baud, 300u);
  EXPECT_EQ(port.CurrentLine().Parity, EVENPARITY);
  EXPECT_EQ(port.CurrentLine().ByteSize, 7);
  port.EndModeE();
  t = pty.Attr();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(port.CurrentLine().Parity, NOPARITY);
  EXPECT_EQ(port.CurrentLine().ByteSize, 8);

  EXPECT_FALSE(port.Open());
  ASSERT_EQ(events.msgs.size(), 1u);
  EXPECT_EQ(events.msgs[0], TjMsg::mtiPortIsOpened);
  EXPECT_EQ(port.WriteString("/?!"), 4);
  EXPECT_EQ(pty.ReadMaster(4), (Bytes{'/', '?', '!', 0}));
  EXPECT_EQ(port.Stat().WriteCount, 4u);
  port.Close();
  EXPECT_EQ(events.msgs.back(), TjMsg::mtiClosePort);
}

TEST(TjPort, FailedOpenReportsAndAborts) {
  EventLog events;
  TjPort port(&events);
  port.setPortName("/dev/qorv-no-such-port");
  EXPECT_THROW(port.Open(), EAbort);
  EXPECT_FALSE(port.Connected());
  ASSERT_EQ(events.msgs.size(), 1u);
  EXPECT_EQ(events.msgs[0], TjMsg::mtiOther);
}
