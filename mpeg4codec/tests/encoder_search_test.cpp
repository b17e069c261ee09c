// Motion estimation and the mode decision: the candidates, ranges and
// early stops of the search, the pans it finds, the intra, four-vector and
// skip thresholds, and the not-coded macroblocks of a repeated picture.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder_harness.h"
#include "encoder_vlc.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::TestEncoder;

bool operator==(const mrv_vector& a, const mrv_vector& b) { return a.x == b.x && a.y == b.y; }

// mrv_mv_bits is indexed by difference + 64 over -64..63. Inside -32..31 it must equal the motion
// code's length, and a difference outside that takes the length of the difference 32 nearer zero.
TEST(EncoderVectorBits, AreTheMotionCodeLengthsWrappedIntoTheRange) {
  for (int d = -32; d <= 31; ++d) EXPECT_EQ(uint32_t(mrv_mv_bits[d + 64]), mrv_mv_codes[d + 32].length) << d;
  for (int d = 32; d <= 63; ++d) EXPECT_EQ(mrv_mv_bits[d + 64], mrv_mv_bits[d - 32 + 64]) << d;
  for (int d = -64; d <= -33; ++d) EXPECT_EQ(mrv_mv_bits[d + 64], mrv_mv_bits[d + 32 + 64]) << d;
  EXPECT_EQ(mrv_mv_bits[40 + 64], mrv_mv_bits[8 + 64]);
}

TEST(EncoderCandidates, NeighboursRoundedAndListedOnce) {
  // 3 x 3 macroblocks.
  std::vector<mrv_macroblock> mbs(9), prev(9);
  // Sets all four block vectors, so a neighbour reads the same vector whichever of its blocks is
  // taken.
  auto all = [](mrv_macroblock* mb, mrv_vector v) {
    for (mrv_vector& m : mb->mvs) m = v;
  };
  struct Case {
    const char* what;
    int mb_x, mb_y;
    mrv_vector pred;
    std::vector<mrv_vector> candidates;
  };
  // Indices are y * 3 + x: prev[0] is collocated with (0, 0), and prev[4] is collocated with (1,
  // 1), which is also the lower-right of (0, 0).
  all(&prev[0], {5, 3});
  all(&prev[4], {-3, 7});
  all(&mbs[3], {2, -2});  // left of (1, 1)
  all(&mbs[1], {3, -3});  // above it
  all(&mbs[2], {5, -5});  // above-right of it, above (2, 1)
  all(&mbs[4], {4, 1});   // left of (2, 1)
  // Rounding toward zero to whole samples turns (5, 3) into (4, 2) and (-3, 7) into (-2, 6). At
  // (1, 1) the median of left (2, -2), above (3, -3) and above-right (5, -5) gives the predictor
  // (3, -3).
  const Case cases[] = {
      // Corner: no neighbour in this picture; the previous picture's
      // collocated and lower-right vectors, rounded toward zero.
      {"top-left", 0, 0, {0, 0}, {{0, 0}, {4, 2}, {-2, 6}}},
      // Predictor (3, -3) rounds to the left vector's (2, -2): one entry.
      {"interior", 1, 1, {3, -3}, {{0, 0}, {2, -2}, {-2, 6}, {4, -4}}},
      // Last column: no above-right; median of left, above and zero.
      {"last column", 2, 1, {4, 0}, {{0, 0}, {4, 0}, {4, -4}}},
  };
  for (const Case& c : cases) {
    // Starting at (99, 99) makes a call that leaves the predictor unset fail.
    mrv_vector pred{99, 99};
    mrv_vector cands[7];
    const int count = mrv_me_candidates(&pred, cands, mbs.data(), prev.data(), 3, 3, c.mb_x, c.mb_y);
    EXPECT_TRUE(pred == c.pred) << c.what << ": " << pred.x << "," << pred.y;
    ASSERT_EQ(count, int(c.candidates.size())) << c.what;
    for (int i = 0; i < count; ++i) EXPECT_TRUE(cands[i] == c.candidates[size_t(i)]) << c.what << " " << i;
  }
}

