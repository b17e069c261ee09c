/*
 * Tests the frame ring: each slot is followed by zeroed padding, and the producer step receives
 * bytes into the write slot and splits them into records. The reader peeks at and releases slots
 * in order. The DVR and camera splitter rules differ in when they stop and in whether they wait
 * for the client lock. A scripted FrameByteSource returns set receive outcomes in order, and
 * Record builds one encoded frame head followed by its payload.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "core/syscalls.h"
#include "patterned_malloc.h"
#include "wire/FrameSplitter.h"

namespace {

// The paddings are zero whatever the allocator hands out, and the slots are
// left untouched (their pages cost no memory until records arrive): the
// ring comes from an allocator that fills it with a pattern first.
TEST(FrameRing, AllocationIsPaddedUntouchedAndChecked) {
  BYTE* ring;
  {
    // The patterned allocator is live only for this allocation, so Untouched can show which slot
    // bytes AllocFrameRing wrote.
    qztest::PatternedMalloc patterned;
    ring = AllocFrameRing(DVR_RING_SLOTS, DVR_RING_SLOT_SIZE);
  }
  ASSERT_NE(ring, nullptr);
  // Slots follow one another with a stride of the slot size plus FRAME_SLOT_PADDING.
  EXPECT_EQ(FrameSlot(ring, DVR_RING_SLOT_SIZE, 1) - ring, DVR_RING_SLOT_SIZE + FRAME_SLOT_PADDING);
  for (int i = 0; i < DVR_RING_SLOTS; ++i) {
    const BYTE* slot = FrameSlot(ring, DVR_RING_SLOT_SIZE, i);
    const BYTE* padding = slot + DVR_RING_SLOT_SIZE;
    EXPECT_EQ(qztest::PatternedMalloc::Untouched(slot, DVR_RING_SLOT_SIZE), size_t(DVR_RING_SLOT_SIZE)) << "slot " << i;
    EXPECT_EQ(std::count(padding, padding + FRAME_SLOT_PADDING, 0), FRAME_SLOT_PADDING) << "slot " << i;
  }
  FreeFrameRing(ring);
  // A ring of zero slots and a slot size of 17 are both refused with null.
  EXPECT_EQ(AllocFrameRing(0, 4096), nullptr);
  EXPECT_EQ(AllocFrameRing(4, 17), nullptr);
  core::testing::FailNth fail(core::testing::Call::Malloc, 1);
  EXPECT_EQ(AllocFrameRing(QZCAM_RING_SLOTS, QZCAM_RING_SLOT_SIZE), nullptr);
}

// A byte source that hands out a script of receive outcomes.
struct Source : FrameByteSource {
  struct Step {
    net::IoStatus status;
    std::vector<BYTE> bytes;
  };
  std::vector<Step> steps;
  size_t calls = 0;
  net::IoStatus RecvSome(BYTE* buf, size_t len, size_t* got) override {
    // at() throws once the script is used up, so an unexpected extra receive fails the test
    // instead of reading past the steps.
    const Step& s = steps.at(calls++);
    *got = std::min(len, s.bytes.size());
    if (*got > 0) std::memcpy(buf, s.bytes.data(), *got);
    return s.status;
  }
};

std::vector<BYTE> Record(DWORD length, DWORD seq) {
  // Every payload byte is the low byte of seq, and the head's timestamp carries seq, so the
  // records can be told apart after reading.
  std::vector<BYTE> r(FRAME_HEAD_SIZE + length, static_cast<BYTE>(seq));
  _FRAME_HEAD head{};
  head.dwTimeStamp = seq;
  head.dwLength = length;
  EncodeFrameHead(head, r.data());
  return r;
}

TEST(FrameRing, ProducerStepReceivesIntoTheWriteSlotAndReportsLossAndStops) {
  FrameRing ring(2, 4096);
  FrameRingView v = ring.View();
  SplitterRules rules = CamSplitterRules();
  std::vector<BYTE> two = Record(100, 1), second = Record(50, 2);
  two.insert(two.end(), second.begin(), second.end());
  Source src;
  // The first 130 bytes hold all of record one and the start of record two, and the second step
  // completes record two.
  src.steps = {{net::IoStatus::kOk, std::vector<BYTE>(two.begin(), two.begin() + 130)},
               {net::IoStatus::kOk, std::vector<BYTE>(two.begin() + 130, two.end())},
               {net::IoStatus::kClosed, {}},
               {net::IoStatus::kTimeout, {}},
               {net::IoStatus::kStopped, {}}};
  FrameByteSource& fn = src;

  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_CONTINUE);
  EXPECT_EQ(FrameCountOf(v), 1);
  EXPECT_EQ(ring.m_nRecvLen, 12);
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_CONTINUE);
  EXPECT_EQ(FrameCountOf(v), 2);
  // Full ring: a pause, no receive.
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_CONTINUE);
  // Still two receives: the third call returned without touching the source.
  EXPECT_EQ(src.calls, 2u);
  BYTE* first = PeekReadSlot(v);
  ASSERT_EQ(first, v.Slot(0));
  EXPECT_EQ(DecodeFrameHead(first).dwTimeStamp, 1u);
  ReleaseReadSlot(v);
  EXPECT_EQ(DecodeFrameHead(PeekReadSlot(v)).dwTimeStamp, 2u);
  ReleaseReadSlot(v);
  EXPECT_EQ(PeekReadSlot(v), nullptr);
  // The read index has wrapped back to slot 0 of the two-slot ring.
  EXPECT_EQ(ring.m_nReadSlot, 0);

  // Both the closed and the timed-out receive report SPLIT_LOST, and kStopped reports
  // SPLIT_STOPPED.
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_LOST);
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_LOST);
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_STOPPED);
  ring.SetReceiveFlag(false);
  EXPECT_EQ(ReceiveIntoRing(v, rules, nullptr, fn), SPLIT_STOPPED);
  // With the receive flag clear the step stops without calling the source, which the unchanged
  // count of 5 shows.
  EXPECT_EQ(src.calls, 5u);
}

TEST(FrameRing, DvrRulesStopBetweenRecordsOnceTheFlagIsClear) {
  FrameRing ring(4, 4096);
  ring.SetReceiveFlag(false);
  std::vector<BYTE> r = Record(10, 1);
  std::memcpy(ring.View().Slot(0), r.data(), r.size());
  // With the flag clear, the DVR rules stop after the complete record without counting it.
  EXPECT_EQ(SplitReceivedBytes(ring.View(), DvrSplitterRules(104, 0), nullptr, static_cast<int>(r.size())),
            SPLIT_STOPPED);
  EXPECT_EQ(FrameCountOf(ring.View()), 0);
  // The camera rules, given zero new bytes, still count the record already sitting in the slot.
  EXPECT_EQ(SplitReceivedBytes(ring.View(), CamSplitterRules(), nullptr, 0), SPLIT_CONTINUE);
  EXPECT_EQ(FrameCountOf(ring.View()), 1);
}

}  // namespace

namespace {

TEST(FrameRingThreads, DvrCountWaitsForTheClientLockCameraCountDoesNot) {
  for (bool dvr : {false, true}) {
    SCOPED_TRACE(dvr ? "dvr" : "camera");
    FrameRing ring(4, 4096);
    std::vector<BYTE> r = Record(10, 1);
    std::memcpy(ring.View().Slot(0), r.data(), r.size());
    SplitterRules rules = dvr ? DvrSplitterRules(104, 0) : CamSplitterRules();
    std::atomic<bool> done{false};
    // The test takes the lock before the producer starts, so only a split that needs the lock can
    // block.
    ring.m_csClient.Enter();  // the host holds the client lock
    std::thread producer([&] {
      SplitReceivedBytes(ring.View(), rules, nullptr, static_cast<int>(r.size()));
      done = true;
    });
    // The camera's split ends while the lock is held; the DVR's cannot.
    for (int i = 0; i < (dvr ? 25 : 2500) && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(done.load(), !dvr);
    EXPECT_EQ(FrameCountOf(ring.View()), dvr ? 0 : 1);
    ring.m_csClient.Leave();
    producer.join();
    // Once the lock is released, the DVR split finishes too and counts its record.
    EXPECT_EQ(FrameCountOf(ring.View()), 1);
  }
}

}  // namespace
