// Feeds arbitrary records to the H.264 adapter: the first two bytes choose the
// opened size, the rest is split into records in front of every four-byte
// start code, as a DVR sends one NAL unit or access unit per record.
#include <cstddef>
#include <cstdint>

#include "decode/H264Decoder.h"
#include "fuzz/decoder_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 2 + 2 * (data[0] % 200);
  const int height = 1 + data[1] % 300;
  data += 2;
  size -= 2;
  CH264Decoder decoder;
  if (!decoder.Open(width, height)) return 0;
  static const uint8_t kStart[] = {0, 0, 0, 1};
  DecodeRecords(decoder, data, size, kStart, static_cast<size_t>(width) * height * 2);
  return 0;
}
