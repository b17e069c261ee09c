// The frame ring of a live client and its splitter.
//
// The ring is one allocation of equal slots. The receive thread (producer)
// reads the byte stream into the write slot; the splitter cuts it into frame
// records, one complete record per slot starting at the slot's first byte,
// and publishes each by raising the frame count. The decode thread
// (consumer) takes the read slot while the count is above 0, and when done
// with it advances the read slot and decrements the count.
//
// Bytes are received straight into the slot the decoder reads. A record that
// arrives in pieces is completed in place; of a burst that holds several
// records, each record after the first is moved once, to the start of its own
// slot, and so is a trailing partial record. No byte moves twice.
//
// Every slot is followed by FRAME_SLOT_PADDING zero bytes that nothing
// writes, so a decoder may read that far past a record that ends at the
// slot's end. A record longer than a slot (head and payload) is a stream
// error: it is never published.
//
// The ring's indexes live in the client (its m_nWriteSlot, m_nRecvLen, ...);
// FrameRingView points at them, so the same code serves every client kind.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "core/compat.h"
#include "core/sync.h"
#include "net/tcp_socket.h"
#include "wire/WireRecords.h"

constexpr int FRAME_SLOT_PADDING = 64;

// One zeroed allocation of `slotCount` slots of `slotSize` bytes, each
// followed by its padding. Null on failure or bad sizes. Free with
// FreeFrameRing.
BYTE* AllocFrameRing(int slotCount, int slotSize);
void FreeFrameRing(BYTE* ring);
inline BYTE* FrameSlot(BYTE* ring, int slotSize, int index) {
  return ring + static_cast<size_t>(index) * (static_cast<size_t>(slotSize) + FRAME_SLOT_PADDING);
}

// The ring state of one client. The producer owns *writeSlot and *recvLen,
// the consumer *readSlot; *frameCount is shared and only touched atomically;
// *receiveData is the client's receive flag, read atomically.
struct FrameRingView {
  BYTE* ring = nullptr;
  int slotCount = 0;
  int slotSize = 0;
  int* writeSlot = nullptr;
  int* recvLen = nullptr;
  int* readSlot = nullptr;
  std::atomic<LONG>* frameCount = nullptr;
  const int* receiveData = nullptr;
  core::CriticalSection* clientLock = nullptr;  // guards the producer's view of the count

  BYTE* Slot(int index) const { return FrameSlot(ring, slotSize, index); }
};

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

// Results of the producer's calls.
constexpr int SPLIT_STOPPED = 0;        // the receive flag was found clear
constexpr int SPLIT_CONTINUE = 1;       // go on receiving
constexpr int SPLIT_STREAM_ERROR = -1;  // a record can never fit a slot (or bad input)
constexpr int SPLIT_LOST = -2;          // the receive failed or the peer closed

// The splitter: `received` new bytes sit in the write slot behind the
// *recvLen held before. Publishes every complete record; waits (in
// rules.fullRingWaitMs steps) while bytes remain and the ring is full.
int SplitReceivedBytes(const FrameRingView& ring, const SplitterRules& rules, FrameRecordHook* hook, int received);

// One receive of at most `len` bytes into `buf`; the socket's RecvSome.
using FrameByteSource = std::function<net::IoStatus(BYTE* buf, size_t len, size_t* got)>;

// The splitter a producer step calls with the number of bytes received.
using FrameSplitStep = std::function<int(int received)>;

// The producer's step: SPLIT_STOPPED when the receive flag is clear; with a
// full ring a 40 ms sleep and SPLIT_CONTINUE; else one receive into the write
// slot and `split` over what arrived (its result is the step's). A failed,
// closed or timed-out receive gives SPLIT_LOST, a stopped one SPLIT_STOPPED.
int ReceiveIntoRing(const FrameRingView& ring, const FrameByteSource& source, const FrameSplitStep& split);
// The same with SplitReceivedBytes as the splitter.
int ReceiveIntoRing(const FrameRingView& ring, const SplitterRules& rules, FrameRecordHook* hook,
                    const FrameByteSource& source);

// A view of a client's own ring members.
FrameRingView RingViewOf(BYTE* ring, int slotCount, int slotSize, int& writeSlot, int& recvLen, int& readSlot,
                         std::atomic<LONG>& frameCount, const int& receiveData, core::CriticalSection& clientLock);

// The consumer's side. Peek gives the read slot's record (head first) while
// the count is above 0; Release frees it once the consumer is done.
BYTE* PeekReadSlot(const FrameRingView& ring);
void ReleaseReadSlot(const FrameRingView& ring);
// Records waiting.
LONG FrameCountOf(const FrameRingView& ring);

// A ring with its own state, for code that is not a client: tests, tools,
// benchmarks.
class FrameRing {
 public:
  FrameRing(int slotCount, int slotSize);
  ~FrameRing();
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;

  bool Valid() const { return m_pRing != nullptr; }
  FrameRingView View();
  void SetReceiveFlag(bool on) { __atomic_store_n(&m_bReceiveData, on ? 1 : 0, __ATOMIC_RELEASE); }

  BYTE* m_pRing;
  int m_nSlotCount;
  int m_nSlotSize;
  int m_nWriteSlot = 0;  // producer
  int m_nRecvLen = 0;    // producer
  int m_nReadSlot = 0;   // consumer
  std::atomic<LONG> m_nFrameCount{0};  // shared
  int m_bReceiveData = 1;  // atomic
  core::CriticalSection m_csClient;
};
