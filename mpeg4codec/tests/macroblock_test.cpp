// The macroblock layer: its code readers, coefficient events with their
// escapes, vector prediction and differences, AC/DC prediction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bit_writer.h"
#include "decoder_harness.h"
#include "macroblock.h"
#include "mrv/kernels.h"
#include "vlc.h"

namespace {

// Bits given as text ("0110 1"; spaces ignored), followed by 32 zero bits.
std::vector<uint8_t> Bits(const std::string& text) {
  mrvtest::BitWriter w;
  for (char c : text) {
    if (c == '0' || c == '1') w.Put(uint32_t(c - '0'), 1);
  }
  return w.Put(0, 32).Finish();
}

struct ReaderCase {
  const char* name;
  const char* bits;
  std::function<int(mrv_bitstream*)> read;
  int value;
  uint32_t consumed_bits;
};

int DcDiff3(mrv_bitstream* bs) { return mrv_read_dc_diff(bs, 3); }

const ReaderCase kReaderCases[] = {
    {"dc_luma_0", "011", mrv_read_dc_size_luma, 0, 3},
    {"dc_luma_1", "11", mrv_read_dc_size_luma, 1, 2},
    {"dc_luma_4", "001", mrv_read_dc_size_luma, 4, 3},
    {"dc_luma_12", "0000000000 1", mrv_read_dc_size_luma, 12, 11},
    {"dc_chroma_0", "11", mrv_read_dc_size_chroma, 0, 2},
    {"dc_chroma_2", "01", mrv_read_dc_size_chroma, 2, 2},
    {"dc_chroma_12", "00000000000 1", mrv_read_dc_size_chroma, 12, 12},
    {"dc_diff_minus5", "010", DcDiff3, -5, 3},
    {"dc_diff_6", "110", DcDiff3, 6, 3},
    {"mcbpc_intra", "011", mrv_read_mcbpc_intra, 3 + 48, 3},
    {"mcbpc_intra_q", "0001", mrv_read_mcbpc_intra, 4, 4},
    {"mcbpc_intra_after_stuffing", "000000001 000000001 1", mrv_read_mcbpc_intra, 3, 19},
    {"mcbpc_inter", "1", mrv_read_mcbpc_inter, 0, 1},
    {"mcbpc_inter4v", "0000101", mrv_read_mcbpc_inter, 2 + 16, 7},
    {"mcbpc_inter_after_stuffing", "000000001 00011", mrv_read_mcbpc_inter, 3, 14},
    {"mcbpc_inter_outside", "000000000", mrv_read_mcbpc_inter, -1, 0},
    {"cbpy_intra", "0011", [](mrv_bitstream* bs) { return mrv_read_cbpy(bs, 1); }, 0, 4},
    {"cbpy_inter", "0011", [](mrv_bitstream* bs) { return mrv_read_cbpy(bs, 0); }, 15, 4},
    {"motion_0", "1", mrv_read_motion_code, 0, 1},
    {"motion_minus1", "011", mrv_read_motion_code, -1, 3},
    {"motion_4", "0000110", mrv_read_motion_code, 4, 7},
    {"motion_minus32", "000000000010 1", mrv_read_motion_code, -32, 13},
};

class MacroblockCodes : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(MacroblockCodes, ReadTheirValueAndLength) {
  const ReaderCase& c = GetParam();
  mrvtest::OpenDecoder decoder;
  const std::vector<uint8_t> bytes = Bits(c.bits);
  mrv_bitstream bs;
  mrv_bits_init(&bs, bytes.data(), int(bytes.size()));
  EXPECT_EQ(c.read(&bs), c.value);
  EXPECT_EQ(8 * (bs.tail - bs.start) + bs.pos - bs.initpos, c.consumed_bits);
}

INSTANTIATE_TEST_SUITE_P(Readers, MacroblockCodes, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

struct BlockCase {
  const char* name;
  const char* bits;
  bool intra;
  int result;
  std::vector<std::pair<int, int>> values;  // (position in raster order, level)
  uint32_t consumed_bits;
};

const BlockCase kBlockCases[] = {
    // 10 s=0 (run 0 level 1), then 0111 s=0: inter last 1 run 0 level 1.
    {"inter_first_code", "10 0  0111 0", false, 0, {{0, 1}, {1, 1}}, 8},
    // The same bits in an intra block: after the DC, at scan positions 1 and 2.
    {"intra_first_code", "10 0  0111 0", true, 0, {{1, 1}, {8, 1}}, 8},
    // Escape mode 1, intra, last 0 run 0 table level 1: 1 + LMAX 27.
    {"escape1_intra", "0000011 0 10 0  0111 1", true, 0, {{1, 28}, {8, -1}}, 16},
    // Escape mode 2, inter, last 1 run 0 level 1 (code 0111): run 0 + RMAX 40 + 1,
    // zigzag position 41.
    {"escape2_inter", "0000011 10 0111 1", false, 0, {{22, -1}}, 14},
    // Escape mode 3 with a level of twelve ones: -1, no sign bit after it.
    {"escape3_minus1", "0000011 11 1 000101 1 111111111111 1", false, 0, {{2, -1}}, 30},
    // Escape mode 3 at the ends of the level range, which dequantise past
    // what a residual holds.
    {"escape3_2047", "0000011 11 1 000000 1 011111111111 1", false, 0, {{0, 2047}}, 30},
    {"escape3_minus2048", "0000011 11 1 000011 1 100000000000 1", false, 0, {{16, -2048}}, 30},
    // A run past position 63 ends the block; nothing is written beyond it.
    {"run_past_63", "10 0  0000011 11 1 111111 1 000000000011 1", false, -1, {{0, 1}}, 33},
    // Twelve zeros start no code: -1 with the code unconsumed.
    {"not_a_code", "000000000000", false, -1, {}, 0},
};

class CoefficientEvents : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CoefficientEvents, LandAtTheirScanPositions) {
  const BlockCase& c = GetParam();
  mrvtest::OpenDecoder decoder;
  const std::vector<uint8_t> bytes = Bits(c.bits);
  mrv_bitstream bs;
  mrv_bits_init(&bs, bytes.data(), int(bytes.size()));
  int16_t block[64 + 8];
  std::memset(block, 0, sizeof block);
  const int result = c.intra ? mrv_read_intra_block(&bs, block, MRV_SCAN_ZIGZAG, 1) : mrv_read_inter_block(&bs, block);
  EXPECT_EQ(result, c.result);
  int16_t expected[64 + 8] = {};
  for (auto [position, level] : c.values) expected[position] = int16_t(level);
  for (int i = 0; i < 64 + 8; ++i) EXPECT_EQ(block[i], expected[i]) << "position " << i;
  EXPECT_EQ(8 * (bs.tail - bs.start) + bs.pos - bs.initpos, c.consumed_bits);
}

// The inter residual reader stores what the dequantiser makes of the levels
// that the block reader gives, at every quantiser, and stops where it stops.
TEST_P(CoefficientEvents, InterResidualIsTheDequantisedBlock) {
  const BlockCase& c = GetParam();
  if (c.intra) GTEST_SKIP() << "an intra block";
  mrvtest::OpenDecoder decoder;
  const std::vector<uint8_t> bytes = Bits(c.bits);
  for (int q = 1; q <= 31; ++q) {
    mrv_bitstream levels_bs, residual_bs;
    mrv_bits_init(&levels_bs, bytes.data(), int(bytes.size()));
    mrv_bits_init(&residual_bs, bytes.data(), int(bytes.size()));
    int16_t levels[64] = {}, expected[64], residual[64] = {};
    const int result = mrv_read_inter_block(&levels_bs, levels);
    mrv_dequant_inter_c(expected, levels, uint32_t(q));
    EXPECT_EQ(mrv_read_inter_residual(&residual_bs, residual, q), result);
    EXPECT_EQ(std::memcmp(residual, expected, sizeof expected), 0) << "q " << q;
    EXPECT_EQ(residual_bs.tail, levels_bs.tail);
    EXPECT_EQ(residual_bs.pos, levels_bs.pos);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CoefficientEvents, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(CoefficientLookup, EscapeLimitsAreTheStandardsExamples) {
  mrvtest::OpenDecoder decoder;
  EXPECT_EQ(mrv_max_level[MRV_TABLE_INTRA][0][0], 27);
  EXPECT_EQ(mrv_max_level[MRV_TABLE_INTRA][1][0], 8);
  EXPECT_EQ(mrv_max_level[MRV_TABLE_INTER][0][0], 12);
  EXPECT_EQ(mrv_max_level[MRV_TABLE_INTER][1][40], 1);
  EXPECT_EQ(mrv_max_run[MRV_TABLE_INTRA][1][1], 20);
  EXPECT_EQ(mrv_max_run[MRV_TABLE_INTER][0][1], 26);
  // Every index of both lookups is a code or marked as none, and each code's
  // 12-bit prefix repeats over 2^(12 - length) indices.
  for (int t = 0; t < 2; ++t) {
    int coded = 0;
    for (const mrv_coeff_entry& e : mrv_coeff_lookup[t]) coded += e.level != 0;
    int expected = 0;
    for (int i = 0; i < 102; ++i) expected += 1 << (12 - (t ? mrv_tcoef_intra : mrv_tcoef_inter)[i].length);
    EXPECT_EQ(coded, expected);
  }
}

// A 3 x 2 macroblock field with distinct vectors in every block.
struct VectorField {
  mrv_macroblock mbs[6] = {};
  VectorField() {
    for (int m = 0; m < 6; ++m) {
      for (int b = 0; b < 4; ++b) mbs[m].mvs[b] = mrv_vector{10 * m + b, -(10 * m + b)};
    }
  }
};

TEST(VectorPrediction, FollowsTheCandidateRules) {
  VectorField f;
  const int all = MRV_HAS_LEFT | MRV_HAS_ABOVE | MRV_HAS_ABOVE_RIGHT;
  struct Case {
    int mb_width, index, availability, block;
    mrv_vector expected;
  } cases[] = {
      // First row: the left macroblock's block 1, zero at x = 0.
      {3, 1, MRV_HAS_LEFT, 0, {1, -1}},
      {3, 0, 0, 0, {0, 0}},
      // First row, block 1: its own block 0.
      {3, 1, MRV_HAS_LEFT, 1, {10, -10}},
      // One macroblock wide, below the first row: the upper block 2.
      {1, 1, MRV_HAS_ABOVE, 0, {2, -2}},
      // Inside: the median of left block 1 (31), upper block 2 (12), upper-right block 2 (22).
      {3, 4, all, 0, {22, -22}},
      // Right edge: the upper-right candidate counts as zero: median(50, 23, 0).
      {3, 5, MRV_HAS_LEFT | MRV_HAS_ABOVE, 1, {23, -23}},
      // A packet starting at the upper-right macroblock: the upper candidate
      // is missing and counts as zero: median(40, 0, 22).
      {3, 4, MRV_HAS_LEFT | MRV_HAS_ABOVE_RIGHT, 1, {22, -22}},
      // Only the upper-right candidate in the packet: that one.
      {3, 4, MRV_HAS_ABOVE_RIGHT, 0, {22, -22}},
      // Block 3: the median of its own blocks 2, 0, 1.
      {3, 4, all, 3, {41, -41}},
  };
  for (const Case& c : cases) {
    const mrv_vector v = mrv_predict_mv(f.mbs, c.mb_width, c.index, c.availability, c.block);
    EXPECT_EQ(v.x, c.expected.x) << "index " << c.index << " block " << c.block;
    EXPECT_EQ(v.y, c.expected.y) << "index " << c.index << " block " << c.block;
  }
}

TEST(VectorDifference, WrapsIntoTheFcodeRange) {
  mrvtest::OpenDecoder decoder;
  mrv_decoder& dec = decoder.dec();
  mrv_macroblock mbs[2] = {};
  mbs[0].mvs[1] = mrv_vector{31, -64};
  mrv_macroblock* const own = dec.mbs;
  const int own_width = dec.mb_width;
  dec.mbs = mbs;
  dec.mb_width = 2;
  struct Case {
    int fcode;
    const char* bits;
    mrv_vector expected;
  } cases[] = {
      // 31 + 2 wraps to -31; -64 + 0 lies below fcode 1's range and wraps to 0.
      {1, "0010 1", {-31, 0}},
      // fcode 2: motion code 1 with residual 1 is a difference of 2.
      {2, "01 0 1  1", {33, -64}},
  };
  for (const Case& c : cases) {
    dec.vop.vop_fcode_forward = c.fcode;
    const std::vector<uint8_t> bytes = Bits(c.bits);
    mrv_bitstream bs;
    mrv_bits_init(&bs, bytes.data(), int(bytes.size()));
    mrv_vector v;
    mrv_read_mv(&dec, &bs, 1, 0, &v, MRV_HAS_LEFT);
    EXPECT_EQ(v.x, c.expected.x) << "fcode " << c.fcode;
    EXPECT_EQ(v.y, c.expected.y) << "fcode " << c.fcode;
  }
  dec.mbs = own;
  dec.mb_width = own_width;
}

TEST(AcDcPrediction, FirstBlockPredictsFrom1024OnTheLeft) {
  mrv_macroblock mbs[1] = {};
  mbs[0].mode = MRV_MODE_INTRA;
  mbs[0].quant = 4;
  int16_t predictors[8];
  EXPECT_EQ(mrv_ac_dc_predict(mbs, 0, 0, 1, 0, 4, 8, predictors, 0), 2);
  EXPECT_EQ(mbs[0].acpred_directions[0], 2);
  EXPECT_EQ(predictors[0], 128);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(predictors[k], 0);
}

TEST(AcDcPrediction, ScalesNeighbourAcToTheQuantiser) {
  // Left neighbour quantiser 3, current 2: AC 5 becomes 5 * 3 // 2 = 8 (7.5
  // rounded away from zero), -5 becomes -8; the DC predictor is not scaled.
  mrv_macroblock mbs[2] = {};
  mbs[0].mode = MRV_MODE_INTRA_Q;
  mbs[0].quant = 3;
  mbs[0].pred_values[1][0] = 800;
  mbs[0].pred_values[1][8] = 5;
  mbs[0].pred_values[1][9] = -5;
  mbs[1].mode = MRV_MODE_INTRA;
  mbs[1].quant = 2;
  int16_t predictors[8];
  EXPECT_EQ(mrv_ac_dc_predict(mbs, 1, 0, 2, 0, 2, 8, predictors, 0), 2);
  EXPECT_EQ(predictors[0], 100);
  EXPECT_EQ(predictors[1], 8);
  EXPECT_EQ(predictors[2], -8);
}

TEST(AcDcPrediction, StoredDcNeverLeavesItsRange) {
  mrv_macroblock mb = {};
  mb.acpred_directions[0] = 0;
  const int16_t predictors[8] = {100, 0, 0, 0, 0, 0, 0, 0};
  int16_t coeffs[64] = {};
  coeffs[0] = 300;
  mrv_ac_dc_reconstruct(&mb, 0, coeffs, 8, predictors);
  EXPECT_EQ(coeffs[0], 400);
  EXPECT_EQ(mb.pred_values[0][0], 2047);
  coeffs[0] = -400;
  mrv_ac_dc_reconstruct(&mb, 0, coeffs, 8, predictors);
  EXPECT_EQ(mb.pred_values[0][0], -2048);
}

}  // namespace
