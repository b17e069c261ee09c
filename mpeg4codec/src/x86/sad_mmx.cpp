// MMX SAD and deviation: absolute differences as two saturating byte
// subtractions ORed together, widened and accumulated in four 16-bit lanes
// (never above 32640 a lane), summed at the end by a multiply-add with words
// of 1. The SADs use the first stride for both blocks. Every kernel ends
// with EMMS.
#include <mmintrin.h>

#include "tiers.h"

namespace {

inline __m64 At(const uint8_t* p) { return Load<__m64>(p); }

inline __m64 AbsoluteDifference(__m64 a, __m64 b) { return _mm_or_si64(_mm_subs_pu8(a, b), _mm_subs_pu8(b, a)); }

// Adds the eight bytes of v to the four word lanes of acc.
inline __m64 Accumulate(__m64 acc, __m64 v) {
  const __m64 zero = _mm_setzero_si64();
  return _mm_add_pi16(acc, _mm_add_pi16(_mm_unpacklo_pi8(v, zero), _mm_unpackhi_pi8(v, zero)));
}

inline uint32_t Total(__m64 acc) {
  const __m64 pairs = _mm_madd_pi16(acc, _mm_set1_pi16(1));
  const uint32_t total = uint32_t(_mm_cvtsi64_si32(pairs)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(pairs, 32)));
  _mm_empty();
  return total;
}

template <int kSize>
uint32_t Sad(const uint8_t* cur, const uint8_t* ref, int stride, int) {
  __m64 acc = _mm_setzero_si64();
  for (int y = 0; y < kSize; ++y, cur += stride, ref += stride) {
    for (int x = 0; x < kSize; x += 8) acc = Accumulate(acc, AbsoluteDifference(At(cur + x), At(ref + x)));
  }
  return Total(acc);
}

uint32_t Dev16(const uint8_t* src, int stride) {
  __m64 acc = _mm_setzero_si64();
  const uint8_t* row = src;
  for (int y = 0; y < 16; ++y, row += stride) acc = Accumulate(Accumulate(acc, At(row)), At(row + 8));
  const uint32_t mean = Total(acc) >> 8;
  // Spread in a general register (no MMXEXT word shuffle).
  const __m64 means = _mm_cvtsi64_m64(int64_t(mean * 0x0101010101010101ull));
  acc = _mm_setzero_si64();
  row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    acc = Accumulate(acc, AbsoluteDifference(At(row), means));
    acc = Accumulate(acc, AbsoluteDifference(At(row + 8), means));
  }
  return Total(acc);
}

}  // namespace

void mrv_install_sad_mmx(mrv_kernel_table* table) {
  table->sad8 = Sad<8>;
  table->sad16 = Sad<16>;
  table->dev16 = Dev16;
}
