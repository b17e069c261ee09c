// The committed H.264 test streams (fixtures/h264, made by make_fixtures.sh):
// access units split as FFmpeg's parser splits them, and the reference frame
// MD5s of FFmpeg's own decode converted to YUY2.
#pragma once

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

struct H264Stream {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> units;  // access units in stream order
  std::vector<std::string> md5s;            // expected pictures in output order
};

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Loads NAME.264, NAME.sizes and NAME.md5; empty units when a file is missing
// or the sizes do not add up to the stream.
inline H264Stream LoadH264Stream(const std::string& name, int width, int height) {
  const std::string base = std::string(QZ_FIXTURES_DIR) + "/h264/" + name;
  H264Stream stream;
  stream.name = name;
  stream.width = width;
  stream.height = height;
  std::ifstream in(base + ".264", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t offset = 0;
  for (const std::string& line : ReadLines(base + ".sizes")) {
    const size_t size = std::stoul(line);
    if (offset + size > bytes.size()) return stream;
    stream.units.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
    offset += size;
  }
  if (offset != bytes.size()) stream.units.clear();
  stream.md5s = ReadLines(base + ".md5");
  return stream;
}

inline std::string Md5Hex(const uint8_t* data, size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : sum) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// FFmpeg's decode of a committed stream, every picture converted to YUY2 as
// its .md5 references were made (-pix_fmt yuyv422 -sws_flags neighbor);
// empty when the ffmpeg program cannot run.
inline std::vector<std::vector<uint8_t>> FfmpegH264Yuy2(const H264Stream& stream) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -i '" + std::string(QZ_FIXTURES_DIR) +
                              "/h264/" + stream.name +
                              ".264' -fps_mode passthrough -pix_fmt yuyv422 -sws_flags neighbor -f rawvideo - "
                              "2>/dev/null";
  std::vector<std::vector<uint8_t>> pictures;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return pictures;
  std::vector<uint8_t> picture(static_cast<size_t>(stream.width) * stream.height * 2);
  while (std::fread(picture.data(), 1, picture.size(), pipe) == picture.size()) pictures.push_back(picture);
  pclose(pipe);
  return pictures;
}
