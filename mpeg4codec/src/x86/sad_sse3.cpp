// SSE3 sad16: PSADBW on 16 bytes, cur loaded aligned (callers keep it
// 16-byte aligned), ref with LDDQU at any address; the first stride serves
// both blocks.
#include <pmmintrin.h>

#include "tiers.h"

namespace {

uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int stride, int) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y, cur += stride, ref += stride) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(cur));
    sum = _mm_add_epi32(sum, _mm_sad_epu8(c, _mm_lddqu_si128(reinterpret_cast<const __m128i*>(ref))));
  }
  return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum))));
}

}  // namespace

void mrv_install_sad_sse3(mrv_kernel_table* table) { table->sad16 = Sad16; }
