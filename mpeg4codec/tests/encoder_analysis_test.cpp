// The encoder's motion analysis, as a caller sees it in analysis word 2
// after every picture, and the frame-averaging routines over three planes,
// with the portable and the SSE2 kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder_harness.h"
#include "kernel_tiers.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::KernelTier;
using mrvtest::TestEncoder;

constexpr int kHeight = 32;

struct Change {
  int top, bottom;  // rows [top, bottom)
  int left, right;  // columns [left, right)
  int delta;
};

std::vector<uint8_t> Flat(int w) { return std::vector<uint8_t>(size_t(w * kHeight * 3 / 2), 100); }

std::vector<uint8_t> Changed(int w, const Change& c) {
  std::vector<uint8_t> p = Flat(w);
  for (int y = c.top; y < c.bottom; ++y) {
    for (int x = c.left; x < c.right; ++x) p[size_t(y * w + x)] = uint8_t(100 + c.delta);
  }
  return p;
}

// Analysis word 2 after each picture.
std::vector<int> Hits(int w, const std::vector<int>& words, const std::vector<std::vector<uint8_t>>& pictures) {
  EncoderSettings settings;
  settings.width = w;
  settings.height = kHeight;
  TestEncoder encoder(settings);
  std::copy(words.begin(), words.end(), encoder.context().analysis);
  std::vector<int> hits;
  for (const auto& p : pictures) {
    encoder.context().analysis[2] = 77;
    EXPECT_GT(encoder.Encode(p), 0);
    hits.push_back(encoder.context().analysis[2]);
  }
  return hits;
}

// Regions on, `count` regions, hit threshold `threshold`, then the regions.
std::vector<int> Words(int count, int threshold, const std::vector<std::vector<int>>& regions) {
  std::vector<int> words = {1, count, 0, threshold};
  for (const auto& r : regions) words.insert(words.end(), r.begin(), r.end());
  words.resize(20);
  return words;
}

class EncoderAnalysis : public ::testing::TestWithParam<KernelTier> {
 protected:
  void SetUp() override {
    if (!mrvtest::TierUsable(GetParam())) GTEST_SKIP() << "the processor lacks " << GetParam().name;
    mrvtest::PublishKernels(GetParam().flags);
  }
};

TEST_P(EncoderAnalysis, ComparesEachPictureWithThePreviousInput) {
  const std::vector<int> whole = Words(1, 1000000, {{-1, 384, -1, kHeight}});
  const std::vector<uint8_t> flat = Flat(384), brighter = Changed(384, {0, kHeight, 0, 384, 40});
  // The first picture has nothing to compare with; a repeated input shows
  // no change although its reconstruction differs from it.
  EXPECT_EQ(Hits(384, whole, {brighter, brighter, flat, flat}), (std::vector<int>{0, 0, 29 * 380, 0}));
  // Regions off: no hits, whatever changes.
  std::vector<int> off = whole;
  off[0] = 0;
  EXPECT_EQ(Hits(384, off, {flat, brighter}), (std::vector<int>{0, 0}));
}

TEST_P(EncoderAnalysis, ChangesNeedTwoRowsOrFourFromWidth400) {
  struct Case {
    int width;
    Change change;
    int hits;
  };
  const Case cases[] = {
      {384, {10, 12, 0, 384, 40}, 380},     // two rows: one row of groups
      {400, {10, 12, 0, 400, 40}, 0},       // too short at this width
      {400, {10, 14, 0, 400, -40}, 396},    // four rows, darker
      {384, {10, 14, 0, 384, -40}, 3 * 380},
      {384, {10, 12, 0, 384, 15}, 0},       // within the threshold
      {384, {10, 12, 0, 384, 16}, 380},
      {384, {10, 12, 0, 6, 40}, 3},         // a group starts at 0, 1 and 2
  };
  for (const Case& c : cases) {
    const std::vector<int> whole = Words(1, 1000000, {{-1, c.width, -1, kHeight}});
    EXPECT_EQ(Hits(c.width, whole, {Flat(c.width), Changed(c.width, c.change)})[1], c.hits)
        << c.width << " rows " << c.change.top << ".." << c.change.bottom << " by " << c.change.delta;
  }
}

TEST_P(EncoderAnalysis, HitsLieStrictlyInsideARegion) {
  // A changed 4 x 4 block at columns 100..103, rows 20..23: one group
  // (column 100) in each of rows 21, 22 and 23.
  const std::vector<std::vector<uint8_t>> pictures = {Flat(384), Changed(384, {20, 24, 100, 104, 50})};
  struct Case {
    int count;
    std::vector<std::vector<int>> regions;
    int hits;
  };
  const std::vector<int> far = {0, 10, 0, 10};
  const Case cases[] = {
      {1, {{99, 101, 19, 24}}, 3},
      {1, {{100, 101, 19, 24}}, 0},  // left = x is outside
      {1, {{99, 100, 19, 24}}, 0},
      {1, {{99, 101, 20, 24}}, 3},
      {1, {{99, 101, 21, 24}}, 2},
      {1, {{99, 101, 19, 23}}, 2},
      {2, {{99, 101, 19, 24}, {0, 384, 0, 32}}, 3},  // counted once
      {3, {far, far, far, {99, 101, 19, 24}}, 0},    // only the first `count` regions
      {4, {far, far, far, {99, 101, 19, 24}}, 3},
      {7, {far, far, far, {99, 101, 19, 24}}, 3},    // at most four
      {-1, {{99, 101, 19, 24}}, 0},
      {0, {{99, 101, 19, 24}}, 0},                   // no regions: off
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hits(384, Words(c.count, 1000000, c.regions), pictures)[1], c.hits)
        << "count " << c.count << ", region " << c.regions.back()[0] << " " << c.regions.back()[1] << " "
        << c.regions.back()[2] << " " << c.regions.back()[3];
  }
}

