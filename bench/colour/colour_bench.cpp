// The decoder's output conversion (4:2:0 planes to YUYV) and the encoder's
// input conversion, each beside libyuv's conversion of the same picture,
// with the kernels this processor gets. After the runs, the ratio of each
// pair is printed (libyuv's time over ours: above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mrv/codec.h"
#include "mrv/colorspace.h"
#include "mrv/kernels.h"

namespace {

constexpr int kWidth = 704, kHeight = 576;  // a D1 picture

struct Frame {
  std::vector<uint8_t> y, u, v, packed;
  Frame() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), packed(kWidth * kHeight * 2) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 3), v[i] = uint8_t(i * 5);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 11);
  }
};

void OursToYuyv(benchmark::State& state) {
  mrv_init_kernels(0);
  Frame f;
  for (auto _ : state) {
    mrv_kernels.planar_to_yuyv(f.packed.data(), 2 * kWidth, f.y.data(), f.u.data(), f.v.data(), kWidth, kWidth / 2,
                               kWidth, kHeight, 0);
    benchmark::DoNotOptimize(f.packed.data());
  }
}

void LibyuvToYuyv(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    libyuv::I420ToYUY2(f.y.data(), kWidth, f.u.data(), kWidth / 2, f.v.data(), kWidth / 2, f.packed.data(),
                       2 * kWidth, kWidth, kHeight);
    benchmark::DoNotOptimize(f.packed.data());
  }
}

void OursFromYuyv(benchmark::State& state) {
  mrv_init_kernels(0);
  Frame f;
  for (auto _ : state) {
    mrv_kernels.yuyv_to_planar(f.packed.data(), 2 * kWidth, f.y.data(), f.u.data(), f.v.data(), kWidth, kWidth / 2,
                               kWidth, kHeight, 0);
    benchmark::DoNotOptimize(f.y.data());
  }
}

void LibyuvFromYuyv(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    libyuv::YUY2ToI420(f.packed.data(), 2 * kWidth, f.y.data(), kWidth, f.u.data(), kWidth / 2, f.v.data(),
                       kWidth / 2, kWidth, kHeight);
    benchmark::DoNotOptimize(f.y.data());
  }
}

BENCHMARK(OursToYuyv);
BENCHMARK(LibyuvToYuyv);
BENCHMARK(OursFromYuyv);
BENCHMARK(LibyuvFromYuyv);

// Keeps each run's time so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const {
    auto a = times_.find(ours), b = times_.find(theirs);
    if (a == times_.end() || b == times_.end() || a->second <= 0) return;
    std::printf("%s: libyuv / ours = %.2f\n", what, b->second / a->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("planes to YUYV", "OursToYuyv", "LibyuvToYuyv");
  reporter.PrintRatio("YUYV to planes", "OursFromYuyv", "LibyuvFromYuyv");
  benchmark::Shutdown();
  return 0;
}
