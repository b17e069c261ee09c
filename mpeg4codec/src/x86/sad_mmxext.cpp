// MMXEXT SAD and deviation with the packed SAD instruction (PSADBW) on 8
// bytes. The SADs use the first stride for both blocks. Every kernel ends
// with EMMS.
#include <xmmintrin.h>

#include "tiers.h"

namespace {

inline __m64 At(const uint8_t* p) { return Load<__m64>(p); }

inline uint32_t Done(__m64 sum) {
  const uint32_t value = uint32_t(_mm_cvtsi64_si32(sum));
  _mm_empty();
  return value;
}

uint32_t Sad8(const uint8_t* cur, const uint8_t* ref, int stride, int) {
  __m64 sum = _mm_setzero_si64();
  for (int y = 0; y < 8; ++y, cur += stride, ref += stride) sum = _mm_add_pi32(sum, _mm_sad_pu8(At(cur), At(ref)));
  return Done(sum);
}

// Two accumulators, one for each half of the rows.
uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int stride, int) {
  __m64 left = _mm_setzero_si64(), right = _mm_setzero_si64();
  for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
    left = _mm_add_pi32(left, _mm_sad_pu8(At(cur), At(ref)));
    right = _mm_add_pi32(right, _mm_sad_pu8(At(cur + 8), At(ref + 8)));
  }
  return Done(_mm_add_pi32(left, right));
}

// The sum by a SAD against zero, the deviation by one against the mean byte.
uint32_t Dev16(const uint8_t* src, int stride) {
  const __m64 zero = _mm_setzero_si64();
  __m64 sum = zero;
  const uint8_t* row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    sum = _mm_add_pi32(sum, _mm_add_pi32(_mm_sad_pu8(At(row), zero), _mm_sad_pu8(At(row + 8), zero)));
  }
  const __m64 means = _mm_set1_pi8(char(uint32_t(_mm_cvtsi64_si32(sum)) >> 8));
  __m64 deviation = zero;
  row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    deviation = _mm_add_pi32(deviation, _mm_add_pi32(_mm_sad_pu8(At(row), means), _mm_sad_pu8(At(row + 8), means)));
  }
  return Done(deviation);
}

}  // namespace

void mrv_install_sad_mmxext(mrv_kernel_table* table) {
  table->sad8 = Sad8;
  table->sad16 = Sad16;
  table->dev16 = Dev16;
}
