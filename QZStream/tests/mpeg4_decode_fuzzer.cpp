// Feeds arbitrary records to the MPEG-4 adapter: the first byte chooses the
// opened size from a table (one decoder per size lives across inputs), the
// second is not used; the rest is split into records in front of every VOP
// start code, as an MPEG-4 DVR sends one VOP per record. Whatever size the
// stream's VOL headers announce, nothing is written past the output buffer,
// and the buffer always holds a picture of the opened size. The codec's heap
// gives no block above 16 KiB, which holds the decoder's own blocks and
// pictures of up to about 10,000 pixels: every VOP costs time in proportion
// to its area, the codec's own fuzz target decodes larger pictures, and a
// larger VOL still takes the adapter through its buffer's growth and then
// through the codec's refusal.
#include <cstddef>
#include <cstdint>

#include "decode/Mpeg4Decoder.h"
#include "fuzz/decoder_records.h"
#include "heap_hook.h"

namespace {

constexpr size_t kCodecHeapBlock = 16384;
constexpr int kSizes[][2] = {{16, 16}, {16, 64}, {64, 16}, {48, 32}, {176, 144}, {352, 288}, {704, 576}, {1024, 1024}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = (mrvtest::LimitHeapBlocks(kCodecHeapBlock), true);
  (void)limited;
  if (size < 2) return 0;
  CMpeg4Decoder* decoder = DecoderForSize<CMpeg4Decoder>(kSizes, data[0]);
  if (decoder == nullptr) return 0;
  const size_t index = data[0] % (sizeof kSizes / sizeof kSizes[0]);
  static const uint8_t kVop[] = {0, 0, 1, 0xB6};
  DecodeRecords(*decoder, data + 2, size - 2, kVop, static_cast<size_t>(kSizes[index][0]) * kSizes[index][1] * 2);
  return 0;
}
