#include "core/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

int64_t ElapsedMs(SteadyClock::time_point since) {
  return std::chrono::duration_cast<Ms>(SteadyClock::now() - since).count();
}

TEST(SyncThreads, CriticalSectionIsRecursive) {
  core::CriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // same thread, second time
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt);
  cs.Leave();
  std::thread([&] { otherGotIt = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt) << "still held once";
  cs.Leave();
  std::thread([&] {
    otherGotIt = cs.TryEnter();
    if (otherGotIt) cs.Leave();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(SyncThreads, ManualResetStaysSetAutoResetReleasesOne) {
  core::Event manual(true);
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  core::Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  // Two waiters, one Set: exactly one wakes.
  std::atomic<int> woken{0};
  std::thread a([&] { woken += automatic.Wait(300); });
  std::thread b([&] { woken += automatic.Wait(300); });
  std::this_thread::sleep_for(Ms(50));
  automatic.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(SyncThreads, WaitTimesOutAfterItsLimit) {
  core::Event e(true);
  auto start = SteadyClock::now();
  EXPECT_EQ(e.WaitForSingleObject(60), core::WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 55);
}

TEST(SyncThreads, MultiWaitTimesOutAndReportsTheSetEvent) {
  core::Event a(true), b(false), c(false);
  core::Event* events[] = {&a, &b, &c};
  auto start = SteadyClock::now();
  EXPECT_EQ(core::Event::WaitMultiple(events, 3, false, 80), core::WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 75);

  std::thread setter([&] {
    std::this_thread::sleep_for(Ms(30));
    c.Set();
  });
  EXPECT_EQ(core::Event::WaitMultiple(events, 3, false, 5000), core::WAIT_OBJECT_0 + 2);
  setter.join();
  EXPECT_FALSE(c.IsSet()) << "auto-reset event consumed by the wait";

  // All-of: two of three set is not enough; the third completes the wait.
  a.Set();
  b.Set();
  EXPECT_EQ(core::Event::WaitMultiple(events, 3, true, 50), core::WAIT_TIMEOUT);
  EXPECT_TRUE(b.IsSet()) << "a failed all-of wait consumes nothing";
  std::thread late([&] {
    std::this_thread::sleep_for(Ms(30));
    c.Set();
  });
  EXPECT_EQ(core::Event::WaitMultiple(events, 3, true, 5000), core::WAIT_OBJECT_0);
  late.join();
  EXPECT_TRUE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
  EXPECT_FALSE(c.IsSet());
  EXPECT_EQ(core::Event::WaitMultiple(events, 0, false, 0), core::WAIT_FAILED);
}

TEST(SyncThreads, StopTokenWakesALongSleepAtOnce) {
  core::StopToken token;
  EXPECT_TRUE(token.SleepFor(5));
  SteadyClock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(Ms(50));
    stoppedAt = SteadyClock::now();
    token.RequestStop();
  });
  auto start = SteadyClock::now();
  EXPECT_FALSE(token.SleepFor(10000));
  auto wokeAt = SteadyClock::now();
  stopper.join();
  // Generous bounds: the point is that the stop, not the 10 s, ends the
  // sleep, also on a loaded machine under a sanitizer.
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_LT(std::chrono::duration_cast<Ms>(wokeAt - stoppedAt).count(), 1000);
  EXPECT_FALSE(token.SleepFor(10000)) << "a stopped token never sleeps";
  token.Reset();
  EXPECT_TRUE(token.SleepFor(1));
}

}  // namespace
