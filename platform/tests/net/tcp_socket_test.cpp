/*
 * Tests net::TcpSocket over loopback connections. The cases cover name resolution, refused and
 * unresolvable connects, and RecvExact gathering pieces and reporting a short close. They also
 * cover receive time-outs, including on a bare descriptor through RecvSomeOn, send failures
 * without a signal, and stop tokens or Shutdown ending a blocked receive or connect. Listener
 * binds a loopback socket to port 0 so the kernel picks a free port, and Pair connects a client to
 * it and accepts the server end.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/syscalls.h"

namespace {

// A loopback listener on an ephemeral port.
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, and getsockname then reads back the port the kernel
    // chose.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, backlog);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  uint16_t port() const { return port_; }
  net::TcpSocket Accept() { return net::TcpSocket::Adopt(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  int fd_;
  uint16_t port_;
};

struct Pair {
  Listener listener;
  net::TcpSocket client;
  net::TcpSocket server;
  Pair() {
    // Connecting before accepting works because the handshake completes into the listen backlog;
    // the accept afterwards then does not block.
    EXPECT_TRUE(client.Connect("127.0.0.1", listener.port(), 2000));
    server = listener.Accept();
  }
};

TEST(TcpSocket, ResolvesDottedAndNamedHostsAndRejectsTheRest) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {{"127.0.0.7", true}, {"localhost", true}, {"", false}, {nullptr, false}, {"no-such-host.invalid", false}};
  for (const Case& c : cases) {
    in_addr a{};
    EXPECT_EQ(net::ResolveIPv4(c.host, &a), c.ok) << (c.host ? c.host : "(null)");
  }
  in_addr a{};
  ASSERT_TRUE(net::ResolveIPv4("127.0.0.7", &a));
  EXPECT_EQ(ntohl(a.s_addr), 0x7F000007u);
}

TEST(TcpSocket, RefusedAndUnresolvableConnectsFail) {
  uint16_t port;
  {
    // The listener closes when this scope ends, so a connect to its port is refused.
    Listener gone;
    port = gone.port();
  }
  net::TcpSocket s;
  EXPECT_FALSE(s.Connect("127.0.0.1", port, 2000));
  EXPECT_EQ(s.LastError(), ECONNREFUSED);
  EXPECT_FALSE(s.IsValid());
  EXPECT_FALSE(s.Connect("no-such-host.invalid", port, 2000));
  EXPECT_FALSE(s.IsValid());
}

TEST(TcpSocket, RecvExactCollectsPiecesAndReportsAShortClose) {
  Pair p;
  p.client.SetRecvTimeout(5000);
  // Sent as 5000, 5000, 5000 and 1032 bytes with 5 ms pauses, so the receiver sees the data arrive
  // in several pieces.
  std::vector<char> sent(16032);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  std::thread peer([&] {
    for (size_t at = 0; at < sent.size(); at += 5000) {
      p.server.SendAll(sent.data() + at, std::min<size_t>(5000, sent.size() - at));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    p.server.SendAll("abc", 3);
    p.server.Shutdown();
  });
  std::vector<char> got(sent.size());
  ASSERT_EQ(p.client.RecvExact(got.data(), got.size()), net::IoStatus::kOk);
  EXPECT_EQ(got, sent);
  char tail[10];
  size_t n = 0;
  // Only "abc" is left before the peer shuts down, so a 10-byte RecvExact reports kClosed with n =
  // 3, and a further receive reports kClosed too.
  EXPECT_EQ(p.client.RecvExact(tail, sizeof tail, &n), net::IoStatus::kClosed);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(p.client.RecvSome(tail, sizeof tail, &n), net::IoStatus::kClosed);
  peer.join();
}

TEST(TcpSocket, ReceiveTimeOutEndsAWaitWithNoData) {
  Pair p;
  p.client.SetRecvTimeout(30);
  char buf[4];
  size_t n = 0;
  EXPECT_EQ(p.client.RecvSome(buf, sizeof buf, &n), net::IoStatus::kTimeout);
  // A receive on the bare descriptor keeps the socket's own time-out.
  EXPECT_EQ(net::RecvSomeOn(p.client.Fd(), buf, sizeof buf, &n), net::IoStatus::kTimeout);
  p.server.SendAll("xy", 2);
  // Two bytes arrive, then the time-out ends the wait, and n reports the partial count of 2.
  EXPECT_EQ(p.client.RecvExact(buf, 4, &n), net::IoStatus::kTimeout);
  EXPECT_EQ(n, 2u);
  p.server.SendAll("z", 1);
  EXPECT_EQ(net::RecvSomeOn(p.client.Fd(), buf, sizeof buf, &n), net::IoStatus::kOk);
  EXPECT_EQ(n, 1u);
  p.server.Close();
  int error = 0;
  // After the peer closes, end of stream is kClosed; the descriptor -1 gives kError with EBADF
  // stored in error.
  EXPECT_EQ(net::RecvSomeOn(p.client.Fd(), buf, sizeof buf, &n, nullptr, &error), net::IoStatus::kClosed);
  EXPECT_EQ(net::RecvSomeOn(-1, buf, sizeof buf, &n, nullptr, &error), net::IoStatus::kError);
  EXPECT_EQ(error, EBADF);
}

TEST(TcpSocket, FailedSendIsReportedAndAClosedPeerRaisesNoSignal) {
  Pair p;
  {
    // Makes a send system call fail; the failure shows as kError with EIO in LastError.
    core::testing::FailNth fail(core::testing::Call::Send, 1);
    EXPECT_EQ(p.client.SendAll("abc", 3), net::IoStatus::kError);
    EXPECT_EQ(p.client.LastError(), EIO);
  }
  p.server.Close();
  std::vector<char> big(1 << 20);
  net::IoStatus s = net::IoStatus::kOk;
  // Up to 20 MiB are sent until the closed peer causes an error. Reaching the checks at all shows
  // the broken pipe raised no signal that ended the process.
  for (int i = 0; i < 20 && s == net::IoStatus::kOk; ++i) s = p.client.SendAll(big.data(), big.size());
  EXPECT_EQ(s, net::IoStatus::kError);
  EXPECT_TRUE(p.client.LastError() == EPIPE || p.client.LastError() == ECONNRESET) << p.client.LastError();
}

TEST(TcpSocketThreads, StopAndShutdownWakeABlockedReceive) {
  Pair p;
  char buf[8];
  size_t n = 0;
  core::StopToken stop;
  p.client.SetStopToken(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.RequestStop();
  });
  // The token is stopped after 20 ms, which ends the blocked RecvExact with kStopped.
  EXPECT_EQ(p.client.RecvExact(buf, sizeof buf, &n), net::IoStatus::kStopped);
  stopper.join();

  p.client.SetStopToken(nullptr);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.client.Shutdown();
  });
  // A Shutdown from another thread wakes the blocked RecvSome, which then reports kClosed.
  EXPECT_EQ(p.client.RecvSome(buf, sizeof buf, &n), net::IoStatus::kClosed);
  closer.join();
}

TEST(TcpSocketThreads, ConnectToAFullBacklogIsBoundedAndStoppable) {
  Listener full(0);
  // Fill the accept queue so that further handshakes go unanswered.
  std::vector<net::TcpSocket> filler(4);
  // With a backlog of 0, these connects fill the accept queue, so later handshakes go unanswered.
  for (auto& f : filler) f.Connect("127.0.0.1", full.port(), 100);
  net::TcpSocket s;
  // The 100 ms limit ends the connect with ETIMEDOUT.
  EXPECT_FALSE(s.Connect("127.0.0.1", full.port(), 100));
  EXPECT_EQ(s.LastError(), ETIMEDOUT);
  core::StopToken stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.RequestStop();
  });
  // With the long blocking limit, only the stop token, set after 20 ms, ends the wait, and the
  // error is ECANCELED.
  EXPECT_FALSE(s.Connect("127.0.0.1", full.port(), net::kBlockingConnectMs, &stop));
  EXPECT_EQ(s.LastError(), ECANCELED);
  stopper.join();
}

}  // namespace
