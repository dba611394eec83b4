#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/Errors.h"
#include "transport/TcpClient.h"

using namespace qorv;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback listener on a free port that accepts one connection.
struct Listener {
  int fd = -1;
  int peer = -1;
  uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer >= 0) close(peer);
    close(fd);
  }
  void Accept() { peer = accept(fd, nullptr, nullptr); }
  Bytes Receive(size_t n) {
    Bytes out(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(peer, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
};

std::unique_ptr<TjTCPClient> Connect(Listener& l, uint32_t timeout) {
  auto c = std::make_unique<TjTCPClient>();
  c->setHost("127.0.0.1");
  c->setPort(l.port);
  c->setTotalTimeoutConstant(timeout);
  c->Open({});
  l.Accept();
  return c;
}

} // namespace

TEST(TjTCPClient, SilentConnectionReadReturnsZeroAfterTheTimeout) {
  Listener l;
  auto c = Connect(l, 300);
  uint8_t b;
  auto t0 = Clock::now();
  EXPECT_EQ(c->Read(&b, 1), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 299);
  EXPECT_LT(ms, 3000);
  EXPECT_TRUE(c->getConnect());
}

TEST(TjTCPClient, ReadCollectsBytesArrivingInParts) {
  Listener l;
  auto c = Connect(l, 1000);
  std::thread sender([&] {
    send(l.peer, "\x01\x02", 2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send(l.peer, "\x03\x04\x05", 3, 0);
  });
  uint8_t buf[5] = {};
  EXPECT_EQ(c->Read(buf, 5), 5);
  sender.join();
  EXPECT_EQ(buf[4], 5);
}

TEST(TjTCPClient, WritesTextWithItsZeroAndOpenTwiceKeepsTheSocket) {
  Listener l;
  auto c = Connect(l, 100);
  int before = c->Handle();
  c->Open({});
  EXPECT_EQ(c->Handle(), before);
  EXPECT_EQ(c->Write("$COM$END$"), 10);
  Bytes got = l.Receive(10);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.back(), 0);
  EXPECT_EQ(got[0], '$');
  // ClearInput drops what is waiting and returns at once.
  send(l.peer, "xyz", 3, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c->ClearInput();
  uint8_t b;
  c->setTotalTimeoutConstant(50);
  EXPECT_EQ(c->Read(&b, 1), 0);
}

TEST(TjTCPClient, PeerCloseDuringAReadRaisesAndClosesThePort) {
  Listener l;
  auto c = Connect(l, 2000);
  bool notified = false;
  c->OnPeerClosed = [&] { notified = true; };
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(l.peer);
    l.peer = -1;
  });
  uint8_t buf[4];
  try {
    c->Read(buf, 4);
    FAIL() << "no exception";
  } catch (const TLocalException& e) {
    EXPECT_STREQ(e.what(), "Сервер разорвал соединение!");
    EXPECT_EQ(e.Code(), "101");
  }
  closer.join();
  EXPECT_FALSE(c->getConnect());
  EXPECT_TRUE(notified);
  // The next open reconnects.
  c->Open({});
  EXPECT_TRUE(c->getConnect());
  // A vanished peer never kills the process with SIGPIPE.
  l.Accept();
  close(l.peer);
  l.peer = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Bytes big(1 << 20, 0x55);
  EXPECT_THROW(
      {
        for (int i = 0; i < 50; ++i) c->Write(big);
      },
      TLocalException);
}

TEST(TjTCPClient, UnresolvableHostsAndRefusedConnections) {
  for (const char* bad : {"300.1.1.1", "no-such-host.invalid", ""}) {
    TjTCPClient c;
    c.setHost(bad);
    c.setPort(4059);
    try {
      c.Open({});
      FAIL() << bad;
    } catch (const TLocalException& e) {
      EXPECT_NE(e.Message().find("Host not found"), std::string::npos) << bad << ": " << e.Message();
    }
    EXPECT_FALSE(c.getConnect());
  }
  EXPECT_EQ(ResolveHost("localhost"), "127.0.0.1");
  // A closed port on loopback is refused at once with the OS error.
  Listener l;
  uint16_t port = l.port;
  close(l.fd);
  l.fd = socket(AF_INET, SOCK_STREAM, 0);
  TjTCPClient c;
  c.setHost("127.0.0.1");
  c.setPort(port);
  try {
    c.Open({});
    FAIL();
  } catch (const TLocalException& e) {
    EXPECT_TRUE(e.IsOSError());
    EXPECT_EQ(e.OSCode(), ECONNREFUSED);
  }
}
