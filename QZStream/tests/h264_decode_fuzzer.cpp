// Feeds arbitrary records to the H.264 adapter: the first byte chooses the
// opened size from a table (one decoder per size lives across inputs), the
// second is not used; the rest is split into records in front of every
// four-byte start code, as a DVR sends one NAL unit or access unit per
// record.
#include <cstddef>
#include <cstdint>

#include "decode/H264Decoder.h"
#include "fuzz/decoder_records.h"

namespace {

// Small, odd-height, common and large opened sizes; the streams announce
// their own.
constexpr int kSizes[][2] = {{16, 16}, {2, 1}, {34, 17}, {176, 144}, {352, 288}, {320, 240}, {704, 576}, {1280, 720}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CH264Decoder* decoder = DecoderForSize<CH264Decoder>(kSizes, data[0]);
  if (decoder == nullptr) return 0;
  const size_t index = data[0] % (sizeof kSizes / sizeof kSizes[0]);
  static const uint8_t kStart[] = {0, 0, 0, 1};
  DecodeRecords(*decoder, data + 2, size - 2, kStart, static_cast<size_t>(kSizes[index][0]) * kSizes[index][1] * 2);
  return 0;
}
