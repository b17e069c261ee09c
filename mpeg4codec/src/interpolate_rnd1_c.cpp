// Half-sample prediction with rounding control 1 (vop_rounding_type 1 of
// ISO/IEC 14496-2): the averages round halves downward, (a + b) >> 1 and
// (a + b + c + d + 1) >> 2.
#include "mrv/kernels.h"

namespace {

template <int N, int DX, int DY>
void Interpolate(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < N; ++y) {
    const uint8_t* a = src + y * src_stride;
    const uint8_t* below = a + DY * src_stride;
    for (int x = 0; x < N; ++x) {
      if (DX && DY) {
        dst[x] = uint8_t((a[x] + a[x + 1] + below[x] + below[x + 1] + 1) >> 2);
      } else {
        dst[x] = uint8_t((a[x] + (DX ? a[x + 1] : below[x])) >> 1);
      }
    }
    dst += dst_stride;
  }
}

}  // namespace

void mrv_kernels_rounding1_c(mrv_kernel_table* table) {
  table->interpolate8x8_h_rnd1 = Interpolate<8, 1, 0>;
  table->interpolate8x8_v_rnd1 = Interpolate<8, 0, 1>;
  table->interpolate8x8_hv_rnd1 = Interpolate<8, 1, 1>;
  table->interpolate16x16_h_rnd1 = Interpolate<16, 1, 0>;
  table->interpolate16x16_v_rnd1 = Interpolate<16, 0, 1>;
  table->interpolate16x16_hv_rnd1 = Interpolate<16, 1, 1>;
}
