// The SSE2 inverse DCT: the fixed-point row-column transform with the
// tables, rounders and steps of the MMX variant, eight values per register.
// Its column pass takes the two sums of the odd part that involve x3 and x5
// pair first (x3 - x5 and x3 + x5 before the product is added), so it is
// bit-identical to the MMX variant unless one of those 16-bit sums
// saturates; no block of samples or of residuals in -255..255 makes them.
// The block must be 16-byte aligned.
#include <emmintrin.h>

#include "dct_columns.h"
#include "simd_words.h"
#include "tiers.h"
#include "transform_kernels.h"

namespace {

using mrv_dct_fixed::kRowMatrix;

// Per matrix, the multiply-add operands of the input pairs (x0,x2),
// (x4,x6), (x1,x3), (x5,x7): M[k0][i], M[k1][i] for the outputs i = 0..3.
struct IdctRows128 {
  alignas(16) int16_t w[4][4][8];
};

constexpr IdctRows128 MakeIdctRows128() {
  IdctRows128 t{};
  for (int m = 0; m < 4; ++m) {
    for (int operand = 0; operand < 4; ++operand) {
      const int k0 = 4 * (operand & 1) + (operand >> 1), k1 = k0 + 2;
      for (int i = 0; i < 4; ++i) {
        t.w[m][operand][2 * i] = kRowMatrix[m][k0][i];
        t.w[m][operand][2 * i + 1] = kRowMatrix[m][k1][i];
      }
    }
  }
  return t;
}

constexpr IdctRows128 kRows = MakeIdctRows128();

inline __m128i Row(const int16_t* row, const int16_t (*operands)[8],
                                                     int32_t rounder) {
  using W = mrv_simd::Sse2Words;
  // Pairs as 32-bit lanes: (x0,x2) (x1,x3) (x4,x6) (x5,x7).
  __m128i x = _mm_shufflelo_epi16(W::Load(row), _MM_SHUFFLE(3, 1, 2, 0));
  x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i a = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, _MM_SHUFFLE(0, 0, 0, 0)), W::Load(operands[0])),
                    _mm_madd_epi16(_mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2)), W::Load(operands[1]))),
      _mm_set1_epi32(rounder));
  const __m128i b =
      _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1)), W::Load(operands[2])),
                    _mm_madd_epi16(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3)), W::Load(operands[3])));
  const __m128i front = _mm_srai_epi32(_mm_add_epi32(a, b), 11);                       // y0 y1 y2 y3
  const __m128i back = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 11), _MM_SHUFFLE(0, 1, 2, 3));  // y4..y7
  return _mm_packs_epi32(front, back);
}

}  // namespace

void mrv_idct_sse2(int16_t* block) {
  using W = mrv_simd::Sse2Words;
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    x[r] = Row(block + 8 * r, kRows.w[mrv_dct_fixed::kRowMatrixOf[r]], mrv_dct_fixed::kRowRounder[r]);
  }
  mrv_dct_fixed::IdctColumns<W, mrv_dct_fixed::OddSums::kPairFirst>(x);
  for (int r = 0; r < 8; ++r) W::Store(block + 8 * r, x[r]);
}

void mrv_install_idct_sse2(mrv_kernel_table* table) { table->idct = mrv_idct_sse2; }
