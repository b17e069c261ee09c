// MPEG-4 part 2 test streams (the codec's fixtures, made by FFmpeg's own
// mpeg4 encoder) cut into frame records as an MPEG-4 DVR sends them, FFmpeg's
// own decode of them packed into YUY2 by the 4:2:0 rule (libyuv), and the
// comparison the codec's own FFmpeg tests use.
#pragma once

#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvrsim/records.h"

namespace mp4test {

using Picture = std::vector<uint8_t>;

struct Mpeg4Stream {
  std::string path;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> records;  // one VOP each, the first with the stream's headers
  std::vector<int> types;                     // each record's VOP coding type (0 I, 1 P)
};

inline std::string CodecFixture(const std::string& name) { return std::string(QZ_CODEC_FIXTURES_DIR) + "/" + name; }
inline std::string OwnFixture(const std::string& name) { return std::string(QZ_FIXTURES_DIR) + "/mpeg4/" + name; }

// Offset of the first start code 00 00 01 `code` in `bytes`, or its size.
inline size_t FindCode(const std::vector<uint8_t>& bytes, uint8_t code) {
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  return bytes.size();
}

inline Mpeg4Stream LoadMpeg4Stream(const std::string& path, int width, int height) {
  Mpeg4Stream s;
  s.path = path;
  s.width = width;
  s.height = height;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  for (const dvrsim::Record& r : dvrsim::SplitMpeg4(bytes, o)) {
    s.records.push_back(r.payload);
    const size_t vop = FindCode(r.payload, 0xB6);
    s.types.push_back(vop + 4 < r.payload.size() ? r.payload[vop + 4] >> 6 : -1);
  }
  return s;
}

inline bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

// FFmpeg's own mpeg4 decoder with the given IDCT, every picture packed into
// YUY2; empty when the ffmpeg program cannot run.
inline std::vector<Picture> FfmpegYuy2(const std::string& path, const char* idct, int width, int height) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -flags +bitexact -idct " +
                              std::string(idct) + " -c:v mpeg4 -i '" + path +
                              "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null";
  std::vector<Picture> pictures;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return pictures;
  const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
  std::vector<uint8_t> i420(luma + 2 * chroma);
  while (std::fread(i420.data(), 1, i420.size(), pipe) == i420.size()) {
    Picture yuy2(luma * 2);
    libyuv::I420ToYUY2(i420.data(), width, i420.data() + luma, width / 2, i420.data() + luma + chroma, width / 2,
                       yuy2.data(), width * 2, width, height);
    pictures.push_back(std::move(yuy2));
  }
  pclose(pipe);
  return pictures;
}

// Luma PSNR of two YUY2 pictures of one size (99.99 when equal).
inline double LumaPsnr(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); i += 2) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.99;
  return 10.0 * std::log10(65025.0 / (sum / double(a.size() / 2)));
}

inline int MaxDifference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// FFmpeg's two decodes of one stream, the references of ExpectLikeFfmpeg.
struct FfmpegReference {
  std::vector<Picture> faani, simple;
  explicit FfmpegReference(const Mpeg4Stream& s)
      : faani(FfmpegYuy2(s.path, "faani", s.width, s.height)), simple(FfmpegYuy2(s.path, "simple", s.width, s.height)) {}
};

// The codec's bound against FFmpeg: an I-VOP within 1 per sample of the
// -idct faani decode; a P-VOP's luma PSNR against it no more than
// kPictureDriftDb below what FFmpeg's -idct simple decode reaches. The
// adapter decodes with this processor's kernels, whose fixed-point inverse
// transform is less exact than FFmpeg's simple IDCT; its one-step errors are
// carried along by the prediction and cost up to about 6 dB at 59 dB and more.
constexpr double kPictureDriftDb = 6.0;

inline void ExpectLikeFfmpeg(const Picture& ours, const FfmpegReference& ref, size_t frame, int type) {
  ASSERT_LT(frame, ref.faani.size());
  ASSERT_EQ(ours.size(), ref.faani[frame].size());
  if (type == 0) {
    EXPECT_LE(MaxDifference(ours, ref.faani[frame]), 1) << "I-VOP " << frame;
  } else {
    EXPECT_GE(LumaPsnr(ours, ref.faani[frame]), LumaPsnr(ref.simple[frame], ref.faani[frame]) - kPictureDriftDb)
        << "P-VOP " << frame;
  }
}

inline bool IsBlack(const uint8_t* p, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 2)
    if (p[i] != 0 || p[i + 1] != 128) return false;
  return true;
}

}  // namespace mp4test