// Ranges are in half samples, -32..31 for fcode 1, clipped so that an n-wide block at (px, py)
// stays inside 64 x 48. The 8x8 block at (8, 8) gets min -16, which moves it to x = 0. The
// macroblock at (48, 32) gets max 0, because its right edge is already at 64.
TEST(EncoderSearchRange, KeepsEveryBlockInsideThePicture) {
  mrv_encoder enc{};
  enc.width = 64;
  enc.height = 48;
  enc.words.vop_fcode_forward = 1;
  struct Case {
    int px, py, n;
    int min_x, max_x, min_y, max_y;
  };
  const Case cases[] = {
      {0, 0, 16, 0, 31, 0, 31},      {48, 32, 16, -32, 0, -32, 0},  // first and last macroblock
      {16, 32, 16, -32, 31, -32, 0}, {56, 40, 8, -32, 0, -32, 0},   // last row; last 8x8 block
      {8, 8, 8, -16, 31, -16, 31},
  };
  for (const Case& c : cases) {
    mrv_search s{};
    mrv_search_range(&s, &enc, c.px, c.py, c.n);
    EXPECT_EQ(s.min_x, c.min_x);
    EXPECT_EQ(s.max_x, c.max_x);
    EXPECT_EQ(s.min_y, c.min_y);
    EXPECT_EQ(s.max_y, c.max_y);
  }
}

// A 16x16 search of the macroblock at (16, 16) of a 64 x 64 picture over
// full-sample planes, with every checked vector recorded.
struct SearchBench {
  std::vector<uint8_t> cur, ref;
  mrv_search s{};
  // This is a function-local static because the check hook is a plain function pointer and cannot
  // reach the bench.
  static std::vector<mrv_vector>& checked() {
    static std::vector<mrv_vector> v;
    return v;
  }
  // Records each vector, then runs the real 16x16 check, so the search behaves as it would
  // unrecorded.
  static void Recording(mrv_search* s, int vx, int vy, int direction) {
    checked().push_back({vx, vy});
    mrv_check16(s, vx, vy, direction);
  }
  // With `same`, the reference becomes a copy of the current picture, so the zero vector matches
  // exactly; otherwise both are independent noise.
  SearchBench(bool same, int threshold, mrv_vector pred) : cur(64 * 64), ref(64 * 64) {
    std::mt19937 random(11);
    for (uint8_t& v : cur) v = uint8_t(random());
    for (uint8_t& v : ref) v = same ? 0 : uint8_t(random());
    if (same) ref = cur;
    checked().clear();
    s.cur_y = cur.data() + 16 * 64 + 16;
    for (auto& p : s.phase) p = ref.data() + 16 * 64 + 16;
    s.stride[0] = s.stride[1] = s.stride[2] = 64;
    s.min_x = s.min_y = -32;
    s.max_x = s.max_y = 31;
    s.lambda16 = mrv_lambda16[4];
    // Any first check beats INT32_MAX. The current_* pointers route the checks into the 16x16
    // results.
    s.best16 = INT32_MAX;
    s.pred16 = pred;
    s.current_best = &s.best16;
    s.current_pred = &s.pred16;
    s.current_mv = &s.best16_mv;
    s.candidates[0] = {0, 0};
    s.candidate_count = 1;
    s.threshold = threshold;
    s.check = Recording;
  }
};

// The zero candidate costs 0, which is under the threshold of 512, so the search ends there and
// (4, 4) is never checked.
TEST(EncoderSearch16, StopsEarlyAndPicksItsPattern) {
  {
    SearchBench bench(true, 512, {0, 0});
    bench.s.candidates[1] = {4, 4};
    bench.s.candidate_count = 2;
    EXPECT_EQ(mrv_search16(&bench.s), 0);
    EXPECT_EQ(SearchBench::checked().size(), 1u) << "a static picture stops at the zero vector";
  }
  struct Case {
    int threshold;
    mrv_vector pred;
    mrv_vector first_pattern_point;
  };
  const Case cases[] = {
      {1024, {0, 0}, {-4, 0}},  // the large diamond
      {1024, {1, 0}, {-4, 0}},
      {1024, {1, 1}, {-2, 0}},  // the small one: predictor too far from zero
      {1000, {0, 0}, {-2, 0}},  // or the neighbours matched well
  };
  for (const Case& c : cases) {
    SearchBench bench(false, c.threshold, c.pred);
    mrv_search16(&bench.s);
    ASSERT_GE(SearchBench::checked().size(), 2u);
    // Entry 0 is the zero candidate, so entry 1 is the first point of the chosen pattern.
    EXPECT_TRUE(SearchBench::checked()[1] == c.first_pattern_point) << c.threshold << " " << c.pred.x;
    for (const mrv_vector& v : SearchBench::checked()) {
      // Vectors are in half samples, so even components mean the 16x16 search checks no
      // half-sample point.
      EXPECT_TRUE(v.x % 2 == 0 && v.y % 2 == 0) << "whole samples only";
    }
  }
}

