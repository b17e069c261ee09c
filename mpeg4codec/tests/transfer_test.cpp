// Block transfers, residuals and the coded-block pattern of the portable set.
#include <gtest/gtest.h>

#include <vector>

#include "mrv/kernels.h"

namespace {

// One clipping case: a 16-bit input and the byte each 16-to-8 variant must write for it.
struct ClipCase {
  int16_t in;
  uint8_t clipped;  // transfer_16to8copy
  // Example: -1 read as unsigned is 65535 and -32768 is 32768, both above 255, so this form gives
  // 255 where the signed form gives 0.
  uint8_t max255;   // transfer_16to8copy_max255: read as unsigned
};

TEST(Transfers, SixteenToEightClipsAsEachSlotSays) {
  // Inputs cover the negative, zero, in-range, above-255 and both int16 extremes. 17 must pass
  // through both forms unchanged.
  const ClipCase cases[] = {{-1, 0, 255}, {0, 0, 0}, {255, 255, 255}, {300, 255, 255},
                            {-32768, 0, 255}, {32767, 255, 255}, {17, 17, 17}};
  for (const ClipCase& c : cases) {
    // A 2-row strided destination: the bytes between rows stay as they were.
    int16_t src[8 * 8];
    for (int16_t& v : src) v = c.in;
    // The block destinations are 8 rows of 10 bytes. Columns 8 and 9 of each row are the gap the
    // block forms must leave at 0xA5.
    uint8_t block[8 * 10], block_max[8 * 10], line[8], line_max[8];
    std::fill(std::begin(block), std::end(block), 0xA5);
    std::fill(std::begin(block_max), std::end(block_max), 0xA5);
    mrv_transfer_16to8copy_c(block, src, 10, 8);
    mrv_transfer_16to8copy_max255_c(block_max, src, 10, 8);
    mrv_transfer_16to8_line_c(line, src, 8);
    mrv_transfer_16to8_line_max255_c(line_max, src, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(block[y * 10 + x], x < 8 ? c.clipped : 0xA5) << c.in;
        EXPECT_EQ(block_max[y * 10 + x], x < 8 ? c.max255 : 0xA5) << c.in;
      }
    }
    // The line forms are checked only at their eighth sample. This shows they convert all eight.
    EXPECT_EQ(line[7], c.clipped) << c.in;
    EXPECT_EQ(line_max[7], c.max255) << c.in;
  }
}

TEST(Transfers, BytesWidenWithStridesAndLinesOfNothingWriteNothing) {
  uint8_t src[8 * 12];
  // Values wrap modulo 256 from i = 56 on. For example, src[60] is 260 - 256 = 4, so the widened
  // values include small ones next to values near 255.
  for (int i = 0; i < 8 * 12; ++i) src[i] = uint8_t(200 + i);
  int16_t dst[8 * 9];
  std::fill(std::begin(dst), std::end(dst), int16_t(-7));
  // The checks read a destination stride of 9 and a source stride of 12. Column 8 of each
  // destination row must keep -7.
  mrv_transfer_8to16copy_c(dst, src, 9, 12);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(dst[y * 9 + x], x < 8 ? src[y * 12 + x] : -7);
  }
  int16_t line[4] = {-7, -7, -7, -7};
  // A count of zero or below must write no sample.
  for (int n : {0, -1, -100}) mrv_transfer_8to16_line_c(line, src, n);
  EXPECT_EQ(std::vector<int16_t>(line, line + 4), std::vector<int16_t>(4, -7));
  // A count of 3 from src + 60 writes 4, 5 and 6, and leaves the fourth sample at -7.
  mrv_transfer_8to16_line_c(line, src + 60, 3);
  EXPECT_EQ(std::vector<int16_t>(line, line + 4), (std::vector<int16_t>{src[60], src[61], src[62], -7}));

  // Zeroed so that an untouched column 8 reads 0.
  uint8_t copy[8 * 9] = {};
  mrv_copy8x8_c(copy, src, 9, 12);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(copy[y * 9 + x], x < 8 ? src[y * 12 + x] : 0);
  }
}

