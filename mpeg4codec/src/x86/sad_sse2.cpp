// SSE2 SAD and deviation with PSADBW on 16 bytes. sad16 loads cur aligned
// (callers keep it 16-byte aligned) and ref unaligned, with the first
// stride for both blocks; dev16 loads unaligned.
#include <emmintrin.h>

#include "tiers.h"

namespace {

inline __m128i Aligned(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Unaligned(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The two 64-bit halves of a PSADBW sum added.
inline uint32_t Total(__m128i sum) {
  return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum))));
}

uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int stride, int) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
    sum = _mm_add_epi32(sum, _mm_sad_epu8(Aligned(cur), Unaligned(ref)));
  }
  return Total(sum);
}

uint32_t Dev16(const uint8_t* src, int stride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  const uint8_t* row = src;
  for (int y = 0; y < 16; ++y, row += stride) sum = _mm_add_epi32(sum, _mm_sad_epu8(Unaligned(row), zero));
  const __m128i means = _mm_set1_epi8(char(Total(sum) >> 8));
  __m128i deviation = zero;
  row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    deviation = _mm_add_epi32(deviation, _mm_sad_epu8(Unaligned(row), means));
  }
  return Total(deviation);
}

}  // namespace

void mrv_install_sad_sse2(mrv_kernel_table* table) {
  table->sad16 = Sad16;
  table->dev16 = Dev16;
}
