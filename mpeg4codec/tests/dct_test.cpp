// The portable transforms: known blocks, rounding, the forward transform
// against a double-precision one, and the cosine table built once from
// several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "mrv/kernels.h"

namespace {

// Takes the block by value, so `mrv_idct_c` transforms a copy in place and the caller's vector
// stays unchanged.
std::vector<int16_t> Idct(std::vector<int16_t> block) {
  mrv_idct_c(block.data());
  return block;
}

TEST(Idct, KnownBlocks) {
  struct Case {
    int16_t dc;
    int16_t every_sample;
  } cases[] = {{64, 8}, {0, 0}, {-2048, -256}, {2047, 256}, {-72, -9}};
  for (const Case& c : cases) {
    std::vector<int16_t> block(64, 0);
    block[0] = c.dc;
    EXPECT_EQ(Idct(block), std::vector<int16_t>(64, c.every_sample)) << c.dc;
  }
  // Extreme inputs stay within 16 bits.
  std::vector<int16_t> extreme(64);
  // Bit 0 of `i` XOR bit 0 of the row `i >> 3` gives a checkerboard of 2047 and -2048. The bound
  // 2048 * 8 = 16384 keeps every output sample inside int16_t.
  for (int i = 0; i < 64; ++i) extreme[i] = int16_t(((i ^ (i >> 3)) & 1) ? 2047 : -2048);
  for (int16_t v : Idct(extreme)) EXPECT_LE(std::abs(v), 2048 * 8);
}

// The orthonormal forward transform in double precision.
std::vector<double> ExactForward(const std::vector<int16_t>& in) {
  const double pi = std::acos(-1.0);
  // This is the orthonormal DCT-II basis: the scale is sqrt(1/8) at frequency 0 and 1/2 otherwise,
  // times cos((2p + 1) f pi / 16).
  auto c = [pi](int f, int p) { return (f == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * p + 1) * f * pi / 16); };
  std::vector<double> out(64, 0.0);
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) out[v * 8 + u] += in[y * 8 + x] * c(v, y) * c(u, x);
      }
    }
  }
  return out;
}

TEST(Fdct, FlatBlockGivesOnlyDc) {
  std::vector<int16_t> block(64, 10);
  mrv_fdct_c(block.data());
  std::vector<int16_t> expected(64, 0);
  // Under orthonormal scaling, DC is 8 times the block's mean, so a flat block of 10 gives 80 and
  // leaves every AC coefficient at zero.
  expected[0] = 80;
  EXPECT_EQ(block, expected);
}

TEST(Fdct, StaysWithinOneOfTheExactTransform) {
  std::mt19937 random(11);
  std::vector<std::vector<int16_t>> blocks;
  for (int n = 0; n < 300; ++n) {
    const bool residual = n % 2 == 1;
    // Even blocks hold picture samples from 0 to 255, and odd blocks hold residuals from -255 to
    // 255.
    std::uniform_int_distribution<int> value(residual ? -255 : 0, 255);
    std::vector<int16_t> block(64);
    for (int16_t& v : block) v = int16_t(value(random));
    blocks.push_back(block);
  }
  // The sign patterns of every basis function, in samples 0 and 255.
  const double pi = std::acos(-1.0);
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      std::vector<int16_t> block(64);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // This equals cos((2x + 1) u pi / 16), so each of the 64 blocks takes 255 where its
          // basis function is positive.
          const double basis = std::cos((x + 0.5) * u * pi / 8) * std::cos((y + 0.5) * v * pi / 8);
          block[y * 8 + x] = basis > 0 ? 255 : 0;
        }
      }
      blocks.push_back(block);
    }
  }
  for (const auto& block : blocks) {
    const std::vector<double> exact = ExactForward(block);
    std::vector<int16_t> coefficients = block;
    mrv_fdct_c(coefficients.data());
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::fabs(coefficients[i] - exact[i]), 1.0) << i;
    // And back: the inverse transform restores the samples within one step.
    const std::vector<int16_t> back = Idct(coefficients);
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(back[i] - block[i]), 1) << i;
  }
}

TEST(IdctTableThreads, BuiltOnceWhileSeveralThreadsTransform) {
  std::vector<int16_t> dc(64, 0);
  dc[0] = 64;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread counts its mismatches only in its own slot of `wrong`, so the threads share
    // nothing they write.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) wrong[t] += Idct(dc) != std::vector<int16_t>(64, 8);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(mrv_idct_cosines_ready.load(), 1);
  EXPECT_DOUBLE_EQ(mrv_idct_cosines[0], std::sqrt(0.125));
  // Entry 8 * 2 + 0 matches c(2, 0) in ExactForward, which shows the table holds one row of eight
  // per frequency.
  EXPECT_DOUBLE_EQ(mrv_idct_cosines[8 * 2 + 0], 0.5 * std::cos(std::acos(-1.0) / 8));
}

}  // namespace
