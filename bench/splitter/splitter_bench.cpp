// Bytes per second through the splitter, as the receive thread drives it,
// against memcpy of the same bytes, for 1,000-byte and 64 KiB records.
// Each iteration is one receive: the bytes are put into the write slot
// outside the timing (the kernel's copy), then the splitter runs; the decode
// side frees each slot as soon as the next record is due. Prints the ratio of
// the two rates at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Mp4StreamClient.h"
#include "wire/FrameSplitter.h"
#include "wire/WireRecords.h"

namespace {

std::vector<BYTE> Stream(size_t payload, size_t bytes) {
  std::vector<BYTE> out;
  uint32_t seq = 0;
  while (out.size() < bytes) {
    _FRAME_HEAD head{};
    head.dwTimeStamp = seq++;
    head.dwLength = static_cast<DWORD>(payload);
    BYTE raw[FRAME_HEAD_SIZE];
    EncodeFrameHead(head, raw);
    out.insert(out.end(), raw, raw + FRAME_HEAD_SIZE);
    out.resize(out.size() + payload, static_cast<BYTE>(seq));
  }
  return out;
}

class FreeAsYouGo : public FrameRecordHook {
 public:
  explicit FreeAsYouGo(const FrameRingView& v) : v_(v) {}
  void OnCompleteRecord(BYTE*, size_t, const _FRAME_HEAD&) override { Drain(); }
  void Drain() {
    while (PeekReadSlot(v_) != nullptr) ReleaseReadSlot(v_);
  }

 private:
  FrameRingView v_;
};

void BM_Splitter(benchmark::State& state) {
  const size_t payload = static_cast<size_t>(state.range(0));
  std::vector<BYTE> stream = Stream(payload, 64u << 20);
  FrameRing ring(DVR_RING_SLOTS, DVR_RING_SLOT_SIZE);
  FrameRingView v = ring.View();
  SplitterRules rules = DvrSplitterRules(FRAME_HEAD_VERSION, 0);
  FreeAsYouGo consumer(v);
  size_t at = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    size_t room = static_cast<size_t>(ring.m_nSlotSize - ring.m_nRecvLen);
    if (at + room > stream.size()) at = 0, ring.m_nRecvLen = 0;  // start over at a record boundary
    room = static_cast<size_t>(ring.m_nSlotSize - ring.m_nRecvLen);
    std::memcpy(v.Slot(ring.m_nWriteSlot) + ring.m_nRecvLen, stream.data() + at, room);
    at += room;
    consumer.Drain();
    state.ResumeTiming();
    benchmark::DoNotOptimize(SplitReceivedBytes(v, rules, &consumer, static_cast<int>(room)));
    bytes += static_cast<int64_t>(room);
  }
  state.SetBytesProcessed(bytes);
}

// The same bytes, put in place the same way, copied once by memcpy into
// buffers that take turns as the ring's slots do.
void BM_Memcpy(benchmark::State& state) {
  const size_t payload = static_cast<size_t>(state.range(0));
  std::vector<BYTE> stream = Stream(payload, 64u << 20);
  std::vector<BYTE> received(DVR_RING_SLOT_SIZE);
  std::vector<std::vector<BYTE>> dests(DVR_RING_SLOTS, std::vector<BYTE>(DVR_RING_SLOT_SIZE));
  size_t turn = 0;
  size_t at = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t n = received.size();
    if (at + n > stream.size()) at = 0;
    std::memcpy(received.data(), stream.data() + at, n);
    at += n;
    state.ResumeTiming();
    std::memcpy(dests[turn].data(), received.data(), n);
    turn = (turn + 1) % dests.size();
    benchmark::ClobberMemory();
    bytes += static_cast<int64_t>(n);
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Splitter)->Arg(1000)->Arg(65536);
BENCHMARK(BM_Memcpy)->Arg(1000)->Arg(65536);

// Keeps each run's rate to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
    }
  }
  void PrintRatios() const {
    for (const char* arg : {"1000", "65536"}) {
      auto s = rates_.find(std::string("BM_Splitter/") + arg);
      auto m = rates_.find(std::string("BM_Memcpy/") + arg);
      if (s == rates_.end() || m == rates_.end() || m->second <= 0) continue;
      std::printf("splitter / memcpy, %s-byte records: %.2f (goal >= 0.5)\n", arg, s->second / m->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
