// The bit writer's start, clipped stores and end.
#include "bitwriter.h"

void mrv_bits_start(mrv_bitstream* bs, uint8_t* buf, int32_t capacity) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(buf);
  bs->word0 = 0;
  bs->word1 = 0;
  bs->start = address & ~uintptr_t(3);
  bs->tail = bs->start;
  bs->spare = 0;
  bs->initpos = uint32_t(address & 3) * 8;
  bs->pos = bs->initpos;
  bs->length = capacity > 0 ? uint32_t(capacity) : 0;
}

void mrv_bits_store_clipped(const mrv_bitstream* bs, uint32_t word, uint32_t bytes) {
  const uintptr_t data = bs->start + (bs->initpos >> 3);
  const uintptr_t end = data + bs->length;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uintptr_t at = bs->tail + i;
    if (at >= data && at < end) *reinterpret_cast<uint8_t*>(at) = uint8_t(word >> (24 - 8 * i));
  }
}

int32_t mrv_bits_finish(mrv_bitstream* bs) {
  mrv_bits_next_start_code(bs);
  // After the alignment every used bit of the word belongs to a whole byte.
  if (bs->pos != 0) mrv_bits_store_clipped(bs, bs->spare, bs->pos / 8);
  if (mrv_bits_full(bs)) return MRV_ERR_OUTPUT_FULL;
  return int32_t(mrv_bits_count(bs));
}