// The macroblock at (16, 16) of a 3 x 3 macroblock picture, its neighbours'
// modes given, with a flat or textured current block identical to the
// reference at the zero vector.
struct DecisionBench {
  std::vector<uint8_t> luma, chroma;
  std::vector<mrv_macroblock> mbs;
  mrv_search s{};
  int16_t qcoeff[6][64] = {};
  // The picture is 48 x 48, that is 3 x 3 macroblocks. The decided macroblock is mbs[4], with
  // mbs[1] above it and mbs[3] to its left.
  DecisionBench(bool textured, bool above_intra, bool left_intra, int q)
      : luma(48 * 48, 120), chroma(24 * 24, 128), mbs(9) {
    if (textured) {
      for (int i = 0; i < 48 * 48; ++i) luma[size_t(i)] = uint8_t((i * 37) % 200);
    }
    mbs[1].mode = above_intra ? MRV_MODE_INTRA : MRV_MODE_INTER;
    mbs[3].mode = left_intra ? MRV_MODE_INTRA : MRV_MODE_INTER;
    mbs[4].quant = q;
    s.stride[0] = s.stride[1] = s.stride[2] = 48;
    // Current and reference share one buffer, so the zero vector is an exact match.
    s.cur_y = s.ref_y = luma.data() + 16 * 48 + 16;
    s.cur_u = s.cur_v = s.ref_u = s.ref_v = chroma.data() + 8 * 24 + 8;
    s.zero16 = 1 << 20;  // no skip test
    // These are planted search results; the tests recognise each decision by which of these
    // vectors and predictors end up in the macroblock.
    s.best16_mv = {4, -2};
    s.pred16 = {2, 0};
    for (int b = 0; b < 4; ++b) {
      s.best8[b] = 100;
      s.best8_mv[b] = {2 * b, -b};
      s.pred8[b] = {b, 1};
    }
  }
  // Sets only the 16x16 cost and the four-vector flag, then reruns the decision on mbs[4].
  int Decide(int best16, int four_vectors = 0) {
    s.best16 = best16;
    s.four_vectors = four_vectors;
    mrv_mode_decision(&mbs[4], &s, qcoeff, 16, 16);
    return mbs[4].mode;
  }
};

TEST(EncoderModeDecision, IntraThresholds) {
  struct Case {
    int q;
    bool above_intra, left_intra, textured;
    int best16;
    int mode;
  };
  DecisionBench probe(true, false, false, 4);
  // Every textured bench has the same pattern, so this one deviation serves all the textured
  // cases.
  const int dev = int(mrv_kernels.dev16(probe.s.cur_y, 48));
  ASSERT_GT(dev, 100);
  // Each pair brackets a threshold: a cost equal to it stays inter, and one more goes intra. With
  // no intra neighbour the threshold is 750 at q 10 and 810 at q 11. At q 4 it is 670 with one
  // intra neighbour, above or left, and 590 with both.
  const Case cases[] = {
      {10, false, false, false, 750, MRV_MODE_INTER}, {10, false, false, false, 751, MRV_MODE_INTRA},
      {11, false, false, false, 810, MRV_MODE_INTER}, {11, false, false, false, 811, MRV_MODE_INTRA},
      {4, true, true, false, 590, MRV_MODE_INTER},    {4, true, true, false, 591, MRV_MODE_INTRA},
      {4, true, false, false, 670, MRV_MODE_INTER},   {4, false, true, false, 671, MRV_MODE_INTRA},
      // A textured block must also be worse matched than its own deviation.
      {10, false, false, true, 750 + dev, MRV_MODE_INTER}, {10, false, false, true, 751 + dev, MRV_MODE_INTRA},
  };
  for (const Case& c : cases) {
    DecisionBench bench(c.textured, c.above_intra, c.left_intra, c.q);
    EXPECT_EQ(bench.Decide(c.best16), c.mode) << "q " << c.q << ", cost " << c.best16;
    const mrv_macroblock& mb = bench.mbs[4];
    // An intra decision clears the vectors, while an inter one copies the 16x16 vector and its
    // predictor. In both cases mb_sad is the zero-vector cost.
    if (c.mode == MRV_MODE_INTRA) {
      for (const mrv_vector& v : mb.mvs) EXPECT_TRUE(v.x == 0 && v.y == 0);
    } else {
      for (const mrv_vector& v : mb.mvs) EXPECT_TRUE(v == bench.s.best16_mv);
      EXPECT_TRUE(mb.pmvs[0] == bench.s.pred16);
    }
    EXPECT_EQ(mb.mb_sad, bench.s.zero16);
  }
}

