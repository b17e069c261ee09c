// The portable frame-averaging kernels: one sample a step, exactly n
// samples. The division by 5 is a multiplication by a reciprocal, exact
// for every 16-bit sum.
#include <cstddef>

#include "mrv/kernels.h"

namespace {

// acc / 5 rounded down, for acc in 0..65535.
inline uint32_t DivideBy5(uint32_t acc) { return (acc * 52429u) >> 18; }

}  // namespace

void mrv_frame_average_add_c(uint16_t* acc, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) acc[i] = uint16_t(acc[i] + src[i]);
}

void mrv_frame_average_remove_c(uint16_t* acc, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) acc[i] = uint16_t(acc[i] - src[i]);
}

void mrv_frame_average_update_c(uint16_t* acc, const uint8_t* newer, const uint8_t* older, int n) {
  for (int i = 0; i < n; ++i) acc[i] = uint16_t(acc[i] + newer[i] - older[i]);
}

void mrv_frame_average_div4_c(uint8_t* dst, const uint16_t* acc, int n) {
  for (int i = 0; i < n; ++i) dst[i] = uint8_t(acc[i] >> 2);
}

void mrv_frame_average_div5_c(uint8_t* dst, const uint16_t* acc, int n) {
  for (int i = 0; i < n; ++i) dst[i] = uint8_t(DivideBy5(acc[i]));
}

void mrv_frame_average_update_div5_c(uint8_t* dst, uint16_t* acc, const uint8_t* newer, const uint8_t* older,
                                     int n) {
  for (int i = 0; i < n; ++i) {
    acc[i] = uint16_t(acc[i] + newer[i] - older[i]);
    dst[i] = uint8_t(DivideBy5(acc[i]));
  }
}

// From the last sample to the first, so that dst may be first or second.
void mrv_change_map_c(uint8_t* dst, const uint8_t* first, const uint8_t* second, int width, int height,
                      int threshold) {
  if (width <= 0 || height <= 0) return;
  for (size_t i = size_t(width) * size_t(height); i-- > 0;) {
    const int d = second[i] - first[i];
    // d < -threshold, written so that no threshold overflows.
    dst[i] = -d > threshold ? 255 : (d > threshold ? 1 : 0);
  }
}

void mrv_frame_average_divide(uint8_t* dst, const uint16_t* acc, int divisor, int n) {
  switch (divisor) {
    case 4:
      mrv_kernels.frame_average_div4(dst, acc, n);
      return;
    case 5:
      mrv_kernels.frame_average_div5(dst, acc, n);
      return;
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
      break;
    default:
      return;
  }
  for (int i = 0; i < n; ++i) {
    const int a = acc[i];
    dst[i] = uint8_t(divisor == 8 ? (a + 4) >> 3 : a / divisor);
  }
}
