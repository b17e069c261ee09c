// The encoder's big-endian bit writer over the caller's output buffer.
//
// It fills the `mrv_bitstream` record of the reader: `spare` is the word
// being filled (first bit most significant), `pos` the bits used in it
// (0..32), `tail` the aligned address where that word belongs, `start` the
// buffer rounded down to a multiple of 4, `length` the capacity in bytes and
// `initpos` 8 * (buffer mod 4). `word0` and `word1` are not used.
//
// The writer touches only [buffer, buffer + capacity). Bits collect in
// `spare` and reach memory a whole word at a time; a word that reaches
// outside the buffer (the first one of an unaligned buffer, the last one of
// the stream) is stored byte by byte, and the bytes beyond the capacity are
// dropped. Running out of room is kept as state: mrv_bits_full tells it at
// any time, and mrv_bits_finish reports it instead of a byte count.
#pragma once

#include <cstdint>
#include <cstring>

#include "mrv/bitstream.h"
#include "mrv/codec.h"

void mrv_bits_start(mrv_bitstream* bs, uint8_t* buf, int32_t capacity);

// Stores the first `bytes` bytes (most significant first) of `word` at
// `tail`, those inside the buffer only.
void mrv_bits_store_clipped(const mrv_bitstream* bs, uint32_t word, uint32_t bytes);

inline void mrv_bits_store_word(const mrv_bitstream* bs) {
  const uintptr_t data = bs->start + (bs->initpos >> 3);
  if (bs->tail >= data && bs->tail + 4 <= data + bs->length) {
    const uint32_t big = __builtin_bswap32(bs->spare);
    std::memcpy(reinterpret_cast<void*>(bs->tail), &big, 4);
  } else {
    mrv_bits_store_clipped(bs, bs->spare, 4);
  }
}

// Appends the low n bits of `value`, 1 <= n <= 32; `value` has no bits
// above them.
inline void mrv_bits_put(mrv_bitstream* bs, uint32_t value, int n) {
  const uint32_t total = bs->pos + uint32_t(n);
  if (total <= 32) {
    bs->spare |= uint32_t(uint64_t(value) << (32 - total));
    bs->pos = total;
    return;
  }
  // The first 32 - pos bits complete the word; the rest start the next one.
  const uint32_t rest = total - 32;
  bs->spare |= uint32_t(uint64_t(value) >> rest);
  mrv_bits_store_word(bs);
  bs->tail += 4;
  bs->spare = uint32_t(uint64_t(value) << (32 - rest));
  bs->pos = rest;
}

// A single 1 bit (the not_coded flag of a skipped macroblock).
inline void mrv_bits_put_one(mrv_bitstream* bs) { mrv_bits_put(bs, 1, 1); }

// Zero bits up to the next byte boundary, none when already on one (the
// alignment in front of a start code).
inline void mrv_bits_align_zero(mrv_bitstream* bs) {
  if (bs->pos & 7) mrv_bits_put(bs, 0, int(8 - (bs->pos & 7)));
}

// 1 to 8 zero bits up to the next byte boundary, a whole zero byte when
// already on one (next_start_code, and the end of every VOP).
inline void mrv_bits_next_start_code(mrv_bitstream* bs) { mrv_bits_put(bs, 0, int(8 - (bs->pos & 7))); }

// Bytes of output so far, counting a partly filled byte, from the buffer
// address; may exceed the capacity.
inline uint32_t mrv_bits_count(const mrv_bitstream* bs) {
  return uint32_t(bs->tail - bs->start) + (bs->pos + 7) / 8 - bs->initpos / 8;
}

// Whether the output has outgrown the buffer.
inline bool mrv_bits_full(const mrv_bitstream* bs) { return mrv_bits_count(bs) > bs->length; }

// Ends a VOP: next_start_code, then stores the partial word. The bytes
// written, or MRV_ERR_OUTPUT_FULL when they did not all fit (the buffer
// then holds the first `capacity` bytes of the VOP and nothing past it).
int32_t mrv_bits_finish(mrv_bitstream* bs);
