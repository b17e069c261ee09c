/*
 * Test support that decodes elementary streams and compares them with outside tools. A kernel
 * table is published into the global mrv_kernels before a decoder context is opened, so the
 * decoder runs on the chosen tier. DecodeAll cuts a stream at VOP start codes and feeds each piece
 * through Feed, which collects a DecodedFrame each time the frame number advances. The FFmpeg,
 * PSNR and MD5 helpers run external programs through popen and return empty results when those
 * fail.
 */
#include "stream_decode.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel_tiers.h"
#include "mrv/colorspace.h"

namespace mrvtest {

// Finds each 00 00 01 B6 start code. The i + 3 bound keeps all four reads inside the buffer.
std::vector<size_t> VopOffsets(const std::vector<uint8_t>& s) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6) offsets.push_back(i);
  }
  return offsets;
}

void PublishKernels(const mrv_kernel_table& table) {
// MRV_KERNEL_SLOTS applies MRV_PUBLISH to every slot, so each slot of the table is set into the
// global table.
#define MRV_PUBLISH(type, name) mrv_kernels.name.set(table.name);
  MRV_KERNEL_SLOTS(MRV_PUBLISH)
#undef MRV_PUBLISH
  mrv_kernels.emms();
}

void PublishKernels(unsigned cpu_flags) { PublishKernels(TableOf(cpu_flags)); }

StreamDecoder::StreamDecoder(unsigned cpu_flags) : StreamDecoder(TableOf(cpu_flags)) {}

// Kernels are published before mrv_open, so the decoder never sees another table. The result of
// mrv_open is not checked here.
StreamDecoder::StreamDecoder(const mrv_kernel_table& kernels) {
  PublishKernels(kernels);
  mrv_register_all();
  context_.codec_id = MRV_ID_MPEG4_DECODER;
  context_.contrast = 128;
  context_.saturation = 64;
  mrv_open(&context_);
}

StreamDecoder::~StreamDecoder() { mrv_close(&context_); }

// Repeats decode calls until the input is used up, a call returns 0 or less, nothing is consumed,
// or last_parse becomes non-negative. Returns the last call's result.
int StreamDecoder::Feed(const uint8_t* data, size_t length, std::vector<DecodedFrame>* frames) {
  int left = int(length);
  int result = 0;
  while (left > 0) {
    // The size is computed again on each pass because a VOL can change width and height mid-call;
    // for 176 × 144 it is 38016 bytes.
    const size_t size = size_t(context_.width) * size_t(context_.height) * 3 / 2;
    if (out_.size() < size) out_.resize(size);
    mrv_picture picture{};
    picture.plane[0] = out_.data();
    picture.stride[0] = context_.width;
    picture.pixel_format = MRV_FMT_I420;
    int consumed = 0;
    const int before = context_.frame_number;
    result = mrv_decode_video(&context_, &picture, &consumed, data, left);
    // A frame is counted only when frame_number moves, so calls that parse only headers add
    // nothing.
    if (context_.frame_number != before && frames != nullptr) {
      DecodedFrame frame;
      frame.width = context_.width;
      frame.height = context_.height;
      frame.type = dec().vol.vop_coding_type;
      frame.i420.assign(out_.begin(), out_.begin() + std::ptrdiff_t(size));
      frames->push_back(std::move(frame));
    }
    if (result <= 0 || consumed <= 0) break;
    data += consumed;
    left -= consumed;
    if (context_.last_parse >= 0) break;
  }
  return result;
}

// Moving the first cut to 0 sends the headers before the first VOP along with it. The added end
// cut closes the last piece. A stream without any VOP gives no frames.
std::vector<DecodedFrame> StreamDecoder::DecodeAll(const std::vector<uint8_t>& stream) {
  std::vector<DecodedFrame> frames;
  std::vector<size_t> cuts = VopOffsets(stream);
  if (cuts.empty()) return frames;
  cuts[0] = 0;
  cuts.push_back(stream.size());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) Feed(stream.data() + cuts[i], cuts[i + 1] - cuts[i], &frames);
  return frames;
}

std::vector<std::string> DecodeFixtureNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(MRV_FIXTURES_DIR)) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Keeps names starting with "decode_" and ending in ".m4v", without the suffix. The list is
      // sorted because readdir order is unspecified, and a missing directory gives an empty list.
      if (name.rfind("decode_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".m4v") == 0) {
        names.push_back(name.substr(0, name.size() - 4));
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses only the first width × height bytes, the luma plane of I420, with peak 255² = 65025.
// Identical planes return 99.99 in place of infinity.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
  double sum = 0;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.99;
  return 10.0 * std::log10(65025.0 / (sum / (double(width) * height)));
}

bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

// Runs a single-threaded bitexact decode with the given IDCT and reads whole yuv420p frames from
// its output. A short last read ends the list and is dropped.
std::vector<std::vector<uint8_t>> FfmpegDecode(const std::string& path, const char* idct, int width,
                                               int height) {
  std::vector<std::vector<uint8_t>> frames;
  const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -flags +bitexact -idct " +
                              std::string(idct) + " -c:v mpeg4 -i '" + path +
                              "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  const size_t size = size_t(width) * size_t(height) * 3 / 2;
  for (;;) {
    std::vector<uint8_t> frame(size);
    if (std::fread(frame.data(), 1, size, pipe) != size) break;
    frames.push_back(std::move(frame));
  }
  pclose(pipe);
  return frames;
}

// Merges FFmpeg's error output into the pipe and, with explode error detection, returns whatever
// it printed. A marker is appended when the exit status is nonzero.
std::string FfmpegComplaints(const std::string& path) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -err_detect explode -c:v mpeg4 -i '" +
                              path + "' -f null - 2>&1";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "the ffmpeg program could not be started";
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  if (pclose(pipe) != 0) text += "(ffmpeg failed)";
  return text;
}

// Writes the bytes to a temporary file, reads the first 32 characters md5sum prints, then removes
// the file. A failed read gives an empty string.
std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/mrv_md5_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string command = std::string("md5sum ") + name;
  FILE* pipe = popen(command.c_str(), "r");
  char hex[33] = {};
  if (pipe != nullptr) {
    if (std::fread(hex, 1, 32, pipe) != 32) hex[0] = 0;
    pclose(pipe);
  }
  std::remove(name);
  return hex;
}

}  // namespace mrvtest
