// The SSE2 forward DCT: the arithmetic of the MMXEXT variant, eight values
// per register; bit-identical to it. The block must be 16-byte aligned.
#include <emmintrin.h>

#include "dct_columns.h"
#include "simd_words.h"
#include "tiers.h"
#include "transform_kernels.h"

namespace {

using mrv_dct_fixed::kRowMatrix;

// Per matrix, the multiply-add operands of the frequencies u = 4g..4g+3
// and the sums or differences (k, k+1) = (0,1), (2,3): operand 2g + k/2
// holds M[u][k], M[u][k+1] for the four frequencies.
struct FdctRows128 {
  alignas(16) int16_t w[4][4][8];
};

constexpr FdctRows128 MakeFdctRows128() {
  FdctRows128 t{};
  for (int m = 0; m < 4; ++m) {
    for (int operand = 0; operand < 4; ++operand) {
      const int first_u = 4 * (operand >> 1), k = 2 * (operand & 1);
      for (int j = 0; j < 4; ++j) {
        t.w[m][operand][2 * j] = kRowMatrix[m][first_u + j][k];
        t.w[m][operand][2 * j + 1] = kRowMatrix[m][first_u + j][k + 1];
      }
    }
  }
  return t;
}

constexpr FdctRows128 kRows = MakeFdctRows128();
constexpr mrv_dct_fixed::ForwardRounders kRounders = mrv_dct_fixed::MakeForwardRounders();

inline void Row(int16_t* row, const int16_t (*operands)[8],
                                                  const int16_t* rounders) {
  using W = mrv_simd::Sse2Words;
  const __m128i x = W::Load(row);
  __m128i reversed = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
  reversed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(reversed, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  // 32-bit lanes (s0,s1) (d0,d1) (s2,s3) (d2,d3).
  const __m128i pairs = _mm_unpacklo_epi32(_mm_adds_epi16(x, reversed), _mm_subs_epi16(x, reversed));
  const __m128i first = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 1, 0));
  const __m128i second = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 2, 3, 2));
  __m128i v[2];
  for (int g = 0; g < 2; ++g) {
    v[g] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(first, W::Load(operands[2 * g])),
                                        _mm_madd_epi16(second, W::Load(operands[2 * g + 1]))),
                          16);
  }
  W::Store(row, _mm_srai_epi16(_mm_adds_epi16(_mm_packs_epi32(v[0], v[1]), W::Load(rounders)), 4));
}

}  // namespace

void mrv_fdct_sse2(int16_t* block) {
  using W = mrv_simd::Sse2Words;
  __m128i x[8];
  for (int k = 0; k < 8; ++k) x[k] = W::Load(block + 8 * k);
  mrv_dct_fixed::FdctColumns<W>(x);
  for (int k = 0; k < 8; ++k) W::Store(block + 8 * k, x[k]);
  for (int r = 0; r < 8; ++r) Row(block + 8 * r, kRows.w[mrv_dct_fixed::kRowMatrixOf[r]], kRounders.w[r]);
}

void mrv_install_fdct_sse2(mrv_kernel_table* table) { table->fdct = mrv_fdct_sse2; }
