// The fixed-point transform variants against the scalar model of their
// algorithm (fixed_dct_model.h), bit for bit: the inverse ones on every
// block the decoder transforms in the fixture streams (the dequantiser's
// outputs) and on random sparse blocks of coefficients, the forward ones on
// blocks of samples and residuals. MMX and MMXEXT agree everywhere; SSE2
// agrees with them except where one of the odd column sums that it takes in
// another order saturates, and the test shows such a block.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "fixed_dct_model.h"
#include "kernel_tiers.h"
#include "stream_decode.h"
#include "x86/transform_kernels.h"

namespace {

using mrvtest::FixedDctModel;
using Block = std::array<int16_t, 64>;

const FixedDctModel& Model() {
  static const FixedDctModel model;
  return model;
}

template <typename F>
struct Variant {
  const char* name;
  F* kernel;
  unsigned flag;
};

// The fixed-point variants this processor can run.
template <typename F>
std::vector<Variant<F>> Usable(std::initializer_list<Variant<F>> all) {
  std::vector<Variant<F>> usable;
  for (const Variant<F>& v : all) {
    if (mrvtest::UsableCpuFlags() & v.flag) usable.push_back(v);
  }
  return usable;
}

std::vector<Variant<mrv_idct_fn>> InverseVariants() {
  return Usable<mrv_idct_fn>({{"mmx", mrv_idct_mmx, MRV_CPU_MMX},
                              {"mmxext", mrv_idct_mmxext, MRV_CPU_MMXEXT},
                              {"sse2", mrv_idct_sse2, MRV_CPU_SSE2}});
}

std::vector<Variant<mrv_fdct_fn>> ForwardVariants() {
  return Usable<mrv_fdct_fn>({{"mmx", mrv_fdct_mmx, MRV_CPU_MMX},
                              {"mmxext", mrv_fdct_mmxext, MRV_CPU_MMXEXT},
                              {"sse2", mrv_fdct_sse2, MRV_CPU_SSE2}});
}

FixedDctModel::OddSums OrderOf(const std::string& name) {
  return name == "sse2" ? FixedDctModel::OddSums::kPairFirst : FixedDctModel::OddSums::kProductFirst;
}

template <typename F>
Block Transform(F* kernel, const Block& in) {
  alignas(16) int16_t block[64];
  std::memcpy(block, in.data(), sizeof block);
  kernel(block);
  Block out;
  std::memcpy(out.data(), block, sizeof block);
  return out;
}

struct ModelIdct {
  Block out;
  bool saturates;
};

ModelIdct RunModel(const Block& in, FixedDctModel::OddSums order) {
  ModelIdct result{in, false};
  result.saturates = Model().Idct(result.out.data(), order);
  return result;
}

std::string Show(const Block& b) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += (i % 8 ? " " : (i ? " | " : "")) + std::to_string(b[i]);
  return text;
}

// Every inverse variant equals the model in its own order; the SSE2 variant
// equals the others wherever no reordered sum saturates. Returns the
// number of blocks on which such a sum saturates.
int CheckInverse(const std::vector<Block>& blocks) {
  int saturating = 0;
  for (const Block& in : blocks) {
    const ModelIdct as_mmx = RunModel(in, FixedDctModel::OddSums::kProductFirst);
    const ModelIdct as_sse2 = RunModel(in, FixedDctModel::OddSums::kPairFirst);
    saturating += as_mmx.saturates;
    if (!as_mmx.saturates) {
      EXPECT_EQ(as_mmx.out, as_sse2.out) << "the orders differ only through saturation: " << Show(in);
    }
    for (const auto& v : InverseVariants()) {
      const Block& expected = OrderOf(v.name) == FixedDctModel::OddSums::kPairFirst ? as_sse2.out : as_mmx.out;
      const Block got = Transform(v.kernel, in);
      if (got != expected) {
        ADD_FAILURE() << v.name << " differs from the model on " << Show(in) << "\n got " << Show(got)
                      << "\n model " << Show(expected);
        return saturating;
      }
    }
  }
  return saturating;
}

// The inverse transform's input of every block the decoder transforms in
// the fixture streams.
std::vector<Block>* g_captured = nullptr;

void CapturingIdct(int16_t* block) {
  Block b;
  std::memcpy(b.data(), block, sizeof b.front() * 64);
  g_captured->push_back(b);
  mrv_idct_c(block);
}

std::vector<Block> FixtureIdctInputs() {
  std::vector<Block> blocks;
  g_captured = &blocks;
  mrv_kernel_table table = mrvtest::TableOf(0);
  table.idct = CapturingIdct;
  for (const std::string& name : mrvtest::DecodeFixtureNames()) {
    mrvtest::StreamDecoder decoder(table);
    decoder.DecodeAll(mrvtest::ReadFixture(name + ".m4v"));
  }
  g_captured = nullptr;
  mrvtest::PublishKernels(0u);
  return blocks;
}

