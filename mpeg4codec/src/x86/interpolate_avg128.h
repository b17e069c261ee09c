// 16x16 half-sample interpolation with 16-byte byte averages (halves
// rounded upward), shared by the SSE2 and SSE3 files: each instantiates it
// with its own source loads and so compiles its own copy (the templates are
// internal to each file).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

using Load128 = __m128i (*)(const uint8_t*);
using Store128 = void (*)(uint8_t*, __m128i);

// kRow loads the rows at src, kNext the neighbours one byte on.
template <Load128 kRow, Load128 kNext, Store128 kPut>
void AverageHorizontal16(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 16; ++y, dst += dst_stride, src += src_stride) kPut(dst, _mm_avg_epu8(kRow(src), kNext(src + 1)));
}

template <Load128 kRow, Store128 kPut>
void AverageVertical16(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  __m128i top = kRow(src);
  for (int y = 0; y < 16; ++y, dst += dst_stride) {
    src += src_stride;
    const __m128i bottom = kRow(src);
    kPut(dst, _mm_avg_epu8(top, bottom));
    top = bottom;
  }
}

// avg(avg(a, b), avg(c, d)) less the one the double upward rounding can
// add: ((e OR f) AND (A XOR C)) AND 1, with e and f the parities a XOR b and
// c XOR d. Each source row is averaged once and carried into the next
// output row.
template <Load128 kRow, Load128 kNext, Store128 kPut>
void AverageBoth16(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  const __m128i ones = _mm_set1_epi8(1);
  __m128i a = kRow(src), b = kNext(src + 1);
  __m128i top = _mm_avg_epu8(a, b), top_parity = _mm_xor_si128(a, b);
  for (int y = 0; y < 16; ++y, dst += dst_stride) {
    src += src_stride;
    const __m128i c = kRow(src), d = kNext(src + 1);
    const __m128i bottom = _mm_avg_epu8(c, d), bottom_parity = _mm_xor_si128(c, d);
    const __m128i correction = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(top_parity, bottom_parity), _mm_xor_si128(top, bottom)), ones);
    kPut(dst, _mm_sub_epi8(_mm_avg_epu8(top, bottom), correction));
    top = bottom;
    top_parity = bottom_parity;
  }
}

}  // namespace
