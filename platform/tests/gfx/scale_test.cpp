/*
 * Checks each SIMD horizontal row filter the processor offers against portable kernel 0 over a
 * range of source and destination widths and three input patterns. The random seed is printed on
 * failure so a run can be repeated.
 */
#include "gfx/scale.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace gfx {
namespace {

// Every horizontal kernel the processor has gives the portable kernel's
// bytes, and writes nothing past the row.
TEST(ScaleKernels, MatchThePortableKernel) {
  // The seed goes into every failure message, so a failing random row can be regenerated.
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  const struct {
    int sw, dw;
  } sizes[] = {{2, 1}, {2, 7}, {3, 2}, {352, 240}, {352, 1920}, {1920, 40}, {5, 5}, {17, 33}, {64, 3}};
  int kernelsRun = 0;
  for (const auto& z : sizes) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      // Pattern 0 is random bytes, 1 all 255, and 2 alternates 255 and 0 byte by byte.
      std::vector<uint8_t> src(static_cast<size_t>(z.sw) * 4);  // exact size: reads past it are caught
      for (size_t i = 0; i < src.size(); ++i)
        src[i] = pattern == 0 ? static_cast<uint8_t>(rng()) : pattern == 1 ? 255 : static_cast<uint8_t>(i % 2 ? 0 : 255);
      std::vector<uint8_t> want(static_cast<size_t>(z.dw) * 4);
      ASSERT_TRUE(detail::FilterRowWithKernel(0, src.data(), z.sw, want.data(), z.dw));
      if (pattern == 1) {
        for (uint8_t v : want) ASSERT_EQ(255, v) << "flat rows stay flat";
      }
      for (int kernel = 1; kernel <= 2; ++kernel) {
        // 32 extra bytes of 0xA5 after the row must survive, catching writes past dw * 4.
        std::vector<uint8_t> got(want.size() + 32, 0xA5);
        // A false return means the kernel is not available here, so it is skipped.
        if (!detail::FilterRowWithKernel(kernel, src.data(), z.sw, got.data(), z.dw)) continue;
        ++kernelsRun;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
            << "kernel " << kernel << " " << z.sw << "->" << z.dw << " seed " << seed;
        for (size_t i = want.size(); i < got.size(); ++i) ASSERT_EQ(0xA5, got[i]) << "kernel " << kernel;
      }
    }
  }
  if (kernelsRun == 0) GTEST_SKIP() << "no SIMD kernel on this processor";
}

}  // namespace
}  // namespace gfx
