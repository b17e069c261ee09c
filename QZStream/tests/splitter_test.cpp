// The splitter over every head size, chunk pattern and record script: each
// record must come out once, in order and intact, at the start of its slot;
// the count, the remainder and the write slot must be right after every
// receive.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dvrsim/records.h"
#include "wire/FrameSplitter.h"
#include "wire/WireRecords.h"

namespace {

using dvrsim::Crc32;
using dvrsim::PatternPayload;

struct Script {
  const char* name;
  int slotSize;
  std::vector<DWORD> lengths;  // payload lengths; the stream ends with half a record
};

// Record scripts; lengths above a 16-byte head's u16 are cut to it.
std::vector<Script> Scripts() {
  std::vector<Script> s;
  // A fixed seed, so each script's lengths are the same on every run; only the chunk sizes in the
  // main test change from run to run.
  std::mt19937 rng(7);
  Script mixed{"mixed", 8192, {}};
  for (int i = 0; i < 400; ++i) mixed.lengths.push_back(rng() % 3000);
  // Edge cases at record 100: empty payloads back to back, a record that exactly fills an
  // 8192-byte slot under an 18-byte head, a 6144-byte one and a one-byte one.
  mixed.lengths.insert(mixed.lengths.begin() + 100, {0, 0, 8192 - 18, 6144, 1, 0});
  mixed.lengths.push_back(0);
  s.push_back(mixed);
  Script tiny{"tiny", 1024, {}};
  for (int i = 0; i < 600; ++i) tiny.lengths.push_back(i % 3 == 0 ? 0 : rng() % 9);
  s.push_back(tiny);
  // With a 16-byte head, Build cuts 65536, 262144 - 18 and 100000 to 65535; with an 18-byte head
  // only the slot bounds them, so 262144 - 18 fills its slot exactly.
  Script large{"large", 262144, {65536, 1000, 262144 - 18, 17, 65535, 0, 100000}};
  s.push_back(large);
  return s;
}

// The largest chunk one receive is fed; Build sizes the ring from it.
constexpr size_t kMaxChunk = 70000;

struct Stream {
  int slotCount;                // just enough that one receive never fills the ring
  std::vector<BYTE> bytes;
  std::vector<size_t> ends;     // end offset of each complete record
  std::vector<DWORD> lengths;   // payload length of each
};

// Encodes the script under head size `h`, first clipping each length so head plus payload fit one
// slot; for example, slot 1024 with h = 18 allows payloads up to 1006.
Stream Build(const Script& script, size_t h) {
  Stream st;
  uint32_t seq = 0;
  DWORD maxLength = static_cast<DWORD>(script.slotSize - h);
  if (h == OLD_FRAME_HEAD_SIZE) maxLength = std::min<DWORD>(maxLength, 0xFFFF);
  auto add = [&](DWORD length, size_t keep) {
    _FRAME_HEAD head{};
    head.byKind = seq % 5 == 4 ? FRAME_KIND_AUDIO : FRAME_KIND_VIDEO;
    head.byKeyFrame = seq % 10 == 0;
    // The timestamp carries the sequence number, which Checker uses to tell records apart; the
    // stream id alternates only under the full-size head, and the other form gets 0.
    head.dwTimeStamp = seq;
    head.dwLength = length;
    head.dwDateTime = PackDateTime({2026, 12, 15, 15, 23, static_cast<int>(seq % 60)});
    head.byStreamId = h == FRAME_HEAD_SIZE ? seq % 2 : 0;
    BYTE raw[FRAME_HEAD_SIZE];
    EncodeAnyFrameHead(head, h, raw);
    std::vector<BYTE> payload = PatternPayload(seq, length);
    size_t start = st.bytes.size();
    st.bytes.insert(st.bytes.end(), raw, raw + h);
    st.bytes.insert(st.bytes.end(), payload.begin(), payload.end());
    // `keep` truncates the encoded record; SIZE_MAX leaves it whole, and only the trailing half
    // record passes a smaller value.
    if (keep < st.bytes.size() - start) st.bytes.resize(start + keep);
    ++seq;
  };
  for (DWORD length : script.lengths) {
    length = std::min(length, maxLength);
    add(length, SIZE_MAX);
    st.ends.push_back(st.bytes.size());
    st.lengths.push_back(length);
  }
  // The most records one receive can complete, plus the write slot: the ring
  // comes round often, yet a burst never waits for the consumer.
  size_t most = 1;
  // j only moves forward, so the sweep is linear; j - i counts the records ending no more than
  // kMaxChunk past record i's end, which bounds what a chunk starting before that end can
  // complete.
  for (size_t i = 0, j = 0; i < st.ends.size(); ++i) {
    while (j < st.ends.size() && st.ends[j] <= st.ends[i] + kMaxChunk) ++j;
    most = std::max(most, j - i);
  }
  st.slotCount = static_cast<int>(most + 2);
  // Added after ends and lengths are filled, so it is never counted as complete; for example, slot
  // 1024 with h = 18 gives length 1006, cut to 18 + 503 bytes.
  add(std::min<DWORD>(1500, maxLength), h + std::min<DWORD>(700, maxLength / 2));  // half a record at the end
  return st;
}

class Checker : public FrameRecordHook {
 public:
  Checker(const Stream& st, FrameRing& ring, size_t h) : st_(st), ring_(ring), h_(h) {}

