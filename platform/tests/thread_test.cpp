/*
 * Checks core::WorkerThread. Start runs a callable on a new thread and refuses a second one until
 * Join. IsCurrentThread is true only inside that thread, and Join can be called again. A
 * thread-creation failure injected by FailNth leaves the object free to start again.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "core/syscalls.h"

namespace {

TEST(WorkerThread, RunsJoinsAndKnowsItsOwnThread) {
  core::WorkerThread t;
  std::atomic<bool> insideIsCurrent{false};
  ASSERT_TRUE(t.Start([&] { insideIsCurrent = t.IsCurrentThread(); }));
  // The first thread may already have finished, but it has not been joined, so Start still
  // refuses.
  EXPECT_FALSE(t.Start([] {})) << "one thread at a time";
  EXPECT_FALSE(t.IsCurrentThread());
  EXPECT_TRUE(t.Join());
  EXPECT_TRUE(insideIsCurrent.load());
  EXPECT_FALSE(t.Joinable());
  EXPECT_TRUE(t.Join()) << "joining nothing is harmless";
}

TEST(WorkerThread, ReportsAFailedStart) {
  // Only the first thread-creation call fails, with EAGAIN.
  core::testing::FailNth fail(core::testing::Call::ThreadCreate, 1, EAGAIN);
  core::WorkerThread t;
  bool ran = false;
  EXPECT_FALSE(t.Start([&] { ran = true; }));
  EXPECT_FALSE(t.Joinable());
  EXPECT_TRUE(t.Start([&] { ran = true; })) << "only the first call fails";
  t.Join();
  EXPECT_TRUE(ran);
}

}  // namespace
