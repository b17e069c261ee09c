/*
 * Tests the cross-thread message delivery of MsgTarget and RecordingTarget. Posted messages are
 * handled in order on one dispatcher thread, which is not the poster's thread. A send from another
 * thread blocks until the handler has returned on the dispatcher, while a send made on the
 * dispatcher runs the handler directly. A send of a registered message id copies the pointed-to
 * record, and a stop token releases a blocked sender. Destroyed targets, and handles that outlive
 * them, are refused. RecordingTarget logs each message with its thread, parameters and copied
 * record; WaitForCount, Flush and Count let a test wait for and inspect delivery.
 */
#include "msg/msg_target.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/sync.h"

namespace {

using Ms = std::chrono::milliseconds;

TEST(MsgTargetThreads, PostKeepsOrder) {
  msg::RecordingTarget target;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(msg::PostMessageW(&target, 1000, static_cast<WPARAM>(i), 0));
  // Posts return at once; this waits until the dispatcher has handled all 200.
  ASSERT_TRUE(target.WaitForCount(200));
  auto messages = target.Messages();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(messages[i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(messages[i].thread, messages[0].thread);
    EXPECT_NE(messages[i].thread, std::this_thread::get_id());
  }
}

TEST(MsgTargetThreads, SendFromWorkerReturnsAfterTheHandlerRanOnTheDispatcher) {
  std::atomic<bool> handlerDone{false};
  msg::RecordingTarget target([&](const msg::RecordingTarget::Message& m) -> LRESULT {
    std::this_thread::sleep_for(Ms(50));
    handlerDone = true;
    return static_cast<LRESULT>(m.wParam * 2);
  });
  std::thread::id worker;
  LRESULT result = 0;
  bool doneWhenReturned = false;
  std::thread([&] {
    worker = std::this_thread::get_id();
    result = msg::SendMessageW(&target, 1724, 21, 0);
    // Read as soon as the send returns; true shows the sender waited out the handler's 50 ms sleep
    // and got 21*2=42.
    doneWhenReturned = handlerDone.load();
  }).join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(doneWhenReturned);
  ASSERT_EQ(target.Count(), 1u);
  EXPECT_NE(target.Messages()[0].thread, worker);
}

TEST(MsgTargetThreads, SendOnTheDispatcherCallsTheHandlerDirectly) {
  std::thread::id dispatcher, nested;
  msg::MsgTarget* self = nullptr;
  // On message 1 the handler sends message 2 to its own handle from the dispatcher thread, and
  // both must run on that same thread.
  msg::MsgTarget target([&](HWND hwnd, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == 1) {
      dispatcher = std::this_thread::get_id();
      return msg::SendMessageW(hwnd, 2, 0, 0);  // would deadlock if queued
    }
    nested = std::this_thread::get_id();
    return 7;
  });
  self = &target;
  EXPECT_EQ(msg::SendMessageW(self, 1, 0, 0), 7);
  EXPECT_EQ(dispatcher, nested);
}

TEST(MsgTargetThreads, SendCopiesTheRegisteredRecord) {
  struct Info {
    char name[40];
    uint32_t size;
  };
  for (msg::RecordParam param : {msg::RecordParam::kLParam, msg::RecordParam::kWParam}) {
    const bool inW = param == msg::RecordParam::kWParam;
    // Declares that message 1328 carries the address of a record of sizeof(Info) bytes in the
    // chosen parameter; the loop tries lParam, then wParam.
    msg::SetRecordSize(1328, sizeof(Info), param);
    core::Event release(true);
    msg::RecordingTarget target([&](const msg::RecordingTarget::Message&) -> LRESULT {
      release.Wait(5000);
      return 1;
    });
    core::StopToken token;
    std::thread worker([&] {
      core::ScopedThreadStopToken scope(&token);
      Info info{"file.dvf", 1234};
      const auto address = reinterpret_cast<uintptr_t>(&info);
      msg::SendMessageW(&target, 1328, inW ? address : 0, inW ? 0 : static_cast<LPARAM>(address));
      std::memset(&info, 0xEE, sizeof info);  // the sender's record is gone
    });
    ASSERT_TRUE(target.WaitForCount(1));
    // The handler is blocked on release, so stopping the token lets the sender return early. The
    // worker then overwrites info before the handler's record is examined.
    token.RequestStop();
    worker.join();
    release.Set();
    ASSERT_TRUE(target.Flush());
    auto m = target.Messages()[0];
    // The record still holds the sender's values after the overwrite, so it was copied when the
    // message was sent.
    ASSERT_EQ(m.record.size(), sizeof(Info)) << inW;
    Info seen;
    std::memcpy(&seen, m.record.data(), sizeof seen);
    EXPECT_STREQ(seen.name, "file.dvf");
    EXPECT_EQ(seen.size, 1234u);
    // Registers size 0 for this id so the next round and later tests start without a copy.
    msg::SetRecordSize(1328, 0);
  }
}

TEST(MsgTargetThreads, SendGivesUpWhenItsSenderIsStopped) {
  core::Event release(true);
  msg::RecordingTarget target([&](const msg::RecordingTarget::Message&) -> LRESULT {
    release.Wait(10000);  // the host's handler is busy
    return 5;
  });
  core::StopToken token;
  std::atomic<bool> returned{false};
  LRESULT result = -1;
  std::thread worker([&] {
    core::ScopedThreadStopToken scope(&token);
    result = msg::SendMessageW(&target, 1724, 0, 0);
    returned = true;
  });
  ASSERT_TRUE(target.WaitForCount(1));
  // Gives the sender time to return, which it must not do while the handler runs.
  std::this_thread::sleep_for(Ms(30));
  EXPECT_FALSE(returned.load()) << "waits while the handler runs";
  auto stopAt = std::chrono::steady_clock::now();
  token.RequestStop();
  worker.join();
  // Well before the handler's 10 s, with room for a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - stopAt).count(), 5000);
  // A stopped send returns 0.
  EXPECT_EQ(result, 0);
  // Lets the busy handler return before the target goes out of scope.
  release.Set();
}

TEST(MsgTargetThreads, NullHandleAndDestroyedTargetFailQuietly) {
  EXPECT_EQ(msg::PostMessageW(nullptr, 1, 0, 0), FALSE);
  EXPECT_EQ(msg::SendMessageW(nullptr, 1, 0, 0), 0);
  // Senders blocked in a target that is destroyed are released with 0.
  core::Event entered(true), release(true);
  auto target = std::make_unique<msg::MsgTarget>([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    entered.Set();
    release.Wait(5000);
    return 1;
  });
  HWND hwnd = target.get();
  // This message's handler blocks, so message 2, sent below, stays queued behind it.
  msg::PostMessageW(hwnd, 1, 0, 0);
  ASSERT_TRUE(entered.Wait(5000));
  LRESULT queuedResult = -1;
  core::Event sending(true);
  std::thread sender([&] {
    sending.Set();
    queuedResult = msg::SendMessageW(hwnd, 2, 0, 0);
  });
  EXPECT_TRUE(sending.Wait(5000));
  std::thread destroyer([&] { target.reset(); });
  // A post fails once the destruction has begun; the target lives on until
  // its handler returns. Only then is the handler let go, so the queued send
  // is never answered. (A send that comes after the destruction began is
  // refused with 0 as well.)
  bool destroying = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !destroying && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(Ms(1))) {
    // A failing post is the sign that the destruction has begun.
    destroying = msg::PostMessageW(hwnd, 3, 0, 0) == FALSE;
  }
  EXPECT_TRUE(destroying);
  if (destroying) {
    EXPECT_EQ(msg::SendMessageW(hwnd, 4, 0, 0), 0);
  }
  release.Set();
  destroyer.join();
  sender.join();
  // The queued send was never answered and was released with 0.
  EXPECT_EQ(queuedResult, 0);
}

