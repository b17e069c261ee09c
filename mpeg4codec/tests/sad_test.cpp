// SAD and deviation of the portable set.
#include <gtest/gtest.h>

#include <vector>

#include "mrv/kernels.h"

namespace {

// Builds 16 rows of stride bytes, all set to value.
std::vector<uint8_t> Flat(uint8_t value, int stride) { return std::vector<uint8_t>(16 * stride, value); }

// Each block has its own stride. 255 × 256 = 65280 for 16 × 16 and 255 × 64 = 16320 for 8 × 8.
TEST(Sad, ExtremesAndOwnStridesOfEachBlock) {
  const std::vector<uint8_t> white = Flat(255, 17), black = Flat(0, 23);
  EXPECT_EQ(mrv_sad16_c(white.data(), black.data(), 17, 23), 65280u);
  EXPECT_EQ(mrv_sad8_c(white.data(), black.data(), 17, 23), 16320u);
  EXPECT_EQ(mrv_sad16_c(black.data(), white.data(), 23, 17), 65280u);
  EXPECT_EQ(mrv_sad16_c(white.data(), white.data(), 17, 17), 0u);
  // Only the block counts: a 16-wide block of a wider plane.
  std::vector<uint8_t> wide = Flat(3, 40);
  // Column 16 lies just outside the 16-wide block, so only the difference 3 - 1 = 2 of 256 samples
  // counts.
  for (int y = 0; y < 16; ++y) wide[y * 40 + 16] = 200;
  EXPECT_EQ(mrv_sad16_c(wide.data(), Flat(1, 16).data(), 40, 16), 2u * 256u);
}

// Deviation is the sum of absolute differences from the mean, and the mean is rounded down.
TEST(Deviation, FromTheRoundedDownMean) {
  EXPECT_EQ(mrv_dev16_c(Flat(77, 16).data(), 16), 0u);
  std::vector<uint8_t> halves = Flat(0, 16);
  for (int i = 128; i < 256; ++i) halves[i] = 255;
  // The sum is 128 × 255 = 32640, and 32640 / 256 is 127.5, which rounds down to 127.
  EXPECT_EQ(mrv_dev16_c(halves.data(), 16), 128u * 127u + 128u * 128u);  // mean 127
  // Sum 32767: mean 127, not 128.
  std::vector<uint8_t> block = Flat(128, 16);
  block[0] = 127;
  // 255 samples differ by 1 from 127 and the sample 127 differs by 0.
  EXPECT_EQ(mrv_dev16_c(block.data(), 16), 255u * 1u);
}

// The two references are averaged with rounding up, so (1 + 2) gives 2.
TEST(Sad, BidirectionalAverageRoundsUp) {
  const std::vector<uint8_t> one = Flat(1, 16), two = Flat(2, 16), cur = Flat(2, 16);
  EXPECT_EQ(mrv_sad16bi(cur.data(), one.data(), two.data(), 16), 0u);
  // Against 0, the 8 × 8 average 2 gives 64 × 2.
  EXPECT_EQ(mrv_sad8bi(Flat(0, 16).data(), one.data(), two.data(), 16), 64u * 2u);
  EXPECT_EQ(mrv_sad16bi(Flat(255, 16).data(), Flat(0, 16).data(), Flat(0, 16).data(), 16), 65280u);
}

}  // namespace
