// Pictures of FFmpeg-made streams against FFmpeg's own mpeg4 decoder in
// I420: I-VOPs within 1 per sample of the -idct faani decode; every P-VOP's
// luma PSNR against that decode no more than 1 dB below what FFmpeg's
// -idct simple decode reaches against it on the same frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "stream_decode.h"

namespace {

using mrvtest::DecodedFrame;

// A fixture names the files decode_<name>.m4v and decode_<name>.md5. It also gives the picture
// size passed to FFmpeg and expected of each decoded frame.
struct Fixture {
  const char* name;
  int width;
  int height;
};

const Fixture kFixtures[] = {
    {"qcif_q2_me15", 176, 144},  {"qcif_q4", 176, 144},      {"cif_q3", 352, 288},
    {"cif_q1_intra", 352, 288},  {"d1_q4_mv4", 720, 576},    {"qcif_noise_q1", 176, 144},
    {"qcif_pan_q3", 176, 144},   {"qcif_pan_back_q3", 176, 144}, {"qcif_dquant", 176, 144},
    {"tiny_16x16", 16, 16},      {"tall_16x64", 16, 64},
    // Video packets.
    {"qcif_packets_q3", 176, 144}, {"qcif_pan_packets_q2", 176, 144}, {"cif_slices_q4", 352, 288},
    {"qcif_dquant_packets", 176, 144},
    // Data partitioning.
    {"qcif_partitioned_q2", 176, 144}, {"qcif_pan_partitioned_packets_q3", 176, 144},
    {"cif_partitioned_dquant", 352, 288}, {"small_pan_packets_48x32", 48, 32}, {"small_partitioned_48x48", 48, 48},
};

// A file that cannot be opened yields no lines.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "frame 3 plane U macroblock (2, 5): 7 against 10" for the first sample
// that differs by more than `tolerance`, else empty.
std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& ref, int width,
                            int height, int tolerance) {
  // Planes are walked in I420 order: Y, then U, then V. `offset` is the start of the current
  // plane.
  const char* names[3] = {"Y", "U", "V"};
  size_t offset = 0;
  for (int p = 0; p < 3; ++p) {
    // Chroma planes are half width and half height, with 8-sample macroblocks, so a chroma sample
    // reports the same macroblock as the luma it covers. For example, at 176 x 144, U starts at
    // 25344 and V starts at 25344 + 88 * 72 = 31680.
    const int w = p ? width / 2 : width, h = p ? height / 2 : height, mb = p ? 8 : 16;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int a = ours[offset + size_t(y) * w + x], b = ref[offset + size_t(y) * w + x];
        // The difference is tested in both directions, because either picture may be the larger.
        if (a - b > tolerance || b - a > tolerance) {
          char text[160];
          std::snprintf(text, sizeof text, "plane %s macroblock (%d, %d) sample (%d, %d): %d against %d",
                        names[p], x / mb, y / mb, x, y, a, b);
          return text;
        }
      }
    }
    offset += size_t(w) * h;
  }
  return {};
}

class IntegrationFfmpegCompare : public ::testing::TestWithParam<Fixture> {};

TEST_P(IntegrationFfmpegCompare, DecodesLikeFfmpeg) {
  const Fixture& f = GetParam();
  if (!mrvtest::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string base = std::string(MRV_FIXTURES_DIR) + "/decode_" + f.name;
  // The file holds one hash per frame of FFmpeg's faani decode.
  const std::vector<std::string> md5s = ReadLines(base + ".md5");
  const auto faani = mrvtest::FfmpegDecode(base + ".m4v", "faani", f.width, f.height);
  const auto simple = mrvtest::FfmpegDecode(base + ".m4v", "simple", f.width, f.height);
  // The frame counts and hashes pin FFmpeg's reference, so a change in the installed FFmpeg fails
  // here rather than as a decoder mismatch.
  ASSERT_EQ(faani.size(), md5s.size()) << "FFmpeg's decode has another frame count than the fixture's";
  ASSERT_EQ(simple.size(), md5s.size());
  for (size_t i = 0; i < md5s.size(); ++i) {
    ASSERT_EQ(mrvtest::Md5Hex(faani[i]), md5s[i]) << "FFmpeg's reference of frame " << i << " changed";
  }

  mrvtest::StreamDecoder decoder;
  const std::vector<DecodedFrame> ours = decoder.DecodeAll(mrvtest::ReadFixture(std::string("decode_") + f.name + ".m4v"));
  ASSERT_EQ(ours.size(), faani.size());
  // This sentinel survives only when no P-VOP is seen; the print then shows 0.
  double worst_margin = 1e9;
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].width, f.width);
    ASSERT_EQ(ours[i].height, f.height);
    // Type 0 is taken as an I-VOP, which must match within 1 per sample.
    if (ours[i].type == 0) {
      const std::string diff = FirstDifference(ours[i].i420, faani[i], f.width, f.height, 1);
      ASSERT_TRUE(diff.empty()) << "I-VOP frame " << i << " differs by more than 1: " << diff;
    } else {
      const double mine = mrvtest::LumaPsnr(ours[i].i420, faani[i], f.width, f.height);
      const double theirs = mrvtest::LumaPsnr(simple[i], faani[i], f.width, f.height);
      // The margin is ours minus FFmpeg's simple IDCT. For example, 38.2 dB against 38.9 dB gives
      // -0.7, which passes; anything below -1.0 fails.
      worst_margin = std::min(worst_margin, mine - theirs);
      // The message shows the first sample that differs at all (tolerance 0), to locate the
      // divergence.
      ASSERT_GE(mine, theirs - 1.0) << "P-VOP frame " << i << ": luma PSNR " << mine << " dB, FFmpeg's simple IDCT "
                                    << theirs << " dB; first difference: "
                                    << FirstDifference(ours[i].i420, faani[i], f.width, f.height, 0);
    }
  }
  // This records the worst margin in the test's XML output.
  RecordProperty("worst_margin_db", std::to_string(worst_margin));
  std::printf("%s: %zu frames, worst P-VOP margin over FFmpeg's simple IDCT %.2f dB\n", f.name, ours.size(),
              worst_margin > 1e8 ? 0.0 : worst_margin);
}

// Each instance is named after its fixture, so fixture names must be valid test names.
INSTANTIATE_TEST_SUITE_P(Fixtures, IntegrationFfmpegCompare, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
