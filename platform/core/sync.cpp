/*
 * Implements events over one process-wide mutex and condition variables, and stop tokens over an
 * atomic flag, an eventfd and a list of condition variables to notify. Every event's flag and
 * waiter list sit under EventsLock, so an all-of wait tests and consumes several events
 * atomically. A WaitableState waits under its own mutex, and a WakeOnStop links that wait to a
 * StopToken.
 */
#include "core/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace core {
namespace {

// One lock for every event: it keeps multi-event waits (all-of and any-of)
// simple and atomic. Events are few and their operations short.
std::mutex& EventsLock() {
  // Made on first use, whatever the order in which load-time code reaches it.
  static std::mutex m;
  return m;
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point Deadline(DWORD ms) {
  return SteadyClock::now() + std::chrono::milliseconds(ms);
}

thread_local const StopToken* t_stopToken = nullptr;

}  // namespace

// Registered on every event a WaitMultiple watches, so a Set of any of them wakes it.
struct Event::Waiter {
  std::condition_variable cv;
};

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

Event::~Event() = default;

// Caller holds EventsLock. A manual-reset event wakes every single-event waiter; an auto-reset one
// wakes only one, as only one can take the flag. Multi-event waiters are all woken, since each
// rechecks its own condition.
void Event::NotifyLocked() {
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
  for (Waiter* w : waiters_) w->cv.notify_all();
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(EventsLock());
  set_ = true;
  NotifyLocked();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventsLock());
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(EventsLock());
  return set_;
}

bool Event::Wait(DWORD ms) {
  std::unique_lock<std::mutex> lock(EventsLock());
  auto ready = [this] { return set_; };
  if (ms == INFINITE) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_until(lock, Deadline(ms), ready)) {
    return false;
  }
  // Clearing under the same lock that the check held means one Set of an auto-reset event
  // satisfies at most one waiter.
  if (!manual_) set_ = false;
  return true;
}

DWORD Event::WaitMultiple(Event* const* events, size_t count, bool waitAll, DWORD ms) {
  if (!events || count == 0) return WAIT_FAILED;
  for (size_t i = 0; i < count; ++i) {
    if (!events[i]) return WAIT_FAILED;
  }
  Waiter waiter;
  std::unique_lock<std::mutex> lock(EventsLock());
  // With waitAll nothing is consumed unless every event is set. Otherwise the lowest set index
  // wins: with events 1 and 3 set the result is WAIT_OBJECT_0 + 1, and only event 1 is consumed.
  auto check = [&]() -> DWORD {
    if (waitAll) {
      for (size_t i = 0; i < count; ++i) {
        if (!events[i]->set_) return WAIT_TIMEOUT;
      }
      for (size_t i = 0; i < count; ++i) {
        if (!events[i]->manual_) events[i]->set_ = false;
      }
      return WAIT_OBJECT_0;
    }
    for (size_t i = 0; i < count; ++i) {
      if (events[i]->set_) {
        if (!events[i]->manual_) events[i]->set_ = false;
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    return WAIT_TIMEOUT;
  };
  DWORD result = check();
  if (result != WAIT_TIMEOUT || ms == 0) return result;
  // Registered while the lock is still held, so no Set falls between the check and the wait. The
  // waiter lives on this frame and is removed from every list before returning.
  for (size_t i = 0; i < count; ++i) events[i]->waiters_.push_back(&waiter);
  auto deadline = Deadline(ms);
  for (;;) {
    if (ms == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      result = check();
      break;
    }
    result = check();
    if (result != WAIT_TIMEOUT) break;
  }
  for (size_t i = 0; i < count; ++i) {
    auto& list = events[i]->waiters_;
    auto it = std::find(list.begin(), list.end(), &waiter);
    if (it != list.end()) list.erase(it);
  }
  return result;
}

StopToken::StopToken() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without an eventfd nothing could be woken cooperatively.
  if (fd_ < 0) {
    char what[128];
    std::snprintf(what, sizeof what, "StopToken: eventfd: %s", std::strerror(errno));
    throw std::runtime_error(what);
  }
}

StopToken::~StopToken() { close(fd_); }

void StopToken::RequestStop() {
  // Only the first request writes and notifies; later ones return at once.
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  uint64_t one = 1;
  ssize_t r;
  do {
    r = write(fd_, &one, sizeof one);
  } while (r < 0 && errno == EINTR);
  std::lock_guard<std::mutex> lock(wakersLock_);
  for (WakeOnStop* w : wakers_) {
    // Taking the waiter's lock orders the notification after its check of
    // the flag: it is either about to see the stop or already waiting.
    std::lock_guard<std::mutex> waiter(w->m_);
    w->cv_.notify_all();
  }
}

StopToken::WakeOnStop::WakeOnStop(const StopToken* token, std::mutex& m, std::condition_variable& cv)
    : token_(token), m_(m), cv_(cv) {
  if (!token_) return;
  std::lock_guard<std::mutex> lock(token_->wakersLock_);
  token_->wakers_.push_back(this);
}

StopToken::WakeOnStop::~WakeOnStop() {
  if (!token_) return;
  std::lock_guard<std::mutex> lock(token_->wakersLock_);
  auto& list = token_->wakers_;
  list.erase(std::find(list.begin(), list.end(), this));
}

void WaitableState::Store(int value) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Storing under m_ keeps a waiter from missing the change between its predicate check and its
    // sleep.
    value_.store(value, std::memory_order_release);
  }
  cv_.notify_all();
}

bool WaitableState::CompareExchange(int expected, int desired) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(m_);
    changed = value_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
  }
  if (changed) cv_.notify_all();
  return changed;
}

bool WaitableState::WaitWhile(int value, const StopToken* stop) const {
  // Made before locking m_: RequestStop takes wakersLock_ and then m_, so registering with m_ held
  // would take the two in the opposite order.
  StopToken::WakeOnStop wake(stop, m_, cv_);
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] { return Load() != value || (stop && stop->StopRequested()); });
  return Load() != value;
}

void StopToken::Reset() {
  uint64_t value;
  // Reading an eventfd yields its count and zeroes it. With nothing pending, the non-blocking read
  // fails and the loop ends.
  while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
  stopped_.store(false, std::memory_order_release);
}

bool StopToken::SleepFor(DWORD ms) const {
  if (StopRequested()) return false;
  const auto deadline = Deadline(ms);
  for (;;) {
    const auto now = SteadyClock::now();
    if (now >= deadline) return !StopRequested();
    // poll() counts whole milliseconds: the time left is rounded up, so a
    // sleep never ends before its deadline.
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (r > 0 || StopRequested()) return false;
    // An interrupted poll goes round again on the time left. Any other failure ends the sleep,
    // returning true unless a stop came.
    if (r < 0 && errno != EINTR) return !StopRequested();
  }
}

const StopToken* ThisThreadStopToken() { return t_stopToken; }

ScopedThreadStopToken::ScopedThreadStopToken(const StopToken* token) : previous_(t_stopToken) {
  t_stopToken = token;
}

ScopedThreadStopToken::~ScopedThreadStopToken() { t_stopToken = previous_; }

}  // namespace core
