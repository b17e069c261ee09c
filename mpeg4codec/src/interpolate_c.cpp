// Portable half-sample interpolation (rounding control 0: halves upward).
#include "mrv/kernels.h"

namespace {

// Reads kSize + 1 columns on each row. Halves round up, so 3 and 4 give 4.
template <int kSize>
void Horizontal(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; ++x) dst[x] = uint8_t((src[x] + src[x + 1] + 1) >> 1);
  }
}

// Reads kSize + 1 rows, the last one through src_stride.
template <int kSize>
void Vertical(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < kSize; ++x) dst[x] = uint8_t((src[x] + src[x + src_stride] + 1) >> 1);
  }
}

// Reads (kSize + 1) squared source samples. The + 2 rounds halves up: 1, 2, 2, 2 sum to 7 and give
// (7 + 2) >> 2 = 2.
template <int kSize>
void Both(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < kSize; ++y, dst += dst_stride, src += src_stride) {
    const uint8_t* below = src + src_stride;
    for (int x = 0; x < kSize; ++x) {
      dst[x] = uint8_t((src[x] + src[x + 1] + below[x] + below[x + 1] + 2) >> 2);
    }
  }
}

}  // namespace

// Fixed-size entry points over the three templates, for 8x8 and 16x16 blocks.
void mrv_interpolate8x8_h_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Horizontal<8>(d, s, ds, ss); }
void mrv_interpolate8x8_v_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Vertical<8>(d, s, ds, ss); }
void mrv_interpolate8x8_hv_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Both<8>(d, s, ds, ss); }
void mrv_interpolate16x16_h_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Horizontal<16>(d, s, ds, ss); }
void mrv_interpolate16x16_v_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Vertical<16>(d, s, ds, ss); }
void mrv_interpolate16x16_hv_c(uint8_t* d, const uint8_t* s, int ds, int ss) { Both<16>(d, s, ds, ss); }
