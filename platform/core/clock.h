// Every time source of the system, behind one injectable clock.
//
// TickMs() is the monotonic millisecond tick that GetTickCount and timeGetTime
// stand for: 32 bits, wrapping every 49.7 days; compare ticks by unsigned
// difference. Tests install a TestClock and move it by hand, so hourly
// rollover, schedules and time-outs run without waiting. Waits and sleeps are
// not driven by the clock: they use real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/compat.h"

namespace core {

// Broken-down time, the fields of a Windows SYSTEMTIME.
struct SystemTime {
  int year;          // e.g. 2026
  int month;         // 1..12
  int dayOfWeek;     // 0 Sunday .. 6 Saturday
  int day;           // 1..31
  int hour;          // 0..23
  int minute;        // 0..59
  int second;        // 0..59
  int milliseconds;  // 0..999
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DWORD TickMs() = 0;            // monotonic, wraps at 2^32
  virtual uint64_t MonotonicUs() = 0;    // monotonic microseconds
  virtual int64_t UnixMs() = 0;          // wall clock, ms since 1970 UTC
  virtual SystemTime UtcTime() = 0;
  virtual SystemTime LocalTime() = 0;
  int64_t UnixSeconds() { return FloorDiv(UnixMs(), 1000); }

 protected:
  static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
};

// Breaks `unixMs` down as UTC (proleptic Gregorian calendar).
SystemTime BreakDownUtc(int64_t unixMs);

// The real clocks of the machine (CLOCK_MONOTONIC, CLOCK_REALTIME, the local
// time zone).
class SystemClock : public Clock {
 public:
  DWORD TickMs() override;
  uint64_t MonotonicUs() override;
  int64_t UnixMs() override;
  SystemTime UtcTime() override;
  SystemTime LocalTime() override;
};

// A clock that only moves when told. Thread-safe.
class TestClock : public Clock {
 public:
  // tick: the starting TickMs value; unixMs: the starting wall time;
  // utcOffsetMinutes: local time minus UTC.
  explicit TestClock(DWORD tick = 0, int64_t unixMs = 1767225600000 /* 2026-01-01 */,
                     int utcOffsetMinutes = 0);
  DWORD TickMs() override;
  uint64_t MonotonicUs() override;
  int64_t UnixMs() override;
  SystemTime UtcTime() override;
  SystemTime LocalTime() override;

  // Moves the tick, the microsecond counter and the wall clock forward.
  void AdvanceMs(uint64_t ms);
  void AdvanceUs(uint64_t us);
  // Sets the wall clock only (the monotonic counters keep going).
  void SetUnixMs(int64_t unixMs);
  void SetUtcOffsetMinutes(int minutes);

 private:
  std::mutex m_;
  uint64_t us_;         // monotonic microseconds; the tick is us_/1000 + tickBase_
  DWORD tickBase_;
  int64_t unixUs_;      // wall clock in microseconds
  int offsetMinutes_;
};

// The process's clock: a SystemClock unless a test installed another one.
Clock& GetClock();
// Installs `clock` (not owned; null restores the system clock). Returns the
// previous one.
Clock* SetClock(Clock* clock);

// Shorthands through the process clock.
inline DWORD GetTickCount() { return GetClock().TickMs(); }
inline DWORD timeGetTime() { return GetClock().TickMs(); }

}  // namespace core
