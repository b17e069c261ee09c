// The splitter: it cuts the bytes received into a client's frame ring into
// frame records and publishes them to the decode thread.
//
// Bytes are received straight into the slot the decoder reads. A record that
// arrives in pieces is completed in place; of a burst that holds several
// records, each record after the first is moved once, to the start of its own
// slot, and so is a trailing partial record. No byte moves twice. A record
// longer than a slot (head and payload) is a stream error: it is never
// published.
#pragma once

#include <cstddef>

#include "core/compat.h"
#include "wire/FrameRing.h"
#include "wire/WireRecords.h"

// How a client kind splits.
struct SplitterRules {
  size_t headSize = FRAME_HEAD_SIZE;  // 16 or 18
  bool checkFlagPerRecord = false;    // test the receive flag before every record
  bool countUnderLock = false;        // raise the count inside the client lock (else interlocked only)
  DWORD fullRingWaitMs = 40;          // step while a remainder waits for a free slot
  bool reportFullRing = false;        // debug text on each such step
  int screenId = 0;                   // for that text
};
// DVR clients: head size by version byte, the flag tested per record, 20 ms
// steps with the debug text.
SplitterRules DvrSplitterRules(BYTE version, int screenId);
// Camera clients: 18-byte heads, 40 ms steps.
SplitterRules CamSplitterRules();

// Called on the receive thread for every complete record, at its final place
// at the start of its slot, before the record is published: the recording
// hand-off and the camera's motion step go here.
class FrameRecordHook {
 public:
  virtual ~FrameRecordHook() = default;
  virtual void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) = 0;
};

// A hook that runs `steps(record, length, head)`.
template <class Steps>
class FrameRecordSteps : public FrameRecordHook {
 public:
  explicit FrameRecordSteps(Steps steps) : steps_(steps) {}
  void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) override {
    steps_(record, length, head);
  }

 private:
  Steps steps_;
};

// The splitter: `received` new bytes sit in the write slot behind the
// *recvLen held before. Publishes every complete record; waits (in
// rules.fullRingWaitMs steps) while bytes remain and the ring is full.
int SplitReceivedBytes(const FrameRingView& ring, const SplitterRules& rules, FrameRecordHook* hook, int received);

// The producer's whole step, for code that is not a client (tests, tools,
// benchmarks): ReceiveIntoRing, then SplitReceivedBytes over what arrived.
int ReceiveIntoRing(const FrameRingView& ring, const SplitterRules& rules, FrameRecordHook* hook,
                    FrameByteSource& source);
