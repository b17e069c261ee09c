// MMX block transfers and residual kernels: two rows of 8 (or 16 values) a
// step. Every kernel on MMX registers ends with EMMS, so no MMX state
// outlives it.
#include <mmintrin.h>

#include "tiers.h"

namespace {

inline __m64 Bytes(const uint8_t* p) { return Load<__m64>(p); }
inline __m64 Words(const int16_t* p) { return Load<__m64>(p); }

void Transfer8to16(int16_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  const __m64 zero = _mm_setzero_si64();
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) {
    const __m64 v = Bytes(src);
    Store(dst, _mm_unpacklo_pi8(v, zero));
    Store(dst + 4, _mm_unpackhi_pi8(v, zero));
  }
  _mm_empty();
}

// Packs with unsigned saturation: signed values clipped to 0..255.
void Transfer16to8(uint8_t* dst, const int16_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) {
    Store(dst, _mm_packs_pu16(Words(src), Words(src + 4)));
  }
  _mm_empty();
}

// Rows through a general register: Clang moves a lone __m64 copy through
// the x87 stack when SSE2 is off, which alters bytes that read as a
// signalling NaN.
void Copy8x8(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) Store(dst, Load<uint64_t>(src));
}

void AddResidual8x8(uint8_t* dst, const uint8_t* prediction, const int16_t* residual, int dst_stride,
                    int prediction_stride) {
  const __m64 zero = _mm_setzero_si64();
  for (int y = 0; y < 8; ++y, dst += dst_stride, prediction += prediction_stride, residual += 8) {
    const __m64 p = Bytes(prediction);
    const __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(p, zero), Words(residual));
    const __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(p, zero), Words(residual + 4));
    Store(dst, _mm_packs_pu16(lo, hi));
  }
  _mm_empty();
}

void SubPrediction8x8(int16_t* dst, const uint8_t* current, const uint8_t* prediction, int current_stride,
                      int prediction_stride) {
  const __m64 zero = _mm_setzero_si64();
  for (int y = 0; y < 8; ++y, dst += 8, current += current_stride, prediction += prediction_stride) {
    const __m64 c = Bytes(current), p = Bytes(prediction);
    Store(dst, _mm_subs_pi16(_mm_unpacklo_pi8(c, zero), _mm_unpacklo_pi8(p, zero)));
    Store(dst + 4, _mm_subs_pi16(_mm_unpackhi_pi8(c, zero), _mm_unpackhi_pi8(p, zero)));
  }
  _mm_empty();
}

// Line moves: 16 values a step; a count that is not a multiple of 16 is
// finished one value at a time, and a count below 1 moves nothing.
void Line8to16(int16_t* dst, const uint8_t* src, int n) {
  const __m64 zero = _mm_setzero_si64();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m64 a = Bytes(src + i), b = Bytes(src + i + 8);
    Store(dst + i, _mm_unpacklo_pi8(a, zero));
    Store(dst + i + 4, _mm_unpackhi_pi8(a, zero));
    Store(dst + i + 8, _mm_unpacklo_pi8(b, zero));
    Store(dst + i + 12, _mm_unpackhi_pi8(b, zero));
  }
  _mm_empty();
  for (; i < n; ++i) dst[i] = src[i];
}

// Both 16-to-8 line slots: values clipped as signed ones, so in the
// max255 slot a value with the top bit set gives 0 (the portable kernel
// reads it as unsigned and gives 255).
void Line16to8(uint8_t* dst, const int16_t* src, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    Store(dst + i, _mm_packs_pu16(Words(src + i), Words(src + i + 4)));
    Store(dst + i + 8, _mm_packs_pu16(Words(src + i + 8), Words(src + i + 12)));
  }
  _mm_empty();
  for (; i < n; ++i) dst[i] = uint8_t(src[i] < 0 ? 0 : (src[i] > 255 ? 255 : src[i]));
}

}  // namespace

void mrv_install_transfer_mmx(mrv_kernel_table* table) {
  table->transfer_8to16copy = table->transfer_8to16copy_b = Transfer8to16;
  // One kernel for both 8x8 narrowing slots: the max255 slot clips signed
  // values too (a value with the top bit set gives 0, not 255).
  table->transfer_16to8copy = table->transfer_16to8copy_max255 = Transfer16to8;
  table->copy8x8 = Copy8x8;
  table->add_residual8x8 = AddResidual8x8;
  table->sub_prediction8x8 = SubPrediction8x8;
  table->transfer_8to16_line = table->transfer_8to16_line_b = Line8to16;
  table->transfer_16to8_line = table->transfer_16to8_line_max255 = Line16to8;
}