TEST(EncoderModeDecision, FourVectorsAndSkip) {
  {
    DecisionBench bench(false, false, false, 4);
    // Four 8x8 costs of 100, plus 2q at q 4, make 408. A 16x16 cost of 407 keeps one vector, 408
    // takes four, and best16 then holds the four's 400.
    EXPECT_EQ(bench.Decide(407, 1), MRV_MODE_INTER);
    EXPECT_EQ(bench.Decide(408, 1), MRV_MODE_INTER4V);  // the four costs 400 plus 2q
    EXPECT_EQ(bench.s.best16, 400);
    for (int b = 0; b < 4; ++b) {
      EXPECT_TRUE(bench.mbs[4].mvs[b] == bench.s.best8_mv[b]);
      EXPECT_TRUE(bench.mbs[4].pmvs[b] == bench.s.pred8[b]);
      EXPECT_EQ(bench.mbs[4].blk_sad[b], 100);
    }
    // With four_vectors 0 no 8x8 searches ran, so even a cost of 700 keeps one vector.
    EXPECT_EQ(bench.Decide(700, 0), MRV_MODE_INTER) << "not without the 8x8 searches";
  }
  // The skip test runs when the zero-vector cost is at most 128 q: at q 4, 512 qualifies and 513
  // does not. When it applies, even a textured macroblock becomes not coded with zero vectors.
  for (const int q : {1, 4, 31}) {
    DecisionBench bench(true, false, false, q);
    bench.s.zero16 = 128 * q;
    EXPECT_EQ(bench.Decide(128 * q), MRV_MODE_NOT_CODED);
    for (const mrv_vector& v : bench.mbs[4].mvs) EXPECT_TRUE(v.x == 0 && v.y == 0);
    bench.s.zero16 = 128 * q + 1;
    EXPECT_EQ(bench.Decide(100), MRV_MODE_INTER) << "the skip test runs only for good zero matches";
  }
}

// Coding the reconstruction again leaves nothing to code. The 55 header bits plus one not-coded
// bit of 1 for each of the 99 macroblocks make 154 bits, so the VOP is 20 bytes with its last six
// bits 0. The second repeat checks a P-VOP that follows a P-VOP.
TEST(EncoderPVop, RepeatedPictureIsOneBitPerMacroblock) {
  TestEncoder encoder(EncoderSettings{});
  ASSERT_GT(encoder.Encode(mrvtest::TexturePicture(176, 144, 0, 0)), 0);
  const int macroblocks = 11 * 9;
  for (int repeat = 0; repeat < 2; ++repeat) {
    ASSERT_EQ(encoder.Encode(encoder.Reconstruction()), (55 + macroblocks) / 8 + 1);
    const std::vector<uint8_t>& vop = encoder.last();
    for (int bit = 55; bit < 8 * int(vop.size()); ++bit) {
      EXPECT_EQ((vop[size_t(bit / 8)] >> (7 - bit % 8)) & 1, bit < 55 + macroblocks ? 1 : 0) << bit;
    }
    for (int i = 0; i < macroblocks; ++i) EXPECT_EQ(encoder.enc().prev_mbs[i].mode, MRV_MODE_NOT_CODED);
  }
}