  // Called as each record completes, before the write slot advances, so the record must start the
  // current write slot; timestamps must come 0, 1, 2 ... with no gap or repeat.
  void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) override {
    FrameRingView v = ring_.View();
    EXPECT_EQ(record, v.Slot(*v.writeSlot)) << "record not at its slot's start";
    EXPECT_EQ(head.dwTimeStamp, hooked_);
    EXPECT_EQ(length, h_ + st_.lengths.at(hooked_));
    ++hooked_;
  }

  // Takes every published record and checks it.
  void Drain() {
    FrameRingView v = ring_.View();
    // Drain empties the ring after every receive, which is why the main test can expect
    // FrameCountOf to equal only what the last receive completed.
    while (BYTE* rec = PeekReadSlot(v)) {
      ASSERT_LT(taken_, st_.lengths.size());
      _FRAME_HEAD head = DecodeAnyFrameHead(rec, h_);
      DWORD length = st_.lengths[taken_];
      ASSERT_EQ(head.dwTimeStamp, taken_);
      ASSERT_EQ(head.dwLength, length);
      ASSERT_EQ(head.byKind, taken_ % 5 == 4 ? FRAME_KIND_AUDIO : FRAME_KIND_VIDEO);
      std::vector<BYTE> want = PatternPayload(static_cast<uint32_t>(taken_), length);
      ASSERT_EQ(std::memcmp(rec + h_, want.data(), length), 0) << "record " << taken_ << " damaged";
      // The test requires payloads longer than 8 bytes to hold at offset 4 a CRC-32 of the bytes
      // from offset 8; shorter ones have no room for it.
      if (length > 8) {
        ASSERT_EQ(wire::GetU32(rec + h_ + 4), Crc32(rec + h_ + 8, length - 8));
      }
      ReleaseReadSlot(v);
      ++taken_;
    }
  }

  size_t taken() const { return taken_; }
  uint32_t hooked() const { return hooked_; }

 private:
  const Stream& st_;
  FrameRing& ring_;
  size_t h_;
  size_t taken_ = 0;
  uint32_t hooked_ = 0;
};

struct Chunking {
  const char* name;
  size_t fixed;  // 0: random sizes from 1 to 70,000
};

