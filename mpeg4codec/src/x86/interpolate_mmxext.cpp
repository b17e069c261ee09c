// MMXEXT half-sample interpolation: the byte average instruction (PAVGB),
// (a + b + 1) >> 1, for h and v; the corrected double average for the 8x8
// hv kernel (the 16x16 hv kernel stays the MMX one). Every kernel ends with
// EMMS.
#include <xmmintrin.h>

#include "tiers.h"

namespace {

inline __m64 At(const uint8_t* p) { return Load<__m64>(p); }

template <int kSize>
void Horizontal(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; x += 8) Store(dst + x, _mm_avg_pu8(At(src + x), At(src + x + 1)));
  }
  _mm_empty();
}

template <int kSize>
void Vertical(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; x += 8) Store(dst + x, _mm_avg_pu8(At(src + x), At(src + src_stride + x)));
  }
  _mm_empty();
}

// (a + b + c + d + 2) >> 2 as avg(avg(a, b), avg(c, d)) less the one that
// the double upward rounding can add: each source row is averaged once and
// carried, with its parity a XOR b, into the next output row.
void Both8x8(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  const __m64 ones = _mm_set1_pi8(1);
  __m64 a = At(src), b = At(src + 1);
  __m64 top = _mm_avg_pu8(a, b), top_parity = _mm_xor_si64(a, b);
  for (int y = 0; y < 8; ++y, dst += dst_stride) {
    src += src_stride;
    const __m64 c = At(src), d = At(src + 1);
    const __m64 bottom = _mm_avg_pu8(c, d), bottom_parity = _mm_xor_si64(c, d);
    const __m64 correction =
        _mm_and_si64(_mm_and_si64(_mm_or_si64(top_parity, bottom_parity), _mm_xor_si64(top, bottom)), ones);
    Store(dst, _mm_sub_pi8(_mm_avg_pu8(top, bottom), correction));
    top = bottom;
    top_parity = bottom_parity;
  }
  _mm_empty();
}

}  // namespace

void mrv_install_interpolate_mmxext(mrv_kernel_table* table) {
  table->interpolate8x8_h = table->enc_interpolate8x8_h = Horizontal<8>;
  table->interpolate8x8_v = table->enc_interpolate8x8_v = Vertical<8>;
  table->interpolate8x8_hv = table->enc_interpolate8x8_hv = Both8x8;
  table->interpolate16x16_h = table->enc_interpolate16x16_h = Horizontal<16>;
  table->interpolate16x16_v = table->enc_interpolate16x16_v = Vertical<16>;
}
