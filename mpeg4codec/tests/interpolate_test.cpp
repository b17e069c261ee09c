// Half-sample interpolation of the portable set: every size and direction
// on known neighbourhoods, halves rounded upward.
#include <gtest/gtest.h>

#include <vector>

#include "mrv/kernels.h"

namespace {

struct Kernel {
  const char* name;
  mrv_interpolate_fn* run;
  int size;
  int direction;  // 0 h, 1 v, 2 hv
};

const Kernel kKernels[] = {
    {"8x8 h", mrv_interpolate8x8_h_c, 8, 0},        {"8x8 v", mrv_interpolate8x8_v_c, 8, 1},
    {"8x8 hv", mrv_interpolate8x8_hv_c, 8, 2},      {"16x16 h", mrv_interpolate16x16_h_c, 16, 0},
    {"16x16 v", mrv_interpolate16x16_v_c, 16, 1},   {"16x16 hv", mrv_interpolate16x16_hv_c, 16, 2},
};

// a b over c d, and the outputs h of a and b, v of a and c, hv of all four.
struct Neighbourhood {
  uint8_t a, b, c, d;
  uint8_t h, v, hv;
};

TEST(Interpolation, OutputsOfEveryKernel) {
  const Neighbourhood cases[] = {
      {1, 2, 1, 2, 2, 1, 2},     {254, 254, 255, 255, 254, 255, 255}, {0, 0, 0, 1, 0, 0, 0},
      {0, 0, 1, 1, 0, 1, 1},     {1, 2, 2, 2, 2, 2, 2},               {255, 255, 255, 255, 255, 255, 255},
      {0, 1, 0, 0, 1, 0, 0},     {0, 255, 255, 0, 128, 128, 128},
  };
  const int stride = 21;  // odd, and the source starts at an odd address
  for (const Kernel& k : kKernels) {
    for (const Neighbourhood& n : cases) {
      // h: every row a b a b ...; v: rows of a and rows of c alternate; hv:
      // a b / c d repeated, so that every 2 x 2 window holds the four values.
      std::vector<uint8_t> plane(1 + stride * 18, 0x5A);
      uint8_t* src = plane.data() + 1;
      for (int y = 0; y <= k.size; ++y) {
        for (int x = 0; x <= k.size; ++x) {
          const bool left = x % 2 == 0, top = y % 2 == 0;
          uint8_t value = top ? (left ? n.a : n.b) : (left ? n.c : n.d);
          if (k.direction == 0) value = left ? n.a : n.b;
          if (k.direction == 1) value = top ? n.a : n.c;
          src[y * stride + x] = value;
        }
      }
      std::vector<uint8_t> dst(16 * 24, 0xEE);
      k.run(dst.data(), src, 24, stride);
      const uint8_t expected = k.direction == 0 ? n.h : (k.direction == 1 ? n.v : n.hv);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
          const bool inside = x < k.size && y < k.size;
          ASSERT_EQ(dst[y * 24 + x], inside ? expected : 0xEE)
              << k.name << " a " << int(n.a) << " b " << int(n.b) << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
