// Every fixture stream decoded with the kernels of each instruction-set
// tier this processor can run. The fixed-point inverse transform is the
// only kernel of the decoder's road whose results differ from its portable
// twin's, so: with the portable transform put back, a tier's pictures are
// the portable decode's bit for bit; with its own, its I-VOPs lie within 1
// per sample of the portable decode and of FFmpeg's -idct faani decode, and
// its P-VOPs' luma PSNR against that decode stays within kPictureDriftDb of
// what FFmpeg's -idct simple decode reaches. The fixed-point transforms of
// the tiers agree bit for bit on these streams, so every tier above MMX
// decodes as MMX does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "kernel_tiers.h"
#include "stream_decode.h"

namespace {

using mrvtest::DecodedFrame;

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
  return largest;
}

std::vector<DecodedFrame> Decode(const mrv_kernel_table& kernels, const std::vector<uint8_t>& stream) {
  mrvtest::StreamDecoder decoder(kernels);
  std::vector<DecodedFrame> frames = decoder.DecodeAll(stream);
  mrvtest::PublishKernels(0u);
  return frames;
}

bool SamePictures(const std::vector<DecodedFrame>& a, const std::vector<DecodedFrame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].i420 != b[i].i420) return false;
  }
  return true;
}

// The fixed-point transform is less exact than FFmpeg's simple IDCT (about
// one sample in a hundred is off by one, IEEE 1180 overall mean square error
// 0.008), and its one-step errors are carried from picture to picture by
// the prediction: over the fixture streams its P-VOPs come out up to 5.7 dB
// (the 48x32 pan with video packets; 3.7 dB on the streams without packets)
// below the simple IDCT's luma PSNR against the faani decode, at 59 dB and
// more, where the portable transform lies 25 dB and more above it.
constexpr double kPictureDriftDb = 6.0;

class IntegrationSimdDecode : public ::testing::TestWithParam<std::string> {};

TEST_P(IntegrationSimdDecode, EveryTierMeetsTheBoundsOfThePortableDecode) {
  if (!mrvtest::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string& name = GetParam();
  const std::vector<uint8_t> stream = mrvtest::ReadFixture(name + ".m4v");
  const std::vector<DecodedFrame> portable = Decode(mrvtest::TableOf(0), stream);
  ASSERT_FALSE(portable.empty());
  const int width = portable[0].width, height = portable[0].height;
  const std::string path = std::string(MRV_FIXTURES_DIR) + "/" + name + ".m4v";
  const auto faani = mrvtest::FfmpegDecode(path, "faani", width, height);
  const auto simple = mrvtest::FfmpegDecode(path, "simple", width, height);
  ASSERT_EQ(faani.size(), portable.size());
  ASSERT_EQ(simple.size(), portable.size());

  std::vector<DecodedFrame> mmx;
  for (const mrvtest::KernelTier& tier : mrvtest::KernelTiers()) {
    if (tier.flags == 0 || !mrvtest::TierUsable(tier)) continue;
    SCOPED_TRACE(std::string("tier ") + tier.name);
    mrv_kernel_table table = mrvtest::TableOf(tier.flags);
    table.idct = mrv_idct_c;
    EXPECT_TRUE(SamePictures(Decode(table, stream), portable))
        << "with the portable inverse transform the pictures are the portable decode's";

    const std::vector<DecodedFrame> ours = Decode(mrvtest::TableOf(tier.flags), stream);
    ASSERT_EQ(ours.size(), portable.size());
    double worst_margin = 1e9, worst_psnr = 1e9;
    int worst_intra = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i].type == 0) {
        worst_intra = std::max(worst_intra, LargestDifference(ours[i].i420, faani[i]));
        EXPECT_LE(LargestDifference(ours[i].i420, portable[i].i420), 1) << "I-VOP frame " << i;
        EXPECT_LE(LargestDifference(ours[i].i420, faani[i]), 1) << "I-VOP frame " << i;
      } else {
        const double mine = mrvtest::LumaPsnr(ours[i].i420, faani[i], width, height);
        const double theirs = mrvtest::LumaPsnr(simple[i], faani[i], width, height);
        worst_margin = std::min(worst_margin, mine - theirs);
        worst_psnr = std::min(worst_psnr, mine);
        EXPECT_GE(mine, theirs - kPictureDriftDb) << "P-VOP frame " << i << ": luma PSNR " << mine
                                                  << " dB, FFmpeg's simple IDCT " << theirs << " dB";
      }
    }
    std::printf(
        "%s %-6s: %zu frames, I-VOPs within %d of faani, worst P-VOP %.2f dB, margin over FFmpeg's simple IDCT %.2f dB\n",
        name.c_str(), tier.name, ours.size(), worst_intra, worst_psnr > 1e8 ? 0.0 : worst_psnr,
        worst_margin > 1e8 ? 0.0 : worst_margin);
    if (mmx.empty()) {
      mmx = ours;
    } else {
      EXPECT_TRUE(SamePictures(ours, mmx)) << "the fixed-point transforms agree on these streams";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IntegrationSimdDecode, ::testing::ValuesIn(mrvtest::DecodeFixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
