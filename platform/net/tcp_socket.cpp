/*
 * Wraps a Linux IPv4 TCP socket whose connects and receives are bounded by a deadline and wake on
 * a stop token as well as on readiness. Every wait goes through WaitReady, which polls the socket
 * together with the token's descriptor against a CLOCK_MONOTONIC deadline in microseconds.
 * RecvSomeUntil loops non-blocking reads on top of it, and RecvSome, RecvAtLeast and RecvSomeOn
 * differ only in how they pick the deadline and token. Connect makes the socket non-blocking for
 * the handshake and blocking again afterwards, so sends are bounded by SO_SNDTIMEO. Keep-alive
 * values live in a lock-guarded global that tests may swap.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/syscalls.h"

namespace net {
namespace {

uint64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// 0 means no deadline, so a 0 ms limit waits forever. For example, 1500 ms at a time of 2,000,000
// us gives 3,500,000.
uint64_t DeadlineAfter(DWORD ms) { return ms == 0 ? 0 : NowUs() + static_cast<uint64_t>(ms) * 1000u; }

// Milliseconds left for poll(): -1 without a deadline, 0 once it passed.
int PollMs(uint64_t deadlineUs) {
  if (deadlineUs == 0) return -1;
  uint64_t now = NowUs();
  if (now >= deadlineUs) return 0;
  // Rounds up, so 1 us left polls 1 ms rather than 0 and does not spin. The result is capped to
  // the range of int.
  uint64_t left = (deadlineUs - now + 999) / 1000;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Rewrites the file status flags, changing only O_NONBLOCK.
bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Waits until `fd` is ready for `events`, a stop or the deadline
// (CLOCK_MONOTONIC microseconds, 0 for none); kOk when ready. *error gets
// the errno of a kError.
IoStatus WaitReady(int fd, short events, uint64_t deadlineUs, const core::StopToken* stop, int* error) {
  // The stop is checked before every poll, so a token that is already stopped returns at once.
  // After EINTR the poll restarts with the time left recomputed from the deadline.
  for (;;) {
    if (stop != nullptr && stop->StopRequested()) return IoStatus::kStopped;
    // With a token the poll covers two entries and watches the token's descriptor. Without one,
    // nfds 1 leaves the second entry out.
    pollfd fds[2] = {{fd, events, 0}, {stop != nullptr ? stop->Fd() : -1, POLLIN, 0}};
    int n = poll(fds, stop != nullptr ? 2 : 1, PollMs(deadlineUs));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return IoStatus::kError;
    }
    if (n == 0) return IoStatus::kTimeout;
    // A stop seen in the same wake as data wins over the data.
    if (stop != nullptr && (fds[1].revents & POLLIN) != 0) return IoStatus::kStopped;
    // Readiness, a hang-up or an error: the next call reports which.
    if (fds[0].revents != 0) return IoStatus::kOk;
  }
}

// *got is zeroed first, so every exit other than kOk reports nothing read.
IoStatus RecvSomeUntil(int fd, void* buf, size_t len, size_t* got, uint64_t deadlineUs, const core::StopToken* stop,
                       int* error) {
  *got = 0;
  if (fd < 0) {
    *error = EBADF;
    return IoStatus::kError;
  }
  for (;;) {
    IoStatus ready = WaitReady(fd, POLLIN, deadlineUs, stop, error);
    if (ready != IoStatus::kOk) return ready;
    // MSG_DONTWAIT keeps a reader that lost the data to another from blocking. EAGAIN goes back to
    // waiting under the same deadline.
    ssize_t n = core::Sys().recv(fd, buf, len, MSG_DONTWAIT);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return IoStatus::kOk;
    }
    // A zero-byte read means end of stream only when bytes were asked for. With len 0 the result
    // is kOk with *got 0.
    if (n == 0) return len == 0 ? IoStatus::kOk : IoStatus::kClosed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    *error = errno;
    return IoStatus::kError;
  }
}

// An explicit token wins. Otherwise the calling thread's token is used, which may be null.
const core::StopToken* StopOrThreads(const core::StopToken* stop) {
  return stop != nullptr ? stop : core::ThisThreadStopToken();
}

}  // namespace

IoStatus RecvSomeOn(int fd, void* buf, size_t len, size_t* got, const core::StopToken* stop, int* error) {
  // A null `error` is pointed at a local, so callers may ignore it.
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  timeval tv{0, 0};
  socklen_t tvLen = sizeof tv;
  uint64_t deadline = 0;
  // SO_RCVTIMEO is read back on every call, so the deadline follows whatever the descriptor's
  // owner set. For example, {2, 500000} gives now plus 2,500,000 us. A zero value or a failed
  // getsockopt means no deadline.
  if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &tvLen) == 0 && (tv.tv_sec != 0 || tv.tv_usec != 0)) {
    deadline = NowUs() + static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
  }
  return RecvSomeUntil(fd, buf, len, got, deadline, StopOrThreads(stop), error);
}

const char* IoStatusName(IoStatus status) {
  switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "closed";
    case IoStatus::kTimeout: return "timeout";
    case IoStatus::kStopped: return "stopped";
    case IoStatus::kError: return "error";
  }
  return "?";
}

bool ResolveIPv4(const char* host, in_addr* out) {
  if (host == nullptr || *host == '\0') return false;
  // A dotted address needs no lookup. Otherwise only the first IPv4 result is used, and the list
  // is freed.
  if (inet_pton(AF_INET, host, out) == 1) return true;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return true;
}

TcpSocket::~TcpSocket() { Close(); }

// lastError_ is atomic and has no copy constructor, so its value is read through LastError(). Only
// fd_ is taken away from the source.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : fd_(other.fd_), recvTimeoutMs_(other.recvTimeoutMs_), stop_(other.stop_), lastError_(other.LastError()) {
  other.fd_ = -1;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor already held before taking the other one. A self-move does nothing.
    Close();
    fd_ = other.fd_;
    recvTimeoutMs_ = other.recvTimeoutMs_;
    stop_ = other.stop_;
    lastError_ = other.LastError();
    other.fd_ = -1;
  }
  return *this;
}

TcpSocket TcpSocket::Adopt(int fd) { return TcpSocket(fd); }

const core::StopToken* TcpSocket::Stop() const { return StopOrThreads(stop_); }

IoStatus TcpSocket::Fail(int error) {
  lastError_ = error;
  return IoStatus::kError;
}

// A non-null `stop` replaces stop_ only for this call, and the saved token is restored before the
// outcome is judged. Any failure closes the socket and sets lastError_ afterwards.
bool TcpSocket::Connect(const char* host, uint16_t port, DWORD limitMs, const core::StopToken* stop) {
  Close();
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!ResolveIPv4(host, &addr.sin_addr)) {
    // getaddrinfo's own error code is not kept, so every failed lookup reports EHOSTUNREACH.
    lastError_ = EHOSTUNREACH;
    return false;
  }
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  const core::StopToken* saved = stop_;
  if (stop != nullptr) stop_ = stop;
  int error = 0;
  if (!SetBlocking(fd_, false)) {
    error = errno;
  } else if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
    } else {
      int waitError = 0;
      // kOk only says the socket became writable, which it also does on failure. SO_ERROR below
      // tells which it was.
      IoStatus ready = WaitReady(fd_, POLLOUT, DeadlineAfter(limitMs), Stop(), &waitError);
      if (ready == IoStatus::kTimeout) {
        error = ETIMEDOUT;
      } else if (ready == IoStatus::kStopped) {
        error = ECANCELED;
      } else if (ready == IoStatus::kError) {
        error = waitError;
      } else {
        socklen_t len = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
  }
  stop_ = saved;
  // Back in blocking mode, SendAll waits under SO_SNDTIMEO.
  if (error == 0 && !SetBlocking(fd_, true)) error = errno;
  if (error != 0) {
    Close();
    lastError_ = error;
    return false;
  }
  return true;
}

bool TcpSocket::SetSendTimeout(DWORD ms) {
  // Splits milliseconds into seconds and microseconds, so 2500 gives {2, 500000} and 0 gives no
  // limit.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    lastError_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool TcpSocket::SetRecvTimeout(DWORD ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    lastError_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  // Stored because receives here wait through poll with MSG_DONTWAIT, where SO_RCVTIMEO has no
  // effect. RecvSomeOn reads the option back instead.
  recvTimeoutMs_ = ms;
  return true;
}

namespace {

std::mutex g_deadPeerLock;
// Idle seconds, seconds between probes, and the probe count.
DeadPeerCheck g_deadPeer{10, 5, 4};  // guarded by g_deadPeerLock

}  // namespace

DeadPeerCheck GetDeadPeerCheck() {
  std::lock_guard<std::mutex> lock(g_deadPeerLock);
  return g_deadPeer;
}

DeadPeerCheck SetDeadPeerCheckForTests(const DeadPeerCheck& check) {
  std::lock_guard<std::mutex> lock(g_deadPeerLock);
  const DeadPeerCheck old = g_deadPeer;
  g_deadPeer = check;
  return old;
}

bool TcpSocket::EnableDeadPeerCheck() {
  const DeadPeerCheck c = GetDeadPeerCheck();
  const int on = 1;
  // Unacknowledged data gets as long as unanswered probes would.
  const unsigned unackedMs = static_cast<unsigned>(c.idleS + c.intervalS * c.probes) * 1000u;
  // Stops at the first option that fails, leaving the earlier ones set.
  if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &c.idleS, sizeof c.idleS) != 0 ||
      setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &c.intervalS, sizeof c.intervalS) != 0 ||
      setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &c.probes, sizeof c.probes) != 0 ||
      setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &unackedMs, sizeof unackedMs) != 0) {
    lastError_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

IoStatus TcpSocket::SendAll(const void* data, size_t len) {
  if (fd_ < 0) return Fail(EBADF);
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error instead of SIGPIPE. An
    // SO_SNDTIMEO expiry surfaces as EAGAIN and becomes kTimeout.
    ssize_t n = core::Sys().send(fd_, p, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        lastError_ = errno;
        return IoStatus::kTimeout;
      }
      return Fail(errno);
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return IoStatus::kOk;
}

IoStatus TcpSocket::RecvSome(void* buf, size_t len, size_t* got) {
  int error = 0;
  // Each call starts a fresh deadline from recvTimeoutMs_, and 0 waits without limit.
  IoStatus status = RecvSomeUntil(fd_, buf, len, got, DeadlineAfter(recvTimeoutMs_), Stop(), &error);
  if (status == IoStatus::kError) lastError_ = error;
  return status;
}

IoStatus TcpSocket::RecvExact(void* buf, size_t n, size_t* got) { return RecvAtLeast(buf, n, n, got); }

IoStatus TcpSocket::RecvAtLeast(void* buf, size_t min, size_t max, size_t* got) {
  // One deadline covers the whole loop. With 1000 ms, every piece must arrive within 1 s of the
  // call, however many pieces there are.
  const uint64_t deadline = DeadlineAfter(recvTimeoutMs_);
  char* p = static_cast<char*>(buf);
  size_t have = 0;
  IoStatus status = IoStatus::kOk;
  int error = 0;
  while (have < min && status == IoStatus::kOk) {
    size_t piece = 0;
    // Asking for up to max - have lets a single read bring more than min. Bytes already read stay
    // counted in `have` even when a later piece fails.
    status = RecvSomeUntil(fd_, p + have, max - have, &piece, deadline, Stop(), &error);
    have += piece;
  }
  if (status == IoStatus::kError) lastError_ = error;
  if (got != nullptr) *got = have;
  return status;
}

void TcpSocket::Shutdown() {
  // fd_ stays open, so a receive on another thread wakes and reads end of stream. Close must still
  // run afterwards.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Setting fd_ to -1 makes later calls and the destructor do nothing. lastError_ is left as it was.
void TcpSocket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace net