// A handle that names a destroyed target is refused without being followed,
// also while other threads post and send to it as it goes.
TEST(MsgTargetThreads, HandleOfADestroyedTargetIsRefused) {
  for (int round = 0; round < 20; ++round) {
    auto target = std::make_unique<msg::RecordingTarget>();
    HWND hwnd = target.get();
    std::atomic<bool> gone{false};
    std::atomic<int> refusedAfter{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        for (;;) {
          // Reading gone before the calls means that, when it was already true, both calls came
          // after the reset. Each sender then stops after one such pass, so exactly four refused
          // posts are expected.
          const bool after = gone.load();
          msg::SendMessageW(hwnd, 2, 0, 0);
          const BOOL posted = msg::PostMessageW(hwnd, 1, t, 0);
          if (after) {
            refusedAfter += posted == FALSE;
            return;
          }
        }
      });
    }
    std::this_thread::sleep_for(Ms(1));
    target.reset();
    gone = true;
    for (auto& s : senders) s.join();
    EXPECT_EQ(refusedAfter.load(), 4);
  }
}

// A target made in the memory of a destroyed one (as the allocator hands an
// address straight back) does not answer to the old target's handle, only
// to its own.
TEST(MsgTargetThreads, HandleOfADestroyedTargetNamesNoTargetMadeAtItsAddress) {
  // Placement new in a local buffer makes the second target occupy exactly the first one's
  // address.
  alignas(msg::RecordingTarget) unsigned char memory[sizeof(msg::RecordingTarget)];
  auto* first = new (memory) msg::RecordingTarget();
  const HWND old = first;
  EXPECT_EQ(msg::PostMessageW(old, 1, 0, 0), TRUE);
  EXPECT_TRUE(first->WaitForCount(1));
  first->~RecordingTarget();
  auto* second = new (memory) msg::RecordingTarget();
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(memory));
  // The same address yields a different handle, so a handle holds more than the address.
  EXPECT_NE(HWND(second), old);
  EXPECT_EQ(msg::PostMessageW(old, 2, 0, 0), FALSE);
  EXPECT_EQ(msg::SendMessageW(old, 3, 0, 0), 0);
  EXPECT_EQ(msg::LiveTarget(old), nullptr);
  EXPECT_EQ(msg::PostMessageW(second, 4, 0, 0), TRUE);
  EXPECT_TRUE(second->WaitForCount(1));
  EXPECT_EQ(second->Count(), 1u);
  EXPECT_EQ(second->CountOf(4), 1u);
  // The memory is a local array and not from new, so the destructor is called by hand.
  second->~RecordingTarget();
}

}  // namespace
