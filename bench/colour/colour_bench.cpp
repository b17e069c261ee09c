// The decoder's output conversion (4:2:0 planes to YUYV) and the encoder's
// input conversion, each beside libyuv's conversion of the same picture,
// with the kernels this processor gets. After the runs, the ratio of each
// pair is printed (libyuv's time over ours: above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mrv/codec.h"
#include "mrv/colorspace.h"
#include "mrv/kernels.h"
#include "ratio.h"

namespace {

// In this 704 x 576 picture each chroma plane is 352 x 288, a quarter of the luma size.
constexpr int kWidth = 704, kHeight = 576;  // a D1 picture

struct Frame {
  std::vector<uint8_t> y, u, v, packed;
  // Every buffer is filled from its index times a different multiplier, so no plane is uniform.
  Frame() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), packed(kWidth * kHeight * 2) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 3), v[i] = uint8_t(i * 5);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 11);
  }
};

void OursToYuyv(benchmark::State& state) {
  // Kernel selection happens once, before the timed loop, so it is not counted in the timings.
  mrv_init_kernels(0);
  Frame f;
  for (auto _ : state) {
    // The destination pitch is 2 x width and the chroma pitch is width / 2, the same values given
    // to libyuv below, so both sides convert the same picture.
    mrv_kernels.planar_to_yuyv(f.packed.data(), 2 * kWidth, f.y.data(), f.u.data(), f.v.data(), kWidth, kWidth / 2,
                               kWidth, kHeight, 0);
    // Marks the output as used so that the conversion is not removed from the timed loop.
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

// Prints libyuv's best time divided by ours, and nothing if either time is missing (≤ 0). For
// example, 1.5 ms for libyuv against 1.0 ms for ours prints 1.50.
void PrintRatio(const qzbench::BestTimes& times, const char* what, const std::string& ours,
                const std::string& theirs) {
  const double a = times.Best(ours), b = times.Best(theirs);
  if (a <= 0 || b <= 0) return;
  std::printf("%s: libyuv / ours = %.2f\n", what, b / a);
}

}  // namespace

int main(int argc, char** argv) {
  qzbench::BestTimes times;
  // The run fills times, which is then read by the names the benchmarks were registered under
  // above.
  qzbench::RunInterleaved(argc, argv, times);
  PrintRatio(times, "planes to YUYV", "OursToYuyv", "LibyuvToYuyv");
  PrintRatio(times, "YUYV to planes", "OursFromYuyv", "LibyuvFromYuyv");
  // Shutdown comes after both ratios have been printed.
  benchmark::Shutdown();
  return 0;
}
