#include "core/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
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

  // Two waiters, one Set: exactly one wakes; a second Set wakes the other.
  // (A waiter that comes late finds the event still set and takes it.)
  std::atomic<int> woken{0};
  std::thread a([&] { woken += automatic.Wait(10000); });
  std::thread b([&] { woken += automatic.Wait(10000); });
  std::this_thread::sleep_for(Ms(50));
  automatic.Set();
  for (int i = 0; i < 5000 && woken.load() == 0; ++i) std::this_thread::sleep_for(Ms(1));
  std::this_thread::sleep_for(Ms(50));
  EXPECT_EQ(woken.load(), 1);
  automatic.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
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

// A sleep never ends before its time, however short (poll() counts whole
// milliseconds, so the time left must be rounded up, not down).
TEST(Sync, SleepForNeverReturnsEarly) {
  core::StopToken token;
  for (DWORD ms : {0u, 1u, 2u, 10u}) {
    for (int round = 0; round < 50; ++round) {
      const auto start = SteadyClock::now();
      ASSERT_TRUE(token.SleepFor(ms));
      ASSERT_GE(SteadyClock::now() - start, Ms(ms)) << ms << " ms, round " << round;
    }
  }
}

// Each side of a hand-over waits for the other's change, and a stop of the
// waiter's token ends the wait; the waits use no processor time meanwhile.
TEST(SyncThreads, WaitableStateWakesOnAChangeAndOnAStop) {
  core::StopToken token;
  core::WaitableState state(0);
  std::thread other([&] {
    EXPECT_TRUE(state.CompareExchange(0, 1));
    EXPECT_TRUE(state.WaitWhile(1, &token));
    EXPECT_EQ(state.Load(), 2);
  });
  EXPECT_TRUE(state.WaitWhile(0, &token));
  EXPECT_FALSE(state.CompareExchange(0, 5));
  state.Store(2);
  other.join();

  // Timed from before the stopper starts, so that a loaded machine that is
  // slow to come back to this thread cannot shorten the measured wait.
  const auto start = SteadyClock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(Ms(50));
    token.RequestStop();
  });
  const std::clock_t cpu = std::clock();
  EXPECT_FALSE(state.WaitWhile(2, &token));
  stopper.join();
  EXPECT_GE(ElapsedMs(start), 40);
  EXPECT_LT(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, 0.03) << "the wait spun";
  EXPECT_TRUE(state.WaitWhile(3, &token)) << "a value that differs needs no wait";
  EXPECT_FALSE(state.WaitWhile(2, &token)) << "a stopped token ends the wait at once";
}

}  // namespace
