// Fuzz target: the stream header parser over arbitrary bytes. The first byte
// chooses the data's address remainder modulo 4; the bytes before the data
// are poisoned, so any read outside the data is reported.
#include <cstdlib>

#include "decoder.h"
#include "fuzz_input.h"

namespace {

// One decoder across inputs, as across a stream's records: a VOL read from
// one input still holds when the next one's VOP headers are read. It is
// opened before the first input and closed when the run ends, so no input
// leaves an allocation behind for the leak check.
mrv_codec_context context;
bool opened;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mrv_register_all();
  context.codec_id = MRV_ID_MPEG4_DECODER;
  opened = mrv_open(&context) == 0;
  if (opened) std::atexit([] { mrv_close(&context); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0 || !opened) return 0;
  const mrvtest::FuzzInput fuzz(input, size);
  auto* dec = static_cast<mrv_decoder*>(context.priv_data);
  mrv_bits_init(&dec->bs, fuzz.data(), int(fuzz.length()));
  // Parse header after header; past a refusal, go on from the next byte.
  for (int i = 0; i < 256; ++i) {
    const uint32_t before = mrv_bits_consumed(&dec->bs);
    const int result = mrv_parse_headers(&context);
    if (result == MRV_ERR_END_OF_DATA) break;
    if (mrv_bits_consumed(&dec->bs) == before) mrv_bits_skip(&dec->bs, 8);
  }
  return 0;
}
