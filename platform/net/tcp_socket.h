// A TCP client socket over IPv4, the part of Windows Sockets that the stream
// clients use.
//
// Connects are non-blocking underneath and bounded: the DVR's "blocking"
// connect stands for the system's own limit (kBlockingConnectMs), the
// camera's connect for its 5 s limit; either ends early when the stop token
// is set, and success is judged by SO_ERROR once the socket is writable.
// Receives wait at most the receive time-out and wake on a stop or on
// Shutdown() from another thread. Every send uses MSG_NOSIGNAL. Sends and
// receives go through core::Sys(), so tests can fail them.
//
// Threads: one thread receives while another may send (SendAll) or call
// Shutdown(); Close() only once no other thread uses the socket.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/compat.h"
#include "core/sync.h"

namespace net {

enum class IoStatus {
  kOk,       // the call did what was asked
  kClosed,   // the peer closed the connection (orderly end of stream)
  kTimeout,  // the time-out passed first
  kStopped,  // the stop token was set
  kError,    // a socket error; LastError() tells which
};

const char* IoStatusName(IoStatus status);

// The bound that stands for a blocking connect's own system time-out.
constexpr DWORD kBlockingConnectMs = 21000;
// The network camera's connect limit.
constexpr DWORD kCameraConnectMs = 5000;

// `host` as a dotted IPv4 address, else the first IPv4 address it resolves
// to. False for a null or empty host or a failed lookup.
bool ResolveIPv4(const char* host, in_addr* out);

// One receive on a connected descriptor that some other owner keeps (a
// client's socket value): waits at most the socket's SO_RCVTIMEO, wakes on a
// stop (the calling thread's token when `stop` is null) or a shutdown, then
// reads at most `len` bytes. Results as TcpSocket::RecvSome; *error gets the
// errno of a kError.
IoStatus RecvSomeOn(int fd, void* buf, size_t len, size_t* got, const core::StopToken* stop = nullptr,
                    int* error = nullptr);

// How a connection that waits with no time-out finds a peer that is gone
// (powered off, cut off, restarted and its connections forgotten): TCP
// keep-alive probes after `idleS` seconds without traffic, one every
// `intervalS`, and the connection fails (ETIMEDOUT) once `probes` went
// unanswered or, with data sent, once it stayed unacknowledged for that
// long. A peer that is alive answers the probes from its kernel however long
// its program pauses.
struct DeadPeerCheck {
  int idleS;
  int intervalS;
  int probes;
};
// The values EnableDeadPeerCheck uses: 10 s, 5 s, 4 probes (a peer that is
// gone is found within 30 s of its last data).
DeadPeerCheck GetDeadPeerCheck();
// For tests: the values later EnableDeadPeerCheck calls use; gives the old.
DeadPeerCheck SetDeadPeerCheckForTests(const DeadPeerCheck& check);

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Takes ownership of a connected descriptor (an accepted one, say).
  static TcpSocket Adopt(int fd);

  // Closes any socket held, then connects to host:port within `limitMs`.
  // False on a failed lookup, a refusal, the limit or a stop; the socket is
  // then closed and LastError() says why (ETIMEDOUT for the limit, ECANCELED
  // for a stop).
  bool Connect(const char* host, uint16_t port, DWORD limitMs, const core::StopToken* stop = nullptr);

  // SO_SNDTIMEO / SO_RCVTIMEO, in ms; 0 means no limit.
  bool SetSendTimeout(DWORD ms);
  bool SetRecvTimeout(DWORD ms);

  // SO_KEEPALIVE, TCP_KEEPIDLE/KEEPINTVL/KEEPCNT and TCP_USER_TIMEOUT as
  // GetDeadPeerCheck() gives them.
  bool EnableDeadPeerCheck();

  // The stop token that receives watch besides the time-out; when none is
  // set, the calling thread's token (core::ThisThreadStopToken()) is used.
  void SetStopToken(const core::StopToken* stop) { stop_ = stop; }

  // Sends all `len` bytes, looping over partial sends and EINTR.
  IoStatus SendAll(const void* data, size_t len);
  // One receive of at most `len` bytes: kOk with *got > 0, kClosed at the
  // end of the stream, kTimeout, kStopped or kError.
  IoStatus RecvSome(void* buf, size_t len, size_t* got);
  // Receives exactly `n` bytes, all within one receive time-out. On any
  // other outcome *got (when given) tells how many bytes did arrive.
  IoStatus RecvExact(void* buf, size_t n, size_t* got = nullptr);
  // Receives at least `min` and at most `max` bytes, all within one receive
  // time-out however they are cut: kOk once `min` have arrived. *got (when
  // given) tells how many did, whatever the outcome.
  IoStatus RecvAtLeast(void* buf, size_t min, size_t max, size_t* got = nullptr);

  // shutdown(SHUT_RDWR): wakes a receive blocked on another thread.
  void Shutdown();
  void Close();

  bool IsValid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  int LastError() const { return lastError_.load(std::memory_order_relaxed); }

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  const core::StopToken* Stop() const;
  IoStatus Fail(int error);

  int fd_ = -1;
  DWORD recvTimeoutMs_ = 0;
  const core::StopToken* stop_ = nullptr;
  std::atomic<int> lastError_{0};  // written by whichever thread failed last
};

}  // namespace net