TEST(Splitter, PublishesEveryRecordInOrderForEveryHeadChunkAndScript) {
  // A fresh seed each run, printed and put in every trace so a failing chunk sequence can be
  // replayed; each combination reseeds its rng with it.
  const unsigned seed = std::random_device{}();
  std::printf("splitter random chunk seed %u\n", seed);
  const Chunking chunkings[] = {{"1", 1},       {"7", 7},         {"17", 17},      {"18", 18},
                                {"19", 19},     {"1000", 1000},   {"65536", 65536}, {"random", 0}};
  for (BYTE version : {BYTE{103}, BYTE{104}}) {
    SplitterRules rules = DvrSplitterRules(version, 3);
    // The head size comes from the rules that versions 103 and 104 give, and Build encodes the
    // stream under that size.
    const size_t h = rules.headSize;
    for (const Script& script : Scripts()) {
      Stream st = Build(script, h);
      for (const Chunking& chunking : chunkings) {
        SCOPED_TRACE(std::string("head ") + std::to_string(h) + ", script " + script.name + ", chunks " +
                     chunking.name + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        FrameRing ring(st.slotCount, script.slotSize);
        ASSERT_TRUE(ring.Valid());
        FrameRingView v = ring.View();
        Checker checker(st, ring, h);
        size_t fed = 0, complete = 0;
        while (fed < st.bytes.size()) {
          size_t chunk = chunking.fixed != 0 ? chunking.fixed : 1 + rng() % kMaxChunk;
          // A receive never writes past the end of the write slot, so each chunk is cut to the
          // room left; the padding check at the end relies on this.
          size_t room = static_cast<size_t>(ring.m_nSlotSize - ring.m_nRecvLen);
          size_t n = std::min({chunk, room, st.bytes.size() - fed});
          // Build fits every record in a slot, so the splitter must have moved any complete record
          // out; the room reaching zero would otherwise loop forever.
          ASSERT_GT(n, 0u);
          std::memcpy(v.Slot(ring.m_nWriteSlot) + ring.m_nRecvLen, st.bytes.data() + fed, n);
          fed += n;
          ASSERT_EQ(SplitReceivedBytes(v, rules, &checker, static_cast<int>(n)), SPLIT_CONTINUE);
          size_t before = complete;
          while (complete < st.ends.size() && st.ends[complete] <= fed) ++complete;
          size_t lastEnd = complete == 0 ? 0 : st.ends[complete - 1];
          ASSERT_EQ(FrameCountOf(v), static_cast<LONG>(complete - before));
          // Each completed record takes one slot and Drain frees them all, so the write slot is
          // the completed count modulo the ring size, and RecvLen is what was fed past the last
          // complete record.
          ASSERT_EQ(ring.m_nWriteSlot, static_cast<int>(complete % st.slotCount));
          ASSERT_EQ(ring.m_nRecvLen, static_cast<int>(fed - lastEnd));
          // Checked when the remainder has just been copied to a new slot, and once at the end for
          // the half record.
          if (complete != before || fed == st.bytes.size()) {
            ASSERT_EQ(std::memcmp(v.Slot(ring.m_nWriteSlot), st.bytes.data() + lastEnd, fed - lastEnd), 0)
                << "remainder not at the start of the write slot";
          }
          checker.Drain();
        }
        EXPECT_EQ(checker.taken(), st.lengths.size());
        EXPECT_EQ(checker.hooked(), st.lengths.size());
        // The FRAME_SLOT_PADDING bytes after each slot must still be zero, showing no receive
        // wrote past a slot.
        for (int i = 0; i < st.slotCount; ++i) {
          const BYTE* pad = v.Slot(i) + script.slotSize;
          ASSERT_EQ(std::count(pad, pad + FRAME_SLOT_PADDING, 0), FRAME_SLOT_PADDING) << "padding of slot " << i;
        }
      }
    }
  }
}

// Writes records with payloads of `lengths` (18-byte heads) into `out`.
std::vector<BYTE> Records(std::initializer_list<DWORD> lengths) {
  std::vector<BYTE> out;
  uint32_t seq = 0;
  for (DWORD length : lengths) {
    _FRAME_HEAD head{};
    head.dwTimeStamp = seq;
    head.dwLength = length;
    BYTE raw[FRAME_HEAD_SIZE];
    EncodeFrameHead(head, raw);
    std::vector<BYTE> payload = PatternPayload(seq++, length);
    out.insert(out.end(), raw, raw + FRAME_HEAD_SIZE);
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

// Copies the first n bytes after what the write slot already holds and splits them with no hook.
int Receive(FrameRing& ring, const SplitterRules& rules, const std::vector<BYTE>& bytes, size_t n) {
  std::memcpy(ring.View().Slot(ring.m_nWriteSlot) + ring.m_nRecvLen, bytes.data(), n);
  return SplitReceivedBytes(ring.View(), rules, nullptr, static_cast<int>(n));
}

TEST(Splitter, ThreeAndAHalfRecordsInOneReceiveFillThreeSlots) {
  FrameRing ring(15, 4096);
  std::vector<BYTE> bytes = Records({100, 200, 300, 400});
  // 18-byte heads make records of 118, 218, 318 and 418 bytes; 872 bytes hold the first three
  // (654) plus the fourth's head and 200 payload bytes.
  size_t n = 3 * 18 + 600 + 18 + 200;
  ASSERT_EQ(Receive(ring, CamSplitterRules(), bytes, n), SPLIT_CONTINUE);
  FrameRingView v = ring.View();
  EXPECT_EQ(FrameCountOf(v), 3);
  EXPECT_EQ(ring.m_nWriteSlot, 3);
  EXPECT_EQ(ring.m_nRecvLen, 218);
  // Slot 0 keeps record 0 where it arrived; each later record, and the 218-byte remainder, was
  // copied to the start of the next slot.
  EXPECT_EQ(std::memcmp(v.Slot(1), bytes.data() + 118, 218), 0);
  EXPECT_EQ(std::memcmp(v.Slot(2), bytes.data() + 336, 318), 0);
  EXPECT_EQ(std::memcmp(v.Slot(3), bytes.data() + 654, 218), 0);
}

TEST(Splitter, ExactFitPublishesWithoutTouchingTheNextSlot) {
  FrameRing ring(15, 4096);
  FrameRingView v = ring.View();
  // A marker in slot 1 shows any copy of the empty remainder into it.
  std::memset(v.Slot(1), 0xAA, 4096);
  std::vector<BYTE> bytes = Records({4096 - 18});
  ASSERT_EQ(Receive(ring, CamSplitterRules(), bytes, bytes.size()), SPLIT_CONTINUE);
  EXPECT_EQ(FrameCountOf(v), 1);
  EXPECT_EQ(ring.m_nRecvLen, 0);
  EXPECT_EQ(ring.m_nWriteSlot, 1);
  EXPECT_EQ(std::count(v.Slot(1), v.Slot(1) + 4096, 0xAA), 4096);
}

TEST(Splitter, RecordsThatCanNeverFitASlotAreStreamErrors) {
  struct Case {
    DWORD length;
    int result;
  } cases[] = {{4096 - 18, SPLIT_CONTINUE}, {4096 - 17, SPLIT_STREAM_ERROR}, {0xFFFFFFFFu, SPLIT_STREAM_ERROR},
               {0xFFFFFFF0u, SPLIT_STREAM_ERROR}};  // 18 + L wraps to 2 in 32 bits
  // 4096 - 17 is one byte over the slot; 0xFFFFFFFF plus the 18-byte head wraps to 17 in 32 bits,
  // smaller than a slot.
  for (const Case& c : cases) {
    FrameRing ring(4, 4096);
    _FRAME_HEAD head{};
    head.dwLength = c.length;
    // Only 8 payload bytes follow, so the one length that fits stays incomplete and no case
    // publishes anything.
    std::vector<BYTE> bytes(FRAME_HEAD_SIZE + 8);
    EncodeFrameHead(head, bytes.data());
    EXPECT_EQ(Receive(ring, CamSplitterRules(), bytes, bytes.size()), c.result) << c.length;
    EXPECT_EQ(FrameCountOf(ring.View()), 0);
  }
}

TEST(SplitterThreads, FullRingHoldsTheRemainderUntilASlotFreesOrTheFlagClears) {
  FrameRing ring(3, 4096);
  FrameRingView v = ring.View();
  // Five records of 28 bytes; all but the last 5 bytes give four whole records and 23 bytes of the
  // fifth.
  std::vector<BYTE> bytes = Records({10, 10, 10, 10, 10});
  int result = -100;
  std::atomic<bool> done{false};
  // Receive waits while the ring is full, so it runs on its own thread; `result` is read only
  // after join.
  std::thread producer([&] {
    result = Receive(ring, DvrSplitterRules(104, 1), bytes, bytes.size() - 5);
    done = true;
  });
  auto waitFor = [&](auto cond) {
    for (int i = 0; i < 500 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
  };
  ASSERT_TRUE(waitFor([&] { return FrameCountOf(v) == 3; }));
  // The pause shows the producer is still waiting, not just slow to publish.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(done);
  // Freeing one slot lets the fourth record out; the ring is full again with
  // the fifth's first bytes pending.
  ReleaseReadSlot(v);
  ASSERT_TRUE(waitFor([&] { return FrameCountOf(v) == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(done);
  // Clearing the receive flag ends the wait with SPLIT_STOPPED instead of publishing the fifth
  // record.
  ring.SetReceiveFlag(false);
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  producer.join();
  EXPECT_EQ(result, SPLIT_STOPPED);
  // The fourth record took slot 0, so the fifth's pending bytes sit in slot 1.
  EXPECT_EQ(ring.m_nWriteSlot, 1);
  // The fourth record went round to the slot the burst arrived in.
  EXPECT_EQ(std::memcmp(v.Slot(0), bytes.data() + 3 * 28, 28), 0);
}

}  // namespace
