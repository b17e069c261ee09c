// Feeds arbitrary records to the MPEG-4 adapter: the first two bytes choose the
// opened size, the rest is split into records in front of every VOP start
// code, as an MPEG-4 DVR sends one VOP per record. Whatever size the stream's
// VOL headers announce, nothing is written past the output buffer, and the
// buffer always holds a picture of the opened size.
#include <cstddef>
#include <cstdint>

#include "decode/Mpeg4Decoder.h"
#include "fuzz/decoder_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 16 * (1 + data[0] % 64);
  const int height = 16 * (1 + data[1] % 64);
  data += 2;
  size -= 2;
  CMpeg4Decoder decoder;
  if (!decoder.Open(width, height)) return 0;
  static const uint8_t kVop[] = {0, 0, 1, 0xB6};
  DecodeRecords(decoder, data, size, kVop, static_cast<size_t>(width) * height * 2);
  return 0;
}
