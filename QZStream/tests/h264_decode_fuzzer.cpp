// Feeds arbitrary records to the H.264 adapter: the first two bytes choose the
// opened size, the rest is split into records in front of every four-byte
// start code, as a DVR sends one NAL unit or access unit per record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "H264Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 2 + 2 * (data[0] % 200);
  const int height = 1 + data[1] % 300;
  data += 2;
  size -= 2;
  CH264Decoder decoder;
  if (!decoder.Open(width, height)) return 0;
  static const uint8_t kStart[] = {0, 0, 0, 1};
  size_t begin = 0;
  for (size_t i = 1; i <= size; ++i) {
    if (i < size && !(i + 4 <= size && std::memcmp(data + i, kStart, 4) == 0)) continue;
    std::vector<uint8_t> record(data + begin, data + i);
    unsigned char* picture = nullptr;
    decoder.Decode(record.data(), static_cast<int>(record.size()), &picture);
    if (picture != nullptr) {
      // Touch the whole picture so that a short buffer shows.
      volatile uint8_t sum = 0;
      for (size_t b = 0; b < static_cast<size_t>(width) * height * 2; b += 64) sum = sum + picture[b];
    }
    begin = i;
  }
  return 0;
}
