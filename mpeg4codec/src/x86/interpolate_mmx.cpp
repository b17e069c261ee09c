// MMX half-sample interpolation (halves rounded upward): the bytes widened
// to 16 bits, summed, the rounding word added, shifted and packed again;
// 16x16 blocks as two 8-byte halves a row. Every kernel ends with EMMS.
#include <mmintrin.h>

#include "tiers.h"

namespace {

// (a + b + 1) >> 1 of eight byte pairs.
inline __m64 Average2(__m64 a, __m64 b) {
  const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi16(1);
  const __m64 lo = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(a, zero), _mm_unpacklo_pi8(b, zero)), one), 1);
  const __m64 hi = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(a, zero), _mm_unpackhi_pi8(b, zero)), one), 1);
  return _mm_packs_pu16(lo, hi);
}

// (a + b + c + d + 2) >> 2 of eight byte quadruples.
inline __m64 Average4(__m64 a, __m64 b, __m64 c, __m64 d) {
  const __m64 zero = _mm_setzero_si64(), two = _mm_set1_pi16(2);
  auto half = [&](__m64 (*unpack)(__m64, __m64)) {
    const __m64 ab = _mm_add_pi16(unpack(a, zero), unpack(b, zero));
    const __m64 cd = _mm_add_pi16(unpack(c, zero), unpack(d, zero));
    return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(ab, cd), two), 2);
  };
  return _mm_packs_pu16(half(_mm_unpacklo_pi8), half(_mm_unpackhi_pi8));
}

inline __m64 At(const uint8_t* p) { return Load<__m64>(p); }

template <int kSize>
void Horizontal(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; x += 8) Store(dst + x, Average2(At(src + x), At(src + x + 1)));
  }
  _mm_empty();
}

template <int kSize>
void Vertical(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; x += 8) Store(dst + x, Average2(At(src + x), At(src + src_stride + x)));
  }
  _mm_empty();
}

// Both source rows widened and summed again for every output row.
template <int kSize>
void Both(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    const uint8_t* below = src + src_stride;
    for (int x = 0; x < kSize; x += 8) {
      Store(dst + x, Average4(At(src + x), At(src + x + 1), At(below + x), At(below + x + 1)));
    }
  }
  _mm_empty();
}

}  // namespace

void mrv_install_interpolate_mmx(mrv_kernel_table* table) {
  table->interpolate8x8_h = table->enc_interpolate8x8_h = Horizontal<8>;
  table->interpolate8x8_v = table->enc_interpolate8x8_v = Vertical<8>;
  table->interpolate8x8_hv = table->enc_interpolate8x8_hv = Both<8>;
  table->interpolate16x16_h = table->enc_interpolate16x16_h = Horizontal<16>;
  table->interpolate16x16_v = table->enc_interpolate16x16_v = Vertical<16>;
  table->interpolate16x16_hv = table->enc_interpolate16x16_hv = Both<16>;
}
