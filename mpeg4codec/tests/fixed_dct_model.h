// Test support: a plain scalar model of the fixed-point row-column
// transforms that the MMX, MMXEXT and SSE2 idct and fdct variants compute,
// one value at a time, with the row matrices worked out from their
// definition. The variants must equal it bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

namespace mrvtest {

class FixedDctModel {
 public:
  // The order in which the inverse column pass takes the two odd sums with
  // x3 and x5: as the MMX variants do, or pair first as the SSE2 one does.
  enum class OddSums { kProductFirst, kPairFirst };

  FixedDctModel() {
    const double pi = std::acos(-1.0);
    const double scale[4] = {1.0, std::sqrt(2.0) * std::cos(pi / 16), std::sqrt(2.0) * std::cos(2 * pi / 16),
                             std::sqrt(2.0) * std::cos(3 * pi / 16)};
    for (int m = 0; m < 4; ++m) {
      for (int k = 0; k < 8; ++k) {
        const double c = k == 0 ? 1 / std::sqrt(2.0) : 1.0;
        for (int i = 0; i < 8; ++i) {
          matrix_[m][k][i] = int(std::lround(16384 * scale[m] * std::sqrt(2.0) * c * std::cos((2 * i + 1) * k * pi / 16)));
        }
      }
    }
  }

  // M_r[k][i] of block row r: input (frequency) k, output (position) i.
  int Matrix(int row, int k, int i) const { return matrix_[kMatrixOf[row]][k][i]; }

  // In place; returns true when one of the sums whose order the two column
  // passes differ in saturates in either order (only then may the orders
  // give different results).
  bool Idct(int16_t* block, OddSums order) const {
    static const int kRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};
    for (int r = 0; r < 8; ++r) {
      int16_t* x = block + 8 * r;
      int out[8];
      for (int i = 0; i < 4; ++i) {
        int64_t a = kRounder[r], b = 0;
        for (int k = 0; k < 8; k += 2) a += int64_t(x[k]) * Matrix(r, k, i);
        for (int k = 1; k < 8; k += 2) b += int64_t(x[k]) * Matrix(r, k, i);
        // 32-bit lanes: sums wrap, shifts are arithmetic, results saturate.
        out[i] = Sat(Wrap32(a + b) >> 11);
        out[7 - i] = Sat(Wrap32(a - b) >> 11);
      }
      for (int i = 0; i < 8; ++i) x[i] = int16_t(out[i]);
    }
    bool reordered_sum_saturates = false;
    for (int c = 0; c < 8; ++c) {
      int x[8];
      for (int k = 0; k < 8; ++k) x[k] = block[8 * k + c];
      const int p3 = MulHi(x[3], kTg3m1), p5 = MulHi(x[5], kTg3m1);
      reordered_sum_saturates = reordered_sum_saturates || Saturates(p3 + x[3]) || Saturates(Adds(p3, x[3]) - x[5]) ||
                                Saturates(p5 + x[3]) || Saturates(Adds(p5, x[3]) + x[5]) ||
                                Saturates(x[3] - x[5]) || Saturates(p3 + Subs(x[3], x[5])) ||
                                Saturates(x[3] + x[5]) || Saturates(p5 + Adds(x[3], x[5]));
      int t1, t2;
      if (order == OddSums::kProductFirst) {
        t1 = Subs(Adds(p3, x[3]), x[5]);
        t2 = Adds(Adds(p5, x[3]), x[5]);
      } else {
        t1 = Adds(p3, Subs(x[3], x[5]));
        t2 = Adds(p5, Adds(x[3], x[5]));
      }
      const int t3 = Adds(MulHi(x[7], kTg1), x[1]);
      const int t4 = Subs(MulHi(x[1], kTg1), x[7]);
      const int b0 = Adds(t3, t2), b3 = Subs(t4, t1), u = Subs(t3, t2), v = Adds(t4, t1);
      const int h1 = MulHi(Adds(u, v), kCos4), h2 = MulHi(Subs(u, v), kCos4);
      const int b1 = Adds(h1, h1), b2 = Adds(h2, h2);
      const int tm26 = Subs(MulHi(x[2], kTg2), x[6]), tp26 = Adds(MulHi(x[6], kTg2), x[2]);
      const int tp04 = Adds(x[0], x[4]), tm04 = Subs(x[0], x[4]);
      const int a0 = Adds(tp04, tp26), a3 = Subs(tp04, tp26), a1 = Adds(tm04, tm26), a2 = Subs(tm04, tm26);
      const int y[8] = {Adds(a0, b0), Adds(a1, b1), Adds(a2, b2), Adds(a3, b3),
                        Subs(a3, b3), Subs(a2, b2), Subs(a1, b1), Subs(a0, b0)};
      for (int k = 0; k < 8; ++k) block[8 * k + c] = int16_t(y[k] >> 6);
    }
    return reordered_sum_saturates;
  }

