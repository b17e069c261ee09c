// The portable forward DCT: the integer Loeffler-Ligtenberg-Moschytz
// transform with 13-bit constants, rows first, then columns.
#include "mrv/kernels.h"

namespace {

constexpr int kFix0_298631336 = 2446;
constexpr int kFix0_390180644 = 3196;
constexpr int kFix0_541196100 = 4433;
constexpr int kFix0_765366865 = 6270;
constexpr int kFix0_899976223 = 7373;
constexpr int kFix1_175875602 = 9633;
constexpr int kFix1_501321110 = 12299;
constexpr int kFix1_847759065 = 15137;
constexpr int kFix1_961570560 = 16069;
constexpr int kFix2_053119869 = 16819;
constexpr int kFix2_562915447 = 20995;
constexpr int kFix3_072711026 = 25172;

// One 1-D pass over eight values at in[k * step], results to out[k * step].
// Pass 1 keeps two extra bits (even outputs times 4, odd ones descaled by
// 11 bits); pass 2 removes them (even outputs (v + 2) >> 2, odd ones by 15
// bits).
template <int kPass>
void Pass(const int* in, int* out, int step) {
  const int x0 = in[0], x1 = in[step], x2 = in[2 * step], x3 = in[3 * step];
  const int x4 = in[4 * step], x5 = in[5 * step], x6 = in[6 * step], x7 = in[7 * step];
  const int t0 = x0 + x7, t7 = x0 - x7, t1 = x1 + x6, t6 = x1 - x6;
  const int t2 = x2 + x5, t5 = x2 - x5, t3 = x3 + x4, t4 = x3 - x4;
  const int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  constexpr int kShift = kPass == 1 ? 11 : 15;
  auto descale = [](int v) { return (v + (1 << (kShift - 1))) >> kShift; };

  if (kPass == 1) {
    out[0] = (t10 + t11) * 4;
    out[4 * step] = (t10 - t11) * 4;
  } else {
    out[0] = (t10 + t11 + 2) >> 2;
    out[4 * step] = (t10 - t11 + 2) >> 2;
  }
  const int even = (t12 + t13) * kFix0_541196100;
  out[2 * step] = descale(even + t13 * kFix0_765366865);
  out[6 * step] = descale(even - t12 * kFix1_847759065);

  int z1 = t4 + t7, z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
  const int z5 = (z3 + z4) * kFix1_175875602;
  const int o4 = t4 * kFix0_298631336, o5 = t5 * kFix2_053119869;
  const int o6 = t6 * kFix3_072711026, o7 = t7 * kFix1_501321110;
  z1 *= -kFix0_899976223;
  z2 *= -kFix2_562915447;
  z3 = z3 * -kFix1_961570560 + z5;
  z4 = z4 * -kFix0_390180644 + z5;
  out[7 * step] = descale(o4 + z1 + z3);
  out[5 * step] = descale(o5 + z2 + z4);
  out[3 * step] = descale(o6 + z2 + z3);
  out[step] = descale(o7 + z1 + z4);
}

}  // namespace

void mrv_fdct_c(int16_t* block) {
  int rows[64];
  int cols[64];
  for (int i = 0; i < 64; ++i) rows[i] = block[i];
  for (int r = 0; r < 8; ++r) Pass<1>(rows + 8 * r, cols + 8 * r, 1);
  for (int c = 0; c < 8; ++c) Pass<2>(cols + c, rows + c, 8);
  // Pass 2 leaves eight times the orthonormal coefficients.
  for (int i = 0; i < 64; ++i) block[i] = int16_t((rows[i] + 4) >> 3);
}
