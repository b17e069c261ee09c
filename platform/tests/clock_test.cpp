/*
 * Checks TestClock across a tick wrap, its wall time and time zone offset, BreakDownUtc against
 * gmtime_r, and swapping the process clock with SetClock.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Clock, TestClockCarriesTheTickAcrossTheWrap) {
  core::TestClock clock(0xFFFFFFF0u);
  DWORD before = clock.TickMs();
  // 0xFFFFFFF0 plus 0x20 wraps the 32-bit tick to 0x10.
  clock.AdvanceMs(0x20);
  DWORD after = clock.TickMs();
  EXPECT_EQ(after, 0x10u);
  EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);  // unsigned difference still works
  // Microseconds count the elapsed time, not the wrapped tick: 32 ms gives 32000.
  EXPECT_EQ(clock.MonotonicUs(), 0x20u * 1000u);
}

TEST(Clock, TestClockDrivesWallTimeAndTimeZone) {
  // 2026-03-02 23:59:59.500 UTC, a Monday.
  core::TestClock clock(0, 1772495999500, 60);
  core::SystemTime utc = clock.UtcTime();
  EXPECT_EQ(utc.year, 2026);
  EXPECT_EQ(utc.month, 3);
  EXPECT_EQ(utc.day, 2);
  EXPECT_EQ(utc.dayOfWeek, 1);
  EXPECT_EQ(utc.hour, 23);
  EXPECT_EQ(utc.milliseconds, 500);
  core::SystemTime local = clock.LocalTime();
  EXPECT_EQ(local.day, 3);
  EXPECT_EQ(local.hour, 0);
  EXPECT_EQ(local.dayOfWeek, 2);
  clock.AdvanceMs(500);
  EXPECT_EQ(clock.UtcTime().day, 3);
  EXPECT_EQ(clock.UnixSeconds(), 1772496000);
}

TEST(Clock, BreakDownAgreesWithTheCLibrary) {
  // Includes a negative value, a time before 1970.
  for (int64_t secs : {0LL, 951782400LL, 4102444799LL, 1709208000LL, -86400LL}) {
    time_t t = static_cast<time_t>(secs);
    std::tm ref{};
    gmtime_r(&t, &ref);
    core::SystemTime st = core::BreakDownUtc(secs * 1000);
    EXPECT_EQ(st.year, ref.tm_year + 1900) << secs;
    EXPECT_EQ(st.month, ref.tm_mon + 1) << secs;
    EXPECT_EQ(st.day, ref.tm_mday) << secs;
    EXPECT_EQ(st.dayOfWeek, ref.tm_wday) << secs;
    EXPECT_EQ(st.hour, ref.tm_hour) << secs;
  }
}

TEST(Clock, ProcessClockCanBeReplaced) {
  core::TestClock clock(1234);
  core::Clock* previous = core::SetClock(&clock);
  EXPECT_EQ(core::GetTickCount(), 1234u);
  clock.AdvanceMs(10);
  EXPECT_EQ(core::timeGetTime(), 1244u);
  // Restoring the previous clock keeps later tests on the process clock.
  core::SetClock(previous);
  EXPECT_NE(&core::GetClock(), &clock);
}

}  // namespace
