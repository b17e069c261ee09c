// SSE2 half-sample interpolation.
//
// Rounding control 0, encoder 16x16 slots only: byte averages of 16 bytes a
// row (PAVGB) and the corrected double average for hv. The source rows are
// loaded aligned, so src and dst must be 16-byte aligned with strides of
// multiples of 16 (the half-sample neighbour one byte on is loaded
// unaligned).
//
// Rounding control 1 (halves downward), the decoder's *_rnd1 slots of both
// sizes, any alignment: sums in 16-bit lanes, (a + b) >> 1 and
// (a + b + c + d + 1) >> 2.
#include <emmintrin.h>

#include "interpolate_avg128.h"
#include "tiers.h"

namespace {

inline __m128i Aligned(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Unaligned(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreAligned(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// ---- rounding control 1 ----

// Eight bytes into the low half of a register, or sixteen.
template <int kWidth>
inline __m128i Row(const uint8_t* p) {
  if (kWidth == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return Unaligned(p);
}
template <int kWidth>
inline void Put(uint8_t* p, __m128i v) {
  if (kWidth == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// (a + b) >> 1 per byte: the upward average less the odd sums' half.
inline __m128i AverageDown(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

template <int kWidth>
void HorizontalDown(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kWidth; ++y, dst += dst_stride, src += src_stride) {
    Put<kWidth>(dst, AverageDown(Row<kWidth>(src), Row<kWidth>(src + 1)));
  }
}

template <int kWidth>
void VerticalDown(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  __m128i top = Row<kWidth>(src);
  for (int y = 0; y < kWidth; ++y, dst += dst_stride) {
    src += src_stride;
    const __m128i bottom = Row<kWidth>(src);
    Put<kWidth>(dst, AverageDown(top, bottom));
    top = bottom;
  }
}

// (a + b + c + d + 1) >> 2 from the pair sums of two rows, each row's sums
// taken once and carried into the next output row.
template <int kWidth>
void BothDown(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  auto sums = [&](const uint8_t* p, __m128i& lo, __m128i& hi) {
    const __m128i a = Row<kWidth>(p), b = Row<kWidth>(p + 1);
    lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  };
  __m128i top_lo, top_hi;
  sums(src, top_lo, top_hi);
  top_lo = _mm_add_epi16(top_lo, one);
  top_hi = _mm_add_epi16(top_hi, one);
  for (int y = 0; y < kWidth; ++y, dst += dst_stride) {
    src += src_stride;
    __m128i lo, hi;
    sums(src, lo, hi);
    const __m128i out_lo = _mm_srli_epi16(_mm_add_epi16(top_lo, lo), 2);
    const __m128i out_hi = _mm_srli_epi16(_mm_add_epi16(top_hi, hi), 2);
    Put<kWidth>(dst, _mm_packus_epi16(out_lo, out_hi));
    top_lo = _mm_add_epi16(lo, one);
    top_hi = _mm_add_epi16(hi, one);
  }
}

}  // namespace

void mrv_install_interpolate_sse2(mrv_kernel_table* table) {
  table->enc_interpolate16x16_h = AverageHorizontal16<Aligned, Unaligned, StoreAligned>;
  table->enc_interpolate16x16_v = AverageVertical16<Aligned, StoreAligned>;
  table->enc_interpolate16x16_hv = AverageBoth16<Aligned, Unaligned, StoreAligned>;
  table->interpolate8x8_h_rnd1 = HorizontalDown<8>;
  table->interpolate8x8_v_rnd1 = VerticalDown<8>;
  table->interpolate8x8_hv_rnd1 = BothDown<8>;
  table->interpolate16x16_h_rnd1 = HorizontalDown<16>;
  table->interpolate16x16_v_rnd1 = VerticalDown<16>;
  table->interpolate16x16_hv_rnd1 = BothDown<16>;
}
