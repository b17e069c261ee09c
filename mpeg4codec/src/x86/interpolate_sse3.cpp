// SSE3 16x16 half-sample interpolation (halves rounded upward), for the
// decoder's and the encoder's slots: byte averages of 16 bytes a row and the
// corrected double average, with unaligned source loads (LDDQU); dst must be
// 16-byte aligned.
#include <pmmintrin.h>

#include "interpolate_avg128.h"
#include "tiers.h"

namespace {

inline __m128i At(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Put(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void mrv_install_interpolate_sse3(mrv_kernel_table* table) {
  table->interpolate16x16_h = table->enc_interpolate16x16_h = AverageHorizontal16<At, At, Put>;
  table->interpolate16x16_v = table->enc_interpolate16x16_v = AverageVertical16<At, Put>;
  table->interpolate16x16_hv = table->enc_interpolate16x16_hv = AverageBoth16<At, At, Put>;
}
