// The row passes of the fixed-point transforms in 64-bit registers, for
// the MMX and MMXEXT variants. The two sets share the multiply-add
// arithmetic and differ in how a row's words are rearranged: MMX unpacks
// and shifts (MmxShuffles), MMXEXT shuffles words (MmxExtShuffles).
#pragma once

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "dct_fixed.h"
#include "simd_words.h"

namespace mrv_dct_fixed {

// Multiply-add operands of the inverse row pass, per matrix: operand
// 4 odd + 2 pair + half takes the input pair (k0, k1) = (0,2), (4,6) (even)
// or (1,3), (5,7) (odd) to the outputs (i, i+1) = (0,1), (2,3): the words
// M[k0][i], M[k1][i], M[k0][i+1], M[k1][i+1].
struct IdctRows64 {
  alignas(8) int16_t w[4][8][4];
};

constexpr IdctRows64 MakeIdctRows64() {
  IdctRows64 t{};
  for (int m = 0; m < 4; ++m) {
    for (int operand = 0; operand < 8; ++operand) {
      const int odd = operand >> 2, pair = (operand >> 1) & 1, outputs = 2 * (operand & 1);
      const int k0 = 4 * pair + odd, k1 = k0 + 2;
      t.w[m][operand][0] = kRowMatrix[m][k0][outputs];
      t.w[m][operand][1] = kRowMatrix[m][k1][outputs];
      t.w[m][operand][2] = kRowMatrix[m][k0][outputs + 1];
      t.w[m][operand][3] = kRowMatrix[m][k1][outputs + 1];
    }
  }
  return t;
}

// Multiply-add operands of the forward row pass, per matrix: for the
// frequency pairs (0,1), (2,3), (4,5), (6,7) and the sums or differences
// (k0,k1) = (0,1), (2,3), the words M[u][k0], M[u][k1], M[u+1][k0], M[u+1][k1].
struct FdctRows64 {
  alignas(8) int16_t w[4][8][4];
};

constexpr FdctRows64 MakeFdctRows64() {
  FdctRows64 t{};
  for (int m = 0; m < 4; ++m) {
    for (int operand = 0; operand < 8; ++operand) {
      const int u = 2 * (operand >> 1), k = 2 * (operand & 1);
      t.w[m][operand][0] = kRowMatrix[m][u][k];
      t.w[m][operand][1] = kRowMatrix[m][u][k + 1];
      t.w[m][operand][2] = kRowMatrix[m][u + 1][k];
      t.w[m][operand][3] = kRowMatrix[m][u + 1][k + 1];
    }
  }
  return t;
}

struct MmxShuffles {
  // From lo = x0..x3 and hi = x4..x7: (x0,x2,x0,x2), (x4,x6,x4,x6),
  // (x1,x3,x1,x3), (x5,x7,x5,x7).
  static void Pairs(__m64 lo, __m64 hi, __m64 out[4]) {
    const __m64 t = _mm_unpacklo_pi16(lo, hi);    // x0 x4 x1 x5
    const __m64 u = _mm_unpackhi_pi16(lo, hi);    // x2 x6 x3 x7
    const __m64 even = _mm_unpacklo_pi16(t, u);   // x0 x2 x4 x6
    const __m64 odd = _mm_unpackhi_pi16(t, u);    // x1 x3 x5 x7
    out[0] = _mm_unpacklo_pi32(even, even);
    out[1] = _mm_unpackhi_pi32(even, even);
    out[2] = _mm_unpacklo_pi32(odd, odd);
    out[3] = _mm_unpackhi_pi32(odd, odd);
  }
  // Swaps the two words of each 32-bit half.
  static __m64 SwapWords(__m64 v) { return _mm_or_si64(_mm_srli_pi32(v, 16), _mm_slli_pi32(v, 16)); }
  // The four words in reverse order.
  static __m64 Reverse(__m64 v) {
    const __m64 swapped = SwapWords(v);
    return _mm_or_si64(_mm_srli_si64(swapped, 32), _mm_slli_si64(swapped, 32));
  }
};

struct MmxExtShuffles {
  static void Pairs(__m64 lo, __m64 hi, __m64 out[4]) {
    out[0] = _mm_shuffle_pi16(lo, _MM_SHUFFLE(2, 0, 2, 0));
    out[1] = _mm_shuffle_pi16(hi, _MM_SHUFFLE(2, 0, 2, 0));
    out[2] = _mm_shuffle_pi16(lo, _MM_SHUFFLE(3, 1, 3, 1));
    out[3] = _mm_shuffle_pi16(hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static __m64 SwapWords(__m64 v) { return _mm_shuffle_pi16(v, _MM_SHUFFLE(2, 3, 0, 1)); }
  static __m64 Reverse(__m64 v) { return _mm_shuffle_pi16(v, _MM_SHUFFLE(0, 1, 2, 3)); }
};

// Inverse row pass of one row in place: outputs i and 7 - i are
// (a_i +- b_i) >> 11, saturated, with the row's rounder in a_i.
template <class Shuffles>
inline void IdctRow64(int16_t* row, const int16_t (*operands)[4], int32_t rounder) {
  using W = mrv_simd::MmxWords;
  __m64 x[4];
  Shuffles::Pairs(W::Load(row), W::Load(row + 4), x);
  auto operand = [operands](int n) { return W::Load(operands[n]); };
  const __m64 round = _mm_set1_pi32(rounder);
  const __m64 a01 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x[0], operand(0)), _mm_madd_pi16(x[1], operand(2))), round);
  const __m64 a23 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x[0], operand(1)), _mm_madd_pi16(x[1], operand(3))), round);
  const __m64 b01 = _mm_add_pi32(_mm_madd_pi16(x[2], operand(4)), _mm_madd_pi16(x[3], operand(6)));
  const __m64 b23 = _mm_add_pi32(_mm_madd_pi16(x[2], operand(5)), _mm_madd_pi16(x[3], operand(7)));
  const __m64 front = _mm_packs_pi32(_mm_srai_pi32(_mm_add_pi32(a01, b01), 11),
                                     _mm_srai_pi32(_mm_add_pi32(a23, b23), 11));  // y0 y1 y2 y3
  const __m64 back = _mm_packs_pi32(_mm_srai_pi32(_mm_sub_pi32(a23, b23), 11),
                                    _mm_srai_pi32(_mm_sub_pi32(a01, b01), 11));  // y5 y4 y7 y6
  W::Store(row, front);
  W::Store(row + 4, Shuffles::SwapWords(back));
}

