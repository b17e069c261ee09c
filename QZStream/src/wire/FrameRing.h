// The frame ring of a live client.
//
// The ring is one allocation of equal slots. The receive thread (producer)
// reads the byte stream into the write slot; the splitter (FrameSplitter.h)
// cuts it into frame records, one complete record per slot starting at the
// slot's first byte, and publishes each by raising the frame count. The
// decode thread (consumer) takes the read slot while the count is above 0,
// and when done with it advances the read slot and decrements the count.
//
// Every slot is followed by FRAME_SLOT_PADDING zero bytes that nothing
// writes, so a decoder may read that far past a record that ends at the
// slot's end.
//
// The ring's indexes live in the client (its m_nWriteSlot, m_nRecvLen, ...);
// FrameRingView points at them, so the same code serves every client kind.
#pragma once

#include <atomic>
#include <cstddef>

#include "core/compat.h"
#include "core/sync.h"
#include "net/tcp_socket.h"
#include "wire/WireRecords.h"

constexpr int FRAME_SLOT_PADDING = 64;

// One allocation of `slotCount` slots of `slotSize` bytes, each followed by
// its zeroed padding; the slots' bytes are undefined until received into.
// Null on failure or bad sizes. Free with FreeFrameRing.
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
  bool Receiving() const { return __atomic_load_n(receiveData, __ATOMIC_ACQUIRE) != 0; }

  // The view of an owner's ring members (m_pRing, m_nSlotCount, m_nSlotSize,
  // m_nWriteSlot, m_nRecvLen, m_nReadSlot, m_nFrameCount, m_bReceiveData and
  // m_csClient): a live client's or a FrameRing's.
  template <class Owner>
  static FrameRingView Of(Owner& o) {
    FrameRingView v;
    v.ring = o.m_pRing;
    v.slotCount = o.m_nSlotCount;
    v.slotSize = o.m_nSlotSize;
    v.writeSlot = &o.m_nWriteSlot;
    v.recvLen = &o.m_nRecvLen;
    v.readSlot = &o.m_nReadSlot;
    v.frameCount = &o.m_nFrameCount;
    v.receiveData = &o.m_bReceiveData;
    v.clientLock = &o.m_csClient;
    return v;
  }
};

// Results of the producer's calls.
constexpr int SPLIT_STOPPED = 0;        // the receive flag was found clear
constexpr int SPLIT_CONTINUE = 1;       // go on receiving
constexpr int SPLIT_STREAM_ERROR = -1;  // a record can never fit a slot (or bad input)
constexpr int SPLIT_LOST = -2;          // the receive failed or the peer closed

// Where the producer's bytes come from: the client's socket, or a script in
// tests. One receive of at most `len` bytes into `buf`, as a socket's
// RecvSome.
class FrameByteSource {
 public:
  virtual ~FrameByteSource() = default;
  virtual net::IoStatus RecvSome(BYTE* buf, size_t len, size_t* got) = 0;
};

// A connected socket, each receive bounded by its receive time-out.
class SocketByteSource : public FrameByteSource {
 public:
  explicit SocketByteSource(unsigned int socket) : fd_(static_cast<int>(socket)) {}
  net::IoStatus RecvSome(BYTE* buf, size_t len, size_t* got) override;
  // The peer closed the connection in order (a receive of 0 bytes).
  bool Closed() const { return closed_; }

 private:
  int fd_;
  bool closed_ = false;
};

// The producer's receive: SPLIT_STOPPED when the receive flag is clear; with
// a full ring a 40 ms sleep and SPLIT_CONTINUE with nothing received; else
// one receive into the write slot behind the *recvLen bytes already there,
// SPLIT_CONTINUE with *received > 0. A failed, closed or timed-out receive
// gives SPLIT_LOST, a stopped one SPLIT_STOPPED. The caller then hands the
// bytes received to the splitter (FrameSplitter.h).
int ReceiveIntoRing(const FrameRingView& ring, FrameByteSource& source, int* received);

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
