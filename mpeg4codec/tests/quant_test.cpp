// Quantisation and dequantisation: known values in every variant, the
// portable set's sums and its one-pass form.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernel_tiers.h"
#include "mrv/kernels.h"

namespace {

// Entry 0 must be zero and entry q must be 65536 / (2q) + 1. For q 31, 65536 / 62 is 1057 with
// remainder 2, so the entry is 1058; for q 1 it is 32768 + 1.
TEST(Quantiser, MultipliersAreRoundedUpReciprocalsOfTwiceQ) {
  EXPECT_EQ(mrv_quant_multipliers[0], 0u);
  for (uint32_t q = 1; q < 32; ++q) EXPECT_EQ(mrv_quant_multipliers[q], 65536 / (2 * q) + 1) << q;
  EXPECT_EQ(mrv_quant_multipliers[1], 32769u);
  EXPECT_EQ(mrv_quant_multipliers[31], 1058u);
}

// Picks the kernel slot a case exercises; its numeric value is what the trace prints.
enum Kernel { kQuantIntra, kQuantInter, kDequantIntra, kDequantInter };

// One block with a single nonzero input at index, and the value that must come out at that
// position while every other output is zero.
struct Case {
  Kernel kernel;
  uint32_t q;
  int index;   // position in the block (0 is the DC)
  int16_t in;
  int16_t out;
};

// Returns a pointer to member into mrv_kernel_table, so mrvtest::Variants can gather every
// implementation of that slot; the default branch covers kDequantInter.
mrv_quant_fn* mrv_kernel_table::*SlotOf(Kernel k) {
  switch (k) {
    case kQuantIntra: return &mrv_kernel_table::quant_intra;
    case kQuantInter: return &mrv_kernel_table::quant_inter;
    case kDequantIntra: return &mrv_kernel_table::dequant_intra;
    default: return &mrv_kernel_table::dequant_inter;
  }
}

// Every variant of the slot this processor can run, the portable one first.
TEST(Quantiser, SingleValuesInEveryVariant) {
  // Inter quantisation at q 4 has a dead zone: 9 gives 0 and 10 gives 1. Intra AC at q 31 gives 1
  // only from 62 = 2q. The intra DC is divided by 8 here, so 2040 becomes 255 at q 31. Inter
  // dequantisation at q 4 maps 1 to 11 and at odd q 5 maps it to 15. Results clamp to -2048..2047,
  // so 40 at q 31 gives 2047. -32768 checks the most negative input.
  const Case cases[] = {
      {kQuantIntra, 1, 5, 3, 1},        {kQuantIntra, 1, 5, -3, -1},     {kQuantIntra, 31, 5, 61, 0},
      {kQuantIntra, 31, 5, 62, 1},      {kQuantIntra, 31, 5, -62, -1},   {kQuantIntra, 31, 0, 2040, 255},
      {kQuantIntra, 2, 63, 3, 0},       {kQuantIntra, 2, 9, -32768, -8192}, {kQuantIntra, 1, 9, -32768, -16384},
      {kQuantInter, 4, 3, 9, 0},        {kQuantInter, 4, 3, 10, 1},      {kQuantInter, 4, 3, -10, -1},
      {kQuantInter, 4, 3, 25, 2},       {kQuantInter, 1, 0, 1, 0},       {kQuantInter, 1, 0, 2, 1},
      {kQuantInter, 1, 0, 3, 1},        {kQuantInter, 1, 0, 5, 2},       {kQuantInter, 31, 0, -2048, -32},
      {kQuantInter, 1, 0, -32768, -16384}, {kDequantInter, 4, 0, 1, 11}, {kDequantInter, 4, 9, -1, -11},
      {kDequantInter, 4, 9, 0, 0},      {kDequantInter, 5, 9, 1, 15},    {kDequantInter, 31, 9, 40, 2047},
      {kDequantInter, 31, 9, -40, -2048}, {kDequantInter, 31, 9, 600, 2047}, {kDequantInter, 31, 9, -32768, -2048},
      {kDequantInter, 1, 9, 32767, 2047}, {kDequantInter, 1, 9, 1023, 2047}, {kDequantInter, 1, 9, -1023, -2047},
      {kDequantIntra, 9, 0, 100, 800},  {kDequantIntra, 9, 0, 300, 2047}, {kDequantIntra, 9, 0, -300, -2048},
      {kDequantIntra, 9, 1, 0, 0},      {kDequantIntra, 4, 1, 1, 11},
  };
  for (const Case& c : cases) {
    for (const auto& variant : mrvtest::Variants(SlotOf(c.kernel))) {
      alignas(16) int16_t src[64] = {};
      alignas(16) int16_t dst[64];
      // Filling the output with 1234 makes every position that must be zero show whether the
      // kernel actually wrote it.
      std::fill(std::begin(dst), std::end(dst), int16_t(1234));
      src[c.index] = c.in;
      SCOPED_TRACE(variant.name + ": kernel " + std::to_string(c.kernel) + " q " + std::to_string(c.q) + " in " +
                   std::to_string(c.in));
      // Only the inter quantiser returns a sum, the absolute value of its one level; the other
      // three kernels return 0.
      EXPECT_EQ(variant.kernel(dst, src, c.q), c.kernel == kQuantInter ? uint32_t(std::abs(c.out)) : 0u);
      for (int i = 0; i < 64; ++i) EXPECT_EQ(dst[i], i == c.index ? c.out : 0) << i;
    }
  }
}

// The portable intra quantiser divides the DC toward zero, the processor-
// specific ones shift it (toward minus infinity); the encoder passes only
// the non-negative DC of a block of samples, where they agree.
TEST(Quantiser, IntraDcRoundsTowardZeroOnlyInThePortableKernel) {
  // The variant named "c" is the portable one.
  for (const auto& variant : mrvtest::Variants(&mrv_kernel_table::quant_intra)) {
    alignas(16) int16_t src[64] = {};
    alignas(16) int16_t dst[64];
    src[0] = -15;
    variant.kernel(dst, src, 7);
    // -15 / 8 truncates to -1, while -15 >> 3 gives -2.
    EXPECT_EQ(dst[0], variant.name == "c" ? -1 : -2) << variant.name;
    src[0] = 15;
    variant.kernel(dst, src, 7);
    // For a positive DC both roundings give 15 / 8 = 1.
    EXPECT_EQ(dst[0], 1) << variant.name;
  }
}

// The return value is the sum of absolute levels. At q 4, 10, -10 and 25 give 1, -1 and 2, so the
// sum is 4.
TEST(Quantiser, InterSumIsTheSumOfAbsoluteLevels) {
  int16_t src[64] = {}, dst[64];
  src[0] = 10;
  src[7] = -10;
  src[63] = 25;  // levels 1, -1, 2 at q 4
  EXPECT_EQ(mrv_quant_inter_c(dst, src, 4), 4u);
  // Below 2q + (q >> 1) in magnitude everything vanishes.
  for (int16_t& v : src) v = 9;
  src[5] = -9;
  // Every input is ±9, below 10, so every level and the sum are 0.
  EXPECT_EQ(mrv_quant_inter_c(dst, src, 4), 0u);
  std::fill(std::begin(src), std::end(src), int16_t(0));
  EXPECT_EQ(mrv_quant_inter_c(dst, src, 4), 0u);
}

// The one-pass kernel writes the levels to its first argument and overwrites its input with the
// dequantised coefficients, so the test compares both arrays with the two separate passes.
TEST(Quantiser, QuantDequantInterIsBothPassesInOne) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-2048, 2047);
  for (uint32_t q = 1; q < 32; ++q) {
    int16_t coeffs[64], levels[64], expected_levels[64], expected_coeffs[64];
    // The fixed seed makes the values repeatable, and shifting by q % 4 mixes large and small
    // magnitudes at every q.
    for (int16_t& v : coeffs) v = int16_t(value(random) >> (q % 4));
    const uint32_t sum = mrv_quant_inter_c(expected_levels, coeffs, q);
    mrv_dequant_inter_c(expected_coeffs, expected_levels, q);
    EXPECT_EQ(mrv_quant_dequant_inter_c(levels, coeffs, q), sum) << q;
    EXPECT_EQ(std::vector<int16_t>(levels, levels + 64), std::vector<int16_t>(expected_levels, expected_levels + 64));
    EXPECT_EQ(std::vector<int16_t>(coeffs, coeffs + 64), std::vector<int16_t>(expected_coeffs, expected_coeffs + 64));
  }
}

}  // namespace
