// Locks, events and stop tokens with the semantics the Windows design relies
// on.
//
// CriticalSection is recursive: the owning thread may enter it again and must
// leave it as often. Event is a Win32 event: manual-reset events stay set
// until Reset(); auto-reset events release one waiter and clear themselves.
// Waits take milliseconds, INFINITE for no limit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/compat.h"

namespace core {

class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Leave() { m_.unlock(); }
  // BasicLockable, for std::lock_guard and std::unique_lock.
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds a CriticalSection for a scope.
class CsLock {
 public:
  explicit CsLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CsLock() { cs_.Leave(); }
  CsLock(const CsLock&) = delete;
  CsLock& operator=(const CsLock&) = delete;

 private:
  CriticalSection& cs_;
};

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was (or became) set within `ms`; an auto-reset event
  // is consumed by a successful wait.
  bool Wait(DWORD ms);
  DWORD WaitForSingleObject(DWORD ms) { return Wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

  // WaitForMultipleObjects: with waitAll false, returns WAIT_OBJECT_0 + the
  // index of the first set event (consuming it if auto-reset); with waitAll
  // true, waits until all are set at once and consumes the auto-reset ones.
  // WAIT_TIMEOUT when `ms` passes first; WAIT_FAILED for no events or a null.
  static DWORD WaitMultiple(Event* const* events, size_t count, bool waitAll, DWORD ms);

 private:
  struct Waiter;
  void NotifyLocked();

  const bool manual_;
  bool set_;                      // guarded by the events' lock
  std::condition_variable cv_;    // single-event waiters
  std::vector<Waiter*> waiters_;  // multi-event waiters; guarded by the events' lock
};

// A cooperative stop request: an atomic flag plus an eventfd that becomes
// readable on stop, so a stop also wakes a poll() on a socket, and a list of
// condition variables that a stop notifies, so it also ends a wait on one.
class StopToken {
 public:
  // Throws std::runtime_error when the eventfd cannot be had (the process is
  // out of descriptors): whatever holds a token cannot be made then.
  StopToken();
  ~StopToken();
  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  void RequestStop();
  bool StopRequested() const { return stopped_.load(std::memory_order_acquire); }
  // Clears the request (for a token that is reused across starts).
  void Reset();
  // Sleeps `ms` milliseconds unless a stop comes first; never less than `ms`.
  // Returns true when it slept the whole time, false when woken by a stop
  // (also when already stopped).
  bool SleepFor(DWORD ms) const;
  // Readable while a stop is requested; never read by callers.
  int Fd() const { return fd_; }

  // While it lives, a stop of `token` (null: none) notifies `cv` with `m`
  // held, so a wait on `cv` under `m` whose predicate looks at
  // StopRequested() ends on a stop. Make it before locking `m`, and let it
  // go only after `m` is unlocked.
  class WakeOnStop {
   public:
    WakeOnStop(const StopToken* token, std::mutex& m, std::condition_variable& cv);
    ~WakeOnStop();
    WakeOnStop(const WakeOnStop&) = delete;
    WakeOnStop& operator=(const WakeOnStop&) = delete;

   private:
    friend class StopToken;
    const StopToken* token_;
    std::mutex& m_;
    std::condition_variable& cv_;
  };

 private:
  std::atomic<bool> stopped_{false};
  int fd_;
  mutable std::mutex wakersLock_;
  mutable std::vector<WakeOnStop*> wakers_;  // guarded by wakersLock_
};

// An int state that threads hand each other (a hand-over between two
// worker threads): every change wakes the threads that wait for one, and a
// stop of the waiter's token ends its wait.
class WaitableState {
 public:
  explicit WaitableState(int initial) : value_(initial) {}
  WaitableState(const WaitableState&) = delete;
  WaitableState& operator=(const WaitableState&) = delete;

  int Load() const { return value_.load(std::memory_order_acquire); }
  void Store(int value);
  // Sets `desired` when the value is `expected`; true when it did.
  bool CompareExchange(int expected, int desired);
  // Waits, using no processor time, while the value is `value`. True once
  // it differs; false when `stop` (null: none) is requested first.
  bool WaitWhile(int value, const StopToken* stop) const;

 private:
  std::atomic<int> value_;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;  // notified under m_ on every change
};

// The stop token of the calling thread, if the thread has one (a client's
// worker thread does). Blocking calls that the design lets a stop interrupt,
// such as SendMessageW from a worker, consult it.
const StopToken* ThisThreadStopToken();

// Installs `token` as the calling thread's stop token for a scope.
class ScopedThreadStopToken {
 public:
  explicit ScopedThreadStopToken(const StopToken* token);
  ~ScopedThreadStopToken();
  ScopedThreadStopToken(const ScopedThreadStopToken&) = delete;
  ScopedThreadStopToken& operator=(const ScopedThreadStopToken&) = delete;

 private:
  const StopToken* previous_;
};

// Interlocked operations on 32-bit values, for code written around them.
inline LONG InterlockedIncrement(std::atomic<LONG>& v) { return v.fetch_add(1, std::memory_order_acq_rel) + 1; }
inline LONG InterlockedDecrement(std::atomic<LONG>& v) { return v.fetch_sub(1, std::memory_order_acq_rel) - 1; }

}  // namespace core
