// Test support: a stream decoded picture by picture through mrv_decode_video
// the way the stream library's adapter drives it (header-only parses
// repeated until a picture or an error), into I420 frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "mrv/codec.h"
#include "mrv/kernels.h"

namespace mrvtest {

struct DecodedFrame {
  int width = 0;
  int height = 0;
  int type = -1;  // the VOP's coding type (0 I, 1 P, 2 B, 4 not coded)
  std::vector<uint8_t> i420;
};

// The byte offsets of every VOP start code (00 00 01 B6) in `stream`; the
// headers before the first one belong to its unit.
std::vector<size_t> VopOffsets(const std::vector<uint8_t>& stream);

// Publishes the kernel table that a processor with exactly these usable
// instruction sets gets (no detection): 0 the portable kernels, MRV_CPU_MMX |
// MRV_CPU_MMXEXT | MRV_CPU_SSE2 the SSE2 tier and everything below it. The
// slots are process-wide: the choice holds until the next one.
void PublishKernels(unsigned cpu_flags);
// Publishes `table` as it stands.
void PublishKernels(const mrv_kernel_table& table);

// Splits the stream into units (each ending just before the next VOP start
// code, the first one holding the stream's headers) and decodes each. The
// decoder publishes the kernels of `cpu_flags` (PublishKernels) when it is
// made; by default the portable ones, so that its pictures do not depend on
// the processor.
class StreamDecoder {
 public:
  explicit StreamDecoder(unsigned cpu_flags = 0);
  explicit StreamDecoder(const mrv_kernel_table& kernels);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Feeds one unit; appends the picture it delivers, if any, to `frames`.
  // Returns the last decode result.
  int Feed(const uint8_t* data, size_t length, std::vector<DecodedFrame>* frames);
  std::vector<DecodedFrame> DecodeAll(const std::vector<uint8_t>& stream);

  mrv_codec_context& context() { return context_; }
  mrv_decoder& dec() { return *static_cast<mrv_decoder*>(context_.priv_data); }

 private:
  mrv_codec_context context_{};
  std::vector<uint8_t> out_;
};

// The decode fixture streams: every decode_*.m4v of the fixtures folder, by
// name without the extension, in name order.
std::vector<std::string> DecodeFixtureNames();

// Luma PSNR in dB (99.99 when equal) of two I420 frames of one size.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height);

// Runs FFmpeg's mpeg4 decoder on `path` with the given IDCT into I420
// frames of width x height; empty when the ffmpeg program is missing.
std::vector<std::vector<uint8_t>> FfmpegDecode(const std::string& path, const char* idct, int width,
                                               int height);
bool HaveFfmpeg();
// What FFmpeg's mpeg4 decoder says (at level error, with -err_detect
// explode) about the stream in `path`; empty for a clean decode.
std::string FfmpegComplaints(const std::string& path);
std::string Md5Hex(const std::vector<uint8_t>& bytes);

}  // namespace mrvtest
