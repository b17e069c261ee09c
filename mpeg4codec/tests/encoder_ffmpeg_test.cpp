// The encoder's streams through FFmpeg's native mpeg4 decoder and beside
// FFmpeg's mpeg4 encoder, as black boxes: 100 pictures of an FFmpeg test
// source at a fixed quantiser (1..4, where FFmpeg's intra DC scaler is
// ours), every VOP counted and decoded without complaint, FFmpeg's decode
// close to ours, and our pictures about as good as FFmpeg's own at the
// same quantiser and I-VOP period (every 100 pictures at 25 a second).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "encoder_harness.h"
#include "kernel_tiers.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::TestEncoder;

// 100 pictures is exactly one I-VOP period of both encoders, since FFmpeg is run with -g 100.
constexpr int kPictures = 100;

struct Case {
  int width;
  int height;
  int quantizer;
  // Average luma PSNR of FFmpeg's decode of our stream against ours: what
  // it measured, less 3 dB.
  double decode_floor;
};

const Case kCases[] = {
    {352, 288, 2, 55.5},  // measured 58.8
    {352, 288, 4, 56.5},  // 59.6
    {704, 576, 2, 58.0},  // 61.1
    {704, 576, 4, 58.5},  // 61.8
};

// This runs the command through popen and returns its standard output only. A failed popen returns
// the empty string.
std::string Shell(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  pclose(pipe);
  return text;
}

// The file is read as whole I420 pictures of w * h * 3 / 2 bytes, which is 152064 for 352 x 288,
// until a short read; a trailing partial picture is dropped.
std::vector<std::vector<uint8_t>> ReadFrames(const std::string& path, int w, int h) {
  std::vector<std::vector<uint8_t>> frames;
  std::ifstream in(path, std::ios::binary);
  const size_t size = size_t(w) * size_t(h) * 3 / 2;
  for (;;) {
    std::vector<uint8_t> frame(size);
    if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(size))) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The average is taken over a's count, so b needs at least as many pictures.
double AveragePsnr(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b, int w,
                   int h) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += mrvtest::LumaPsnr(a[i], b[i], w, h);
  return sum / double(a.size());
}

class IntegrationFfmpegEncoder : public ::testing::TestWithParam<Case> {
 protected:
  // The test is skipped without ffmpeg, before dir_ is set, so TearDown then removes nothing.
  void SetUp() override {
    if (!mrvtest::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
    char dir[] = "/tmp/mrv_encoder_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
};

TEST_P(IntegrationFfmpegEncoder, StreamsDecodeInFfmpegAndMatchItsEncoder) {
  const Case& c = GetParam();
  const int w = c.width, h = c.height;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string source = dir_ + "/source.yuv", ours = dir_ + "/ours.m4v", theirs = dir_ + "/theirs.m4v";
  // testsrc2 is rendered at 25 a second into raw yuv420p, the layout ReadFrames and the harness
  // use.
  Shell("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
      std::to_string(kPictures) + " -pix_fmt yuv420p -f rawvideo -y '" + source + "'");
  const std::vector<std::vector<uint8_t>> pictures = ReadFrames(source, w, h);
  ASSERT_EQ(pictures.size(), size_t(kPictures));

  mrvtest::PublishKernels(mrvtest::UsableCpuFlags());
  EncoderSettings settings;
  settings.width = w;
  settings.height = h;
  settings.quantizer = c.quantizer;
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> reconstructions;
  {
    TestEncoder encoder(settings);
    ASSERT_EQ(encoder.open_result(), 0);
    for (const auto& p : pictures) {
      ASSERT_GT(encoder.Encode(p, &stream), 0);
      reconstructions.push_back(encoder.Reconstruction());
    }
  }
  Write(ours, stream);

  const std::string counted = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + ours + "'");
  // atoi of empty or non-numeric output gives 0, which fails the check and prints what ffprobe
  // said.
  EXPECT_EQ(std::atoi(counted.c_str()), kPictures) << counted;
  EXPECT_EQ(mrvtest::FfmpegComplaints(ours), "");

  const std::vector<std::vector<uint8_t>> decoded = mrvtest::FfmpegDecode(ours, "auto", w, h);
  ASSERT_EQ(decoded.size(), size_t(kPictures));
  const double agreement = AveragePsnr(decoded, reconstructions, w, h);
  EXPECT_GE(agreement, c.decode_floor);
  // The absolute 40 dB floor holds regardless of each case's measured floor.
  EXPECT_GE(agreement, 40.0);

  // FFmpeg's mpeg4 encoder runs single-threaded with no B-frames, a 100-picture group and the same
  // fixed quantiser, so both streams share the I-VOP schedule.
  Shell("ffmpeg -hide_banner -loglevel error -threads 1 -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + source +
      "' -c:v mpeg4 -bf 0 -g 100 -qscale:v " + std::to_string(c.quantizer) + " -f m4v -y '" + theirs + "'");
  const std::vector<std::vector<uint8_t>> reference = mrvtest::FfmpegDecode(theirs, "auto", w, h);
  ASSERT_EQ(reference.size(), size_t(kPictures));
  const double our_quality = AveragePsnr(reconstructions, pictures, w, h);
  const double their_quality = AveragePsnr(reference, pictures, w, h);
  // Our reconstruction may fall at most 1.5 dB below FFmpeg's decode of its own stream.
  EXPECT_GE(our_quality, their_quality - 1.5);

  // Opening at the end puts tellg at the file's size in bytes.
  std::ifstream their_file(theirs, std::ios::binary | std::ios::ate);
  std::printf("%s q %d: FFmpeg's decode of ours %.2f dB; quality %.2f dB in %zu bytes, FFmpeg's %.2f dB in %lld\n",
              size.c_str(), c.quantizer, agreement, our_quality, stream.size(), their_quality,
              static_cast<long long>(their_file.tellg()));
}

// The parameter names come out like 352x288_q2, one per case.
INSTANTIATE_TEST_SUITE_P(Sizes, IntegrationFfmpegEncoder, ::testing::ValuesIn(kCases), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_q" +
         std::to_string(info.param.quantizer);
});

}  // namespace