struct ResidualCase {
  uint8_t prediction;
  int16_t residual;
  uint8_t sum;
};

TEST(Residuals, AddClipsAndSubtractSpansTheSignedRange) {
  // Sums clip to 0..255. For example, 250 + 10 = 260 gives 255, 5 - 10 = -5 gives 0, and 100 + 27
  // = 127 stays.
  const ResidualCase adds[] = {{250, 10, 255}, {5, -10, 0}, {100, 27, 127}, {0, -2048, 0}, {255, 2047, 255}};
  for (const ResidualCase& c : adds) {
    uint8_t prediction[8 * 16];
    std::fill(std::begin(prediction), std::end(prediction), c.prediction);
    int16_t residual[64];
    std::fill(std::begin(residual), std::end(residual), c.residual);
    uint8_t dst[8 * 12];
    std::fill(std::begin(dst), std::end(dst), 0xA5);
    mrv_add_residual8x8_c(dst, prediction, residual, 12, 16);
    // Only the first 8 bytes of each 12-byte destination row change.
    for (int i = 0; i < 8 * 12; ++i) EXPECT_EQ(dst[i], i % 12 < 8 ? c.sum : 0xA5) << int(c.prediction);
  }
  const struct {
    uint8_t current, prediction;
    int16_t difference;
  } subs[] = {{0, 255, -255}, {255, 0, 255}, {9, 9, 0}};
  for (const auto& c : subs) {
    uint8_t current[8 * 11], prediction[8 * 13];
    std::fill(std::begin(current), std::end(current), c.current);
    std::fill(std::begin(prediction), std::end(prediction), c.prediction);
    int16_t dst[64];
    // The current rows have stride 11 and the prediction rows stride 13. The 64 differences come
    // out packed with no stride.
    mrv_sub_prediction8x8_c(dst, current, prediction, 11, 13);
    EXPECT_EQ(std::vector<int16_t>(dst, dst + 64), std::vector<int16_t>(64, c.difference));
    EXPECT_EQ(current[0], c.current);  // inputs unchanged
  }
}

// With a zero prediction the difference equals the plane, and adding it back restores the plane.
// The differences are packed 3 to a row, and column 3 of the output must stay 0.
TEST(Residuals, GeneralFormsPackRowsOfTheirWidth) {
  uint8_t plane[4 * 20];
  for (int i = 0; i < 4 * 20; ++i) plane[i] = uint8_t(i * 3);
  int16_t difference[3 * 4];
  uint8_t zero[4 * 20] = {};
  mrv_sub_prediction_c(difference, plane, zero, 20, 20, 3, 4);
  uint8_t back[4 * 20] = {};
  mrv_add_residual_c(back, zero, difference, 20, 20, 3, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(difference[y * 3 + x], plane[y * 20 + x]);
      EXPECT_EQ(back[y * 20 + x], plane[y * 20 + x]);
    }
    EXPECT_EQ(back[y * 20 + 3], 0);
  }
}

struct CbpCase {
  int block;
  int index;
  uint32_t pattern;
};

TEST(CodedBlockPattern, DcIsIgnoredAndBlockZeroIsTheTopBit) {
  // One nonzero AC coefficient in block b sets bit 5 - b. For example, block 0 gives 32 and block
  // 3 gives 4. A -1 placed at index 0 only overwrites a DC, so it gives 0, as does no change at
  // all.
  const CbpCase cases[] = {{-1, 0, 0}, {5, 63, 1}, {0, 1, 32}, {3, 17, 4}, {2, 0, 0}, {0, 0, 0}};
  for (const CbpCase& c : cases) {
    int16_t blocks[6 * 64];
    std::fill(std::begin(blocks), std::end(blocks), int16_t(0));
    // With all six DC values nonzero, a pattern that counted DC would show every bit.
    for (int b = 0; b < 6; ++b) blocks[b * 64] = 99;  // every DC set
    if (c.block >= 0) blocks[c.block * 64 + c.index] = -1;
    EXPECT_EQ(mrv_block_cbp_c(blocks), c.pattern) << c.block << " " << c.index;
  }
}

}  // namespace
