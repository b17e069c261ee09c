#include "wire/FrameSplitter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/debug.h"

namespace {

void SleepMs(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Publishes the record at the start of the write slot and moves the write
// slot on. The count is always raised atomically, since the consumer lowers
// it without the lock; the DVR clients also hold the client lock for it.
void Publish(const FrameRingView& r, const SplitterRules& rules) {
  if (rules.countUnderLock) {
    core::CsLock lock(*r.clientLock);
    r.frameCount->fetch_add(1, std::memory_order_acq_rel);
  } else {
    r.frameCount->fetch_add(1, std::memory_order_acq_rel);
  }
  *r.writeSlot = (*r.writeSlot + 1) % r.slotCount;
}

// Waits until the write slot is free for the bytes that remain. False when
// the receive flag is found clear.
bool WaitForFreeSlot(const FrameRingView& r, const SplitterRules& rules) {
  // Usually there is room: the count only falls while the producer is here.
  if (r.Receiving() && r.frameCount->load(std::memory_order_acquire) < r.slotCount) return true;
  for (;;) {
    {
      core::CsLock lock(*r.clientLock);
      if (!r.Receiving()) return false;
      if (r.frameCount->load(std::memory_order_acquire) < r.slotCount) return true;
    }
    if (rules.reportFullRing) {
      char text[48];
      std::snprintf(text, sizeof text, "id: %d  buffer is fulled..\n", rules.screenId);
      core::OutputDebugText(text);
    }
    SleepMs(rules.fullRingWaitMs);
  }
}

}  // namespace

SplitterRules DvrSplitterRules(BYTE version, int screenId) {
  SplitterRules r;
  r.headSize = FrameHeadSizeForVersion(version);
  r.checkFlagPerRecord = true;
  r.countUnderLock = true;
  r.fullRingWaitMs = 20;
  r.reportFullRing = true;
  r.screenId = screenId;
  return r;
}

SplitterRules CamSplitterRules() { return SplitterRules(); }

int SplitReceivedBytes(const FrameRingView& r, const SplitterRules& rules, FrameRecordHook* hook, int received) {
  const size_t h = rules.headSize;
  const size_t slotSize = static_cast<size_t>(r.slotSize);
  if (received < 0 || *r.recvLen < 0 || static_cast<size_t>(*r.recvLen) + static_cast<size_t>(received) > slotSize) {
    return SPLIT_STREAM_ERROR;
  }
  // The unsplit bytes: `len` of them at `source + off`. They start in the write slot;
  // once a record is published the rest stays where it arrived and each
  // further record is moved from there to the start of its own slot.
  BYTE* const source = r.Slot(*r.writeSlot);
  size_t off = 0;
  size_t len = static_cast<size_t>(*r.recvLen) + static_cast<size_t>(received);
  bool atSlotStart = true;
  *r.recvLen = static_cast<int>(len);

  while (len >= h) {
    if (rules.checkFlagPerRecord && !r.Receiving()) return SPLIT_STOPPED;
    const BYTE* at = source + off;
    _FRAME_HEAD head = DecodeAnyFrameHead(at, h);
    const uint64_t total = static_cast<uint64_t>(h) + head.dwLength;
    if (total > slotSize) return SPLIT_STREAM_ERROR;
    if (total > len) break;
    BYTE* slot = r.Slot(*r.writeSlot);
    // memmove: when the ring has come round to the source slot, the record
    // moves towards that slot's start; the bytes behind it stay untouched.
    if (!atSlotStart) std::memmove(slot, at, static_cast<size_t>(total));
    if (hook != nullptr) hook->OnCompleteRecord(slot, static_cast<size_t>(total), head);
    off += static_cast<size_t>(total);
    len -= static_cast<size_t>(total);
    *r.recvLen = 0;
    Publish(r, rules);
    if (len == 0) return SPLIT_CONTINUE;
    if (!WaitForFreeSlot(r, rules)) return SPLIT_STOPPED;
    atSlotStart = false;
  }
  if (!atSlotStart) std::memmove(r.Slot(*r.writeSlot), source + off, len);
  *r.recvLen = static_cast<int>(len);
  return SPLIT_CONTINUE;
}

int ReceiveIntoRing(const FrameRingView& r, const SplitterRules& rules, FrameRecordHook* hook,
                    FrameByteSource& source) {
  int received = 0;
  int result = ReceiveIntoRing(r, source, &received);
  if (result == SPLIT_CONTINUE && received > 0) result = SplitReceivedBytes(r, rules, hook, received);
  return result;
}
