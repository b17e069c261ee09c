// The big-endian bit reader over the caller's compressed data.
//
// The reader caches the two aligned 32-bit words around the position, so a
// show of up to 32 bits costs two shifts. It never reads outside the data it
// was set on: bytes of an aligned word that lie before the data or past its
// end read as zeros, so reading past the end yields zero bits.
#pragma once

#include <cstdint>
#include <cstring>

struct mrv_bitstream {
  uint32_t word0;    // the current word, first stream bit most significant
  uint32_t word1;    // the next word
  uint32_t spare;    // 0 for reading (the encoder's writer uses it)
  uint32_t pos;      // bit position inside word0, 0..31
  uintptr_t tail;    // address of the aligned word word0 came from
  uintptr_t start;   // the data address rounded down to a multiple of 4
  uint32_t length;   // bytes of data
  uint32_t initpos;  // 8 * (data address mod 4): the first data bit inside the first word
};

// The big-endian word at aligned address `at`, with zeros for the bytes
// outside the data.
inline uint32_t mrv_bits_load(const mrv_bitstream* bs, uintptr_t at) {
  const uintptr_t data = bs->start + (bs->initpos >> 3);
  const uintptr_t end = data + bs->length;
  if (at >= data && at + 4 <= end) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(at), 4);
    return __builtin_bswap32(word);
  }
  uint32_t word = 0;
  for (uintptr_t b = at; b < at + 4; ++b) {
    word <<= 8;
    if (b >= data && b < end) word |= *reinterpret_cast<const uint8_t*>(b);
  }
  return word;
}

// Sets the reader on `length` bytes at `data` (a negative length counts as 0).
inline void mrv_bits_init(mrv_bitstream* bs, const uint8_t* data, int length) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(data);
  bs->start = address & ~uintptr_t(3);
  bs->tail = bs->start;
  bs->initpos = uint32_t(address & 3) * 8;
  bs->pos = bs->initpos;
  bs->length = length > 0 ? uint32_t(length) : 0;
  bs->spare = 0;
  bs->word0 = mrv_bits_load(bs, bs->start);
  bs->word1 = mrv_bits_load(bs, bs->start + 4);
}

// The next n bits (0..32; 0 gives 0) without consuming them.
inline uint32_t mrv_bits_show(const mrv_bitstream* bs, uint32_t n) {
  if (n == 0) return 0;
  const uint64_t both = (uint64_t(bs->word0) << 32) | bs->word1;
  return uint32_t((both << bs->pos) >> (64 - n));
}

// Consumes n bits (0..32).
inline void mrv_bits_skip(mrv_bitstream* bs, uint32_t n) {
  bs->pos += n;
  if (bs->pos >= 32) {
    bs->word0 = bs->word1;
    bs->word1 = mrv_bits_load(bs, bs->tail + 8);
    bs->tail += 4;
    bs->pos -= 32;
  }
}

inline uint32_t mrv_bits_read(mrv_bitstream* bs, uint32_t n) {
  const uint32_t value = mrv_bits_show(bs, n);
  mrv_bits_skip(bs, n);
  return value;
}

inline void mrv_bits_align(mrv_bitstream* bs) {
  if (bs->pos & 7) mrv_bits_skip(bs, 8 - (bs->pos & 7));
}

// Bytes consumed from the data address, never more than the length.
inline uint32_t mrv_bits_consumed(const mrv_bitstream* bs) {
  const uint32_t bits = uint32_t(8 * (bs->tail - bs->start)) + bs->pos - bs->initpos;
  const uint32_t bytes = bits / 8;
  return bytes < bs->length ? bytes : bs->length;
}
