// Fuzz target: the stream header parser over arbitrary bytes. The first byte
// chooses the data's address remainder modulo 4; the bytes before the data
// are poisoned, so any read outside the data is reported.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

#include "decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static const bool registered = (mrv_register_all(), true);
  (void)registered;
  if (size == 0) return 0;
  const size_t skip = input[0] & 3;
  const size_t length = size - 1;
  auto* buffer = static_cast<uint8_t*>(std::malloc(skip + length + 1));
  uint8_t* data = buffer + skip;
  std::memcpy(data, input + 1, length);
  ASAN_POISON_MEMORY_REGION(buffer, skip);

  mrv_codec_context context{};
  context.codec_id = MRV_ID_MPEG4_DECODER;
  if (mrv_open(&context) == 0) {
    auto* dec = static_cast<mrv_decoder*>(context.priv_data);
    mrv_bits_init(&dec->bs, data, int(length));
    // Parse header after header; past a refusal, go on from the next byte.
    for (int i = 0; i < 256; ++i) {
      const uint32_t before = mrv_bits_consumed(&dec->bs);
      const int result = mrv_parse_headers(&context);
      if (result == MRV_ERR_END_OF_DATA) break;
      if (mrv_bits_consumed(&dec->bs) == before) mrv_bits_skip(&dec->bs, 8);
    }
    mrv_close(&context);
  }
  ASAN_UNPOISON_MEMORY_REGION(buffer, skip);
  std::free(buffer);
  return 0;
}