// The encoder's reconstruction moved by a vector (half samples): the
// sample at (x, y) is the reconstruction's at (x + vx / 2, y + vy / 2),
// interpolated as the encoder predicts, edges repeated.
std::vector<uint8_t> Shifted(const std::vector<uint8_t>& picture, int w, int h, int vx, int vy) {
  // Each output sample averages four reads with rounding. A whole-sample vector reads one sample
  // four times; a horizontal half reduces to (a + b + 1) >> 1.
  std::vector<uint8_t> out(picture);
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return int(picture[size_t(y * w + x)]);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The shift floors: vx = -5 gives -3, and vx & 1 gives 1, so the sample averages x - 3 and x
      // - 2, a shift of -2.5 samples.
      const int sx = x + (vx >> 1), sy = y + (vy >> 1);
      const int a = at(sx, sy), b = at(sx + (vx & 1), sy), c = at(sx, sy + (vy & 1)), d = at(sx + (vx & 1), sy + (vy & 1));
      out[size_t(y * w + x)] = uint8_t((a + b + c + d + 2) >> 2);
    }
  }
  return out;
}

TEST(EncoderMotionSearch, FindsWholeAndHalfSamplePansExactly) {
  EncoderSettings settings;
  settings.quantizer = 2;
  const int w = settings.width, h = settings.height;
  for (const mrv_vector pan : {mrv_vector{6, -4}, mrv_vector{3, 1}, mrv_vector{-5, 2}}) {
    TestEncoder encoder(settings);
    // Fine detail over the texture, so that no match but the right one
    // is good enough to stop the search.
    std::vector<uint8_t> picture = mrvtest::TexturePicture(w, h, 0, 0);
    std::mt19937 random(4);
    mrvtest::AddNoise(&picture, &random, 8);
    encoder.Encode(picture);
    // The second picture is the first one's reconstruction moved by the pan, so an exact match
    // exists at that vector. For example, (3, 1) means 1.5 and 0.5 samples.
    ASSERT_GT(encoder.Encode(Shifted(encoder.Reconstruction(), w, h, pan.x, pan.y)), 0);
    const mrv_encoder& enc = encoder.enc();
    // Border macroblocks are left out, since their shifted areas draw on the edge samples that
    // Shifted repeats.
    for (int my = 1; my < enc.mb_rows - 1; ++my) {
      for (int mx = 1; mx < enc.mb_cols - 1; ++mx) {
        const mrv_macroblock& mb = enc.prev_mbs[my * enc.mb_cols + mx];
        EXPECT_EQ(mb.mode, MRV_MODE_INTER) << mx << "," << my;
        EXPECT_TRUE(mb.mvs[0] == pan) << "pan " << pan.x << "," << pan.y << " at " << mx << "," << my << ": "
                                      << mb.mvs[0].x << "," << mb.mvs[0].y;
      }
    }
  }
}

TEST(EncoderMotionSearch, NoFourVectorsOnThePicturesBorder) {
  EncoderSettings settings;
  TestEncoder encoder(settings);
  std::mt19937 random(2);
  int interior = 0;
  // Pictures 85 to 139 span the end of the half-sample pan, the noise and the scene cut.
  for (int t = 85; t < 140; ++t) {
    encoder.Encode(mrvtest::SequencePicture(t, settings.width, settings.height, &random));
    const mrv_encoder& enc = encoder.enc();
    for (int my = 0; my < enc.mb_rows; ++my) {
      for (int mx = 0; mx < enc.mb_cols; ++mx) {
        const bool border = mx == 0 || my == 0 || mx == enc.mb_cols - 1 || my == enc.mb_rows - 1;
        const bool four = enc.prev_mbs[my * enc.mb_cols + mx].mode == MRV_MODE_INTER4V;
        EXPECT_FALSE(border && four) << "picture " << t << " at " << mx << "," << my;
        interior += four ? 1 : 0;
      }
    }
  }
  // This shows that four-vector macroblocks do occur, so the border check is not vacuous.
  EXPECT_GT(interior, 0);
}

}  // namespace