  void Fdct(int16_t* block) const {
    for (int c = 0; c < 8; ++c) {
      int x[8];
      for (int k = 0; k < 8; ++k) x[k] = block[8 * k + c];
      const int t0 = Adds(x[0], x[7]), t7 = Subs(x[0], x[7]), t1 = Adds(x[1], x[6]), t6 = Subs(x[1], x[6]);
      const int t2 = Adds(x[2], x[5]), t5 = Subs(x[2], x[5]), t3 = Adds(x[3], x[4]), t4 = Subs(x[3], x[4]);
      const int t13 = Subs(t0, t3), t12 = Subs(t1, t2);
      const int t10 = Adds(Adds(t3, t3), t13), t11 = Adds(Adds(t2, t2), t12);
      const int s5 = Shl(t5, 4), s6 = Shl(t6, 4);
      const int s10 = Shl(t10, 3), s11 = Shl(t11, 3), s12 = Shl(t12, 3), s13 = Shl(t13, 3);
      const int s4 = Shl(t4, 3), s7 = Shl(t7, 3);
      const int y4 = Subs(s10, s11), y0 = Adds(Adds(s11, s11), y4);
      const int d = Subs(s6, s5), e = Adds(Adds(s5, s5), d);
      const int y2 = Adds(MulHi(s12, kTg2), s13) | 1, y6 = Subs(MulHi(s13, kTg2), s12) | 1;
      const int e1 = MulHi(e, kCos4) | 1, d1 = MulHi(d, kCos4);
      const int p = Subs(s4, d1), s = Adds(s4, d1), q = Subs(s7, e1), r = Adds(s7, e1);
      const int y[8] = {y0, Adds(MulHi(s, kTg1), r), y2, Subs(q, Adds(MulHi(p, kTg3m1), p)),
                        y4, Adds(p, Adds(MulHi(q, kTg3m1), q)), y6, Subs(MulHi(r, kTg1), s)};
      for (int k = 0; k < 8; ++k) block[8 * k + c] = int16_t(y[k]);
    }
    for (int r = 0; r < 8; ++r) {
      int16_t* x = block + 8 * r;
      int sums[4], differences[4];
      for (int k = 0; k < 4; ++k) {
        sums[k] = Adds(x[k], x[7 - k]);
        differences[k] = Subs(x[k], x[7 - k]);
      }
      int out[8];
      for (int u = 0; u < 8; ++u) {
        int64_t v = 0;
        for (int k = 0; k < 4; ++k) v += int64_t(u % 2 == 0 ? sums[k] : differences[k]) * Matrix(r, u, k);
        out[u] = Adds(Sat(Wrap32(v) >> 16), ForwardRounder(r, u)) >> 4;
      }
      for (int u = 0; u < 8; ++u) x[u] = int16_t(out[u]);
    }
  }

  static int ForwardRounder(int row, int output) {
    if ((row == 0 || row == 4) && (output == 0 || output == 4)) return 6;
    return row == 1 && output == 0 ? 10 : 8;
  }

 private:
  static constexpr int kTg1 = 13036, kTg2 = 27146, kTg3m1 = -21746, kCos4 = 23170;
  static constexpr int kMatrixOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

  static int Sat(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v)); }
  static bool Saturates(int v) { return v < -32768 || v > 32767; }
  static int Adds(int a, int b) { return Sat(int64_t(a) + b); }
  static int Subs(int a, int b) { return Sat(int64_t(a) - b); }
  static int MulHi(int a, int c) { return (a * c) >> 16; }
  // A left shift that keeps the low 16 bits, read as signed.
  static int Shl(int a, int bits) { return int16_t(uint16_t(uint32_t(a) << bits)); }
  static int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

  int matrix_[4][8][8];
};

}  // namespace mrvtest
