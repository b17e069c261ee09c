// The constants of the fixed-point row-column transforms (the MMX, MMXEXT
// and SSE2 idct and fdct variants). Each variant lays these out for its own
// multiply-add instructions; this header holds them in plain order.
#pragma once

#include <cstdint>

namespace mrv_dct_fixed {

// The row matrices M[k][i], input (frequency) k, output (position) i, for
// positions 0..3: round(2^14 s_r sqrt(2) c(k) cos((2i + 1) k pi / 16)),
// c(0) = 1/sqrt(2), else 1, with the row scale s_r 1 (rows 0, 4),
// sqrt(2) cos(pi/16) (rows 1, 7), sqrt(2) cos(2 pi/16) (rows 2, 6) and
// sqrt(2) cos(3 pi/16) (rows 3, 5). Position 7 - i takes the same entries
// with the sign of the odd inputs turned.
constexpr int16_t kRowMatrix[4][8][4] = {
    {{16384, 16384, 16384, 16384},
     {22725, 19266, 12873, 4520},
     {21407, 8867, -8867, -21407},
     {19266, -4520, -22725, -12873},
     {16384, -16384, -16384, 16384},
     {12873, -22725, 4520, 19266},
     {8867, -21407, 21407, -8867},
     {4520, -12873, 19266, -22725}},
    {{22725, 22725, 22725, 22725},
     {31521, 26722, 17855, 6270},
     {29692, 12299, -12299, -29692},
     {26722, -6270, -31521, -17855},
     {22725, -22725, -22725, 22725},
     {17855, -31521, 6270, 26722},
     {12299, -29692, 29692, -12299},
     {6270, -17855, 26722, -31521}},
    {{21407, 21407, 21407, 21407},
     {29692, 25172, 16819, 5906},
     {27969, 11585, -11585, -27969},
     {25172, -5906, -29692, -16819},
     {21407, -21407, -21407, 21407},
     {16819, -29692, 5906, 25172},
     {11585, -27969, 27969, -11585},
     {5906, -16819, 25172, -29692}},
    {{19266, 19266, 19266, 19266},
     {26722, 22654, 15137, 5315},
     {25172, 10426, -10426, -25172},
     {22654, -5315, -26722, -15137},
     {19266, -19266, -19266, 19266},
     {15137, -26722, 5315, 22654},
     {10426, -25172, 25172, -10426},
     {5315, -15137, 22654, -26722}},
};

// The matrix of each row of the block.
constexpr int kRowMatrixOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Inverse transform: the rounder added to the even sums of each row. Row
// 0's also rounds the column pass: 65536 >> 11 = 32, half its divisor 64.
constexpr int32_t kRowRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

// Forward transform: the rounder of each output of each row, added before
// the final shift by 4.
constexpr int16_t ForwardRounder(int row, int output) {
  if ((row == 0 || row == 4) && (output == 0 || output == 4)) return 6;
  if (row == 1 && output == 0) return 10;
  return 8;
}

// The forward rounders of every row, eight words a row.
struct ForwardRounders {
  alignas(16) int16_t w[8][8];
};

constexpr ForwardRounders MakeForwardRounders() {
  ForwardRounders t{};
  for (int row = 0; row < 8; ++row) {
    for (int output = 0; output < 8; ++output) t.w[row][output] = ForwardRounder(row, output);
  }
  return t;
}

// Column constants: tan(pi/16) 2^16, tan(2 pi/16) 2^16,
// (tan(3 pi/16) - 1) 2^16, cos(pi/4) 2^15.
constexpr int16_t kTg1 = 13036;
constexpr int16_t kTg2 = 27146;
constexpr int16_t kTg3m1 = -21746;
constexpr int16_t kCos4 = 23170;

}  // namespace mrv_dct_fixed