TEST(FixedDct, ModelMatricesHaveTheDefinedFirstEntries) {
  const int first[4][8] = {{16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
                           {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
                           {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
                           {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315}};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Model().Matrix(row, k, 0), first[row][k]) << row << " " << k;
  }
  // Rows 4..7 share the matrices of rows 0, 3, 2, 1.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Model().Matrix(7, k, 3), Model().Matrix(1, k, 3));
}

TEST(FixedDct, InverseVariantsEqualTheModelOnTheFixtureStreamsBlocks) {
  const std::vector<Block> blocks = FixtureIdctInputs();
  ASSERT_GT(blocks.size(), 10000u);
  const int saturating = CheckInverse(blocks);
  std::printf("%zu transformed blocks of the fixture streams, %d with a saturating odd column sum\n", blocks.size(),
              saturating);
  EXPECT_EQ(saturating, 0) << "blocks of real pictures bring no 16-bit sum of the column pass to saturation";
}

TEST(FixedDct, InverseVariantsEqualTheModelOnRandomSparseBlocks) {
  std::mt19937 random(2122);
  std::vector<Block> blocks;
  for (int n = 0; n < 20000; ++n) {
    Block b{};
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    const int range = n % 3 == 0 ? 2047 : (n % 3 == 1 ? 255 : 31);
    for (int i = 0; i < count; ++i) {
      b[std::uniform_int_distribution<int>(0, 63)(random)] =
          int16_t(std::uniform_int_distribution<int>(-range - (range == 2047), range)(random));
    }
    blocks.push_back(b);
  }
  const int saturating = CheckInverse(blocks);
  std::printf("%zu random sparse blocks, %d with a saturating odd column sum\n", blocks.size(), saturating);
}

// Vertical frequencies 3 and 5 at full strength, opposite signs: in column
// pass x3 - x5 saturates when it is taken first, as the SSE2 variant does.
TEST(FixedDct, SaturatingOddSumIsWhereSse2DiffersFromMmx) {
  Block in{};
  in[3 * 8] = 2047;
  in[5 * 8] = -2048;
  const ModelIdct as_mmx = RunModel(in, FixedDctModel::OddSums::kProductFirst);
  const ModelIdct as_sse2 = RunModel(in, FixedDctModel::OddSums::kPairFirst);
  EXPECT_TRUE(as_mmx.saturates);
  EXPECT_NE(as_mmx.out, as_sse2.out);
  CheckInverse({in});
  const auto variants = InverseVariants();
  for (const auto& v : variants) {
    if (std::string(v.name) == "sse2") {
      EXPECT_NE(Transform(v.kernel, in), Transform(variants[0].kernel, in));
    }
  }
}

// Blocks of samples (0..255) or residuals (-255..255): random, flat, and the
// sign pattern of each basis function.
std::vector<Block> SampleBlocks() {
  std::vector<Block> blocks;
  const double pi = std::acos(-1.0);
  for (int low : {0, -255}) {
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        Block b;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const double basis = std::cos((x + 0.5) * u * pi / 8) * std::cos((y + 0.5) * v * pi / 8);
            b[y * 8 + x] = int16_t(basis > 0 ? 255 : low);
          }
        }
        blocks.push_back(b);
      }
    }
    Block flat;
    flat.fill(int16_t(low == 0 ? 255 : -255));
    blocks.push_back(flat);
  }
  std::mt19937 random(7);
  for (int n = 0; n < 5000; ++n) {
    std::uniform_int_distribution<int> value(n % 2 ? -255 : 0, 255);
    Block b;
    for (int16_t& s : b) s = int16_t(value(random));
    blocks.push_back(b);
  }
  return blocks;
}

TEST(FixedDct, ForwardVariantsEqualTheModelAndStayWithinOneOfThePortableTransform) {
  for (const Block& in : SampleBlocks()) {
    Block model = in;
    Model().Fdct(model.data());
    const Block portable = Transform(mrv_fdct_c, in);
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(model[i] - portable[i]), 1) << i << ": " << Show(in);
    for (const auto& v : ForwardVariants()) ASSERT_EQ(Transform(v.kernel, in), model) << v.name << ": " << Show(in);
  }
}

TEST(FixedDct, KnownBlocksInEveryVariant) {
  Block dc{};
  dc[0] = 64;
  Block eights;
  eights.fill(8);
  Block flat;
  flat.fill(10);
  Block dc80{};
  dc80[0] = 80;
  for (const auto& v : mrvtest::Variants(&mrv_kernel_table::idct)) {
    EXPECT_EQ(Transform(v.kernel, dc), eights) << v.name;
    EXPECT_EQ(Transform(v.kernel, Block{}), Block{}) << v.name << ": the row-0 rounder does not leak";
  }
  for (const auto& v : mrvtest::Variants(&mrv_kernel_table::fdct)) EXPECT_EQ(Transform(v.kernel, flat), dc80) << v.name;
}

}  // namespace
