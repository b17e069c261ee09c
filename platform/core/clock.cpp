/*
 * Supplies the process's time through one swappable Clock. SystemClock reads the kernel's
 * monotonic and real-time clocks and the local zone. TestClock keeps its own counters under a
 * mutex, and they move only when Advance or Set is called. GetClock returns whichever clock
 * SetClock last stored in an atomic pointer, or an immortal SystemClock when none is stored.
 */
#include "core/clock.h"

#include <ctime>

#include "core/init_order.h"

namespace core {
namespace {

Immortal<SystemClock> g_systemClock QZ_PLATFORM_INIT;  // used by threads that outlive exit's destructors
// Null while no test clock is installed; only SetClock writes it and GetClock reads it.
std::atomic<Clock*> g_clock{nullptr};

SystemTime FromTm(const std::tm& t, int ms) {
  // std::tm counts years from 1900 and months from 0.
  return SystemTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_wday, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms};
}

timespec Now(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts;
}

}  // namespace

SystemTime BreakDownUtc(int64_t unixMs) {
  int64_t secs = unixMs / 1000;
  int64_t ms = unixMs % 1000;
  // Division truncates toward zero, so negative times are floored by hand: unixMs = -1 becomes
  // secs -1 and ms 999, then days -1 and rem 86399 (23:59:59).
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Days since 1970-01-01 to civil date (H. Hinnant's algorithm).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  // days % 7 lies in -6..6, and adding 11 keeps the sum positive before the final modulo; days =
  // -1 gives (-1 + 11) % 7 = 3, a Wednesday.
  int64_t wday = (days % 7 + 11) % 7;  // 1970-01-01 was a Thursday (4)
  return SystemTime{static_cast<int>(y), static_cast<int>(m), static_cast<int>(wday), static_cast<int>(d),
                    static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60),
                    static_cast<int>(ms)};
}

DWORD SystemClock::TickMs() {
  timespec ts = Now(CLOCK_MONOTONIC);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

uint64_t SystemClock::MonotonicUs() {
  timespec ts = Now(CLOCK_MONOTONIC);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

int64_t SystemClock::UnixMs() {
  timespec ts = Now(CLOCK_REALTIME);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

SystemTime SystemClock::UtcTime() { return BreakDownUtc(UnixMs()); }

SystemTime SystemClock::LocalTime() {
  int64_t ms = UnixMs();
  // Floored so that the millisecond remainder stays in 0..999 before 1970 as well: ms = -1500
  // gives secs -2 and a remainder of 500.
  time_t secs = static_cast<time_t>(FloorDiv(ms, 1000));
  std::tm t{};
  localtime_r(&secs, &t);
  return FromTm(t, static_cast<int>(ms - static_cast<int64_t>(secs) * 1000));
}

TestClock::TestClock(DWORD tick, int64_t unixMs, int utcOffsetMinutes)
    : us_(0), tickBase_(tick), unixUs_(unixMs * 1000), offsetMinutes_(utcOffsetMinutes) {}

DWORD TestClock::TickMs() {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<DWORD>(tickBase_ + us_ / 1000);
}

uint64_t TestClock::MonotonicUs() {
  std::lock_guard<std::mutex> lock(m_);
  return us_;
}

int64_t TestClock::UnixMs() {
  std::lock_guard<std::mutex> lock(m_);
  return FloorDiv(unixUs_, 1000);
}

SystemTime TestClock::UtcTime() { return BreakDownUtc(UnixMs()); }

SystemTime TestClock::LocalTime() {
  int offset;
  {
    std::lock_guard<std::mutex> lock(m_);
    offset = offsetMinutes_;
  }
  return BreakDownUtc(UnixMs() + static_cast<int64_t>(offset) * 60000);
}

void TestClock::AdvanceMs(uint64_t ms) { AdvanceUs(ms * 1000); }

void TestClock::AdvanceUs(uint64_t us) {
  std::lock_guard<std::mutex> lock(m_);
  us_ += us;
  unixUs_ += static_cast<int64_t>(us);
}

void TestClock::SetUnixMs(int64_t unixMs) {
  std::lock_guard<std::mutex> lock(m_);
  unixUs_ = unixMs * 1000;
}

void TestClock::SetUtcOffsetMinutes(int minutes) {
  std::lock_guard<std::mutex> lock(m_);
  offsetMinutes_ = minutes;
}

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_systemClock.value;
}

Clock* SetClock(Clock* clock) {
  Clock* prev = g_clock.exchange(clock, std::memory_order_acq_rel);
  // A null previous value is reported as the system clock, so handing the returned pointer back to
  // SetClock restores the earlier state either way.
  return prev ? prev : &g_systemClock.value;
}

}  // namespace core
