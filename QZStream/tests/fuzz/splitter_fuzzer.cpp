// Feeds the splitter arbitrary bytes in arbitrary chunks. The slot padding is
// poisoned, so any access outside the slots' bytes is reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire/FrameSplitter.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef QZ_POISON
#define QZ_POISON(p, n) ((void)(p), (void)(n))
#define QZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Takes every published record as the decode thread would, touching each of
// its bytes; runs before each new record is published, so one thread never
// finds the ring full.
class Consumer : public FrameRecordHook {
 public:
  Consumer(const FrameRingView& v, size_t h) : v_(v), h_(h) {}
  void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) override {
    if (record != v_.Slot(*v_.writeSlot) || length != h_ + head.dwLength || length > size_t(v_.slotSize)) abort();
    Drain();
  }
  void Drain() {
    while (BYTE* rec = PeekReadSlot(v_)) {
      _FRAME_HEAD head = DecodeAnyFrameHead(rec, h_);
      unsigned sum = 0;
      for (size_t i = 0; i < h_ + head.dwLength; ++i) sum += rec[i];
      sink_ += sum;
      ReleaseReadSlot(v_);
    }
  }

 private:
  FrameRingView v_;
  size_t h_;
  volatile unsigned sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool oldHeads = data[0] & 1;
  const int slotSize = 18 + (data[1] | ((data[0] & 0x0E) << 7));  // 18 .. 2065
  const int slotCount = 2 + data[2] % 7;
  data += 3;
  size -= 3;

  FrameRing ring(slotCount, slotSize);
  if (!ring.Valid()) return 0;
  for (int i = 0; i < slotCount; ++i) QZ_POISON(ring.View().Slot(i) + slotSize, FRAME_SLOT_PADDING);
  SplitterRules rules = oldHeads ? DvrSplitterRules(103, 0) : CamSplitterRules();
  FrameRingView v = ring.View();
  Consumer consumer(v, rules.headSize);

  while (size > 0) {
    // One chunk: a length byte, then up to that many bytes (0 means 300).
    size_t want = data[0] == 0 ? 300 : data[0];
    ++data;
    --size;
    size_t room = static_cast<size_t>(slotSize - ring.m_nRecvLen);
    size_t n = want < size ? want : size;
    if (n > room) n = room;
    if (n == 0) break;
    std::memcpy(v.Slot(ring.m_nWriteSlot) + ring.m_nRecvLen, data, n);
    data += n;
    size -= n;
    int r = SplitReceivedBytes(v, rules, &consumer, static_cast<int>(n));
    if (r == SPLIT_STREAM_ERROR) break;
    if (r != SPLIT_CONTINUE) abort();
    consumer.Drain();
    if (ring.m_nRecvLen < 0 || ring.m_nRecvLen > slotSize) abort();
  }
  for (int i = 0; i < slotCount; ++i) QZ_UNPOISON(ring.View().Slot(i) + slotSize, FRAME_SLOT_PADDING);
  return 0;
}