TEST_P(EncoderAnalysis, StopsOnceDecided) {
  // Everything brighter: the scan ends with the first row of groups
  // (row 3), where both counts pass their thresholds.
  for (const int w : {384, 400}) {
    const std::vector<int> whole = Words(1, 0, {{-1, w, -1, kHeight}});
    EXPECT_EQ(Hits(w, whole, {Flat(w), Changed(w, {0, kHeight, 0, w, 40})})[1], w - 4) << w;
  }
  // A hit threshold above one row's hits lets it run a row further.
  const std::vector<int> high = Words(1, 380, {{-1, 384, -1, kHeight}});
  EXPECT_EQ(Hits(384, high, {Flat(384), Changed(384, {0, kHeight, 0, 384, 40})})[1], 2 * 380);
}

TEST_P(EncoderAnalysis, AveragingRoutinesOverThreePlanes) {
  constexpr int w = 64, h = 32;
  const bool exact = GetParam().flags == 0;
  std::mt19937 random(6);
  auto planes = [&](bool fill) {
    std::vector<uint8_t*> p(3);
    EXPECT_EQ(mrv_planes_create(p.data(), w, h), 0);
    if (fill) {
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < (i == 0 ? w * h : w * h / 4); ++k) p[size_t(i)][k] = uint8_t(random());
      }
    }
    return p;
  };
  std::vector<std::vector<uint8_t*>> pictures;
  for (int k = 0; k < 6; ++k) pictures.push_back(planes(true));
  std::vector<uint8_t*> zero = planes(false), out = planes(false);
  uint8_t* sum_planes[3];
  ASSERT_EQ(mrv_planes16_create(sum_planes, w, h), 0);
  uint16_t* sums[3];
  for (int i = 0; i < 3; ++i) sums[i] = reinterpret_cast<uint16_t*>(sum_planes[i]);

  // The average of `members` (picture indexes) against out, to within
  // `slack`.
  auto expect_average = [&](const std::vector<int>& members, int divisor, int slack, const char* what) {
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < (i == 0 ? w * h : w * h / 4); ++k) {
        int total = 0;
        for (const int m : members) total += pictures[size_t(m)][size_t(i)][k];
        const int got = out[size_t(i)][k], want = total / divisor;
        ASSERT_LE(std::abs(got - want), slack) << what << " plane " << i << " sample " << k;
      }
    }
  };
  for (int k = 0; k < 5; ++k) mrv_avg_add_difference(sums, pictures[size_t(k)].data(), zero.data(), w, h);
  mrv_avg_output(out.data(), sums, 5, w, h);
  expect_average({0, 1, 2, 3, 4}, 5, exact ? 0 : 1, "five");
  mrv_avg_subtract(sums, pictures[4].data(), w, h);
  mrv_avg_output(out.data(), sums, 4, w, h);
  expect_average({0, 1, 2, 3}, 4, 0, "four");
  // The window moves on: picture 0 out, picture 5 in.
  mrv_avg_add_difference(sums, pictures[4].data(), zero.data(), w, h);
  mrv_avg_accumulate5(out.data(), sums, pictures[5].data(), pictures[0].data(), w, h);
  expect_average({1, 2, 3, 4, 5}, 5, exact ? 0 : 1, "moved");
  // No division by 9: nothing written.
  std::memset(out[0], 0xAB, size_t(w * h));
  mrv_avg_output(out.data(), sums, 9, w, h);
  EXPECT_EQ(out[0][0], 0xAB);

  for (auto& p : pictures) mrv_planes_destroy(p.data());
  mrv_planes_destroy(zero.data());
  mrv_planes_destroy(out.data());
  mrv_planes_destroy(sum_planes);
}

INSTANTIATE_TEST_SUITE_P(Tiers, EncoderAnalysis,
                         ::testing::Values(mrvtest::KernelTiers()[0], mrvtest::KernelTiers()[3]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncoderAnalysisState, InitMakesTheAveragingHistory) {
  EncoderSettings settings;
  settings.width = 32;
  settings.height = 16;
  TestEncoder encoder(settings);
  const mrv_encoder& enc = encoder.enc();
  EXPECT_EQ(enc.avg_fill, 0);
  EXPECT_EQ(enc.avg_count, 5);
  for (const mrv_image& image : enc.avg_images) {
    EXPECT_NE(image.plane[2], nullptr);
    EXPECT_EQ(image.stride[1], 16);
  }
  for (uint16_t* sum : enc.avg_sums) EXPECT_NE(sum, nullptr);
  EXPECT_EQ(enc.analysis, encoder.context().analysis);
}

}  // namespace