// Forward row pass of one row in place: output u = (v_u + rounder) >> 4,
// v_u = (sum of the row's sums (even u) or differences (odd u) times
// M[u][k]) >> 16.
template <class Shuffles>
inline void FdctRow64(int16_t* row, const int16_t (*operands)[4], const int16_t* rounders) {
  using W = mrv_simd::MmxWords;
  const __m64 lo = W::Load(row), reversed = Shuffles::Reverse(W::Load(row + 4));
  const __m64 sums = _mm_adds_pi16(lo, reversed), differences = _mm_subs_pi16(lo, reversed);
  const __m64 first = _mm_unpacklo_pi32(sums, differences);   // s0 s1 d0 d1
  const __m64 second = _mm_unpackhi_pi32(sums, differences);  // s2 s3 d2 d3
  __m64 v[4];
  for (int pair = 0; pair < 4; ++pair) {
    const __m64 sum = _mm_add_pi32(_mm_madd_pi16(first, W::Load(operands[2 * pair])),
                                   _mm_madd_pi16(second, W::Load(operands[2 * pair + 1])));
    v[pair] = _mm_srai_pi32(sum, 16);
  }
  for (int half = 0; half < 2; ++half) {
    const __m64 words = _mm_packs_pi32(v[2 * half], v[2 * half + 1]);
    W::Store(row + 4 * half, _mm_srai_pi16(_mm_adds_pi16(words, W::Load(rounders + 4 * half)), 4));
  }
}

}  // namespace mrv_dct_fixed
