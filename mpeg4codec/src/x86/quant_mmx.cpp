// The MMX quantisers and dequantisers: four values per step.
#include "quant_simd.h"
#include "simd_words.h"
#include "tiers.h"
#include "transform_kernels.h"

using mrv_simd::MmxWords;

// Works four words at a time with unaligned 8-byte moves and ends with EMMS. It returns 0, and
// dst[0] is overwritten with src[0] >> 3 after the loop.
uint32_t mrv_quant_intra_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantIntra<MmxWords>(dst, src, q);
}

// Returns the sum of the level magnitudes after the q >> 1 dead zone, so levels 2, -1 and 3 give
// 6.
uint32_t mrv_quant_inter_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantInter<MmxWords>(dst, src, q);
}

uint32_t mrv_dequant_intra_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<MmxWords>(dst, src, q);
}

uint32_t mrv_dequant_inter_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<MmxWords>(dst, src, q);
}

// All four slots are set here; the MMXEXT installer overrides only the two dequantisers.
void mrv_install_quant_mmx(mrv_kernel_table* table) {
  table->quant_intra = mrv_quant_intra_mmx;
  table->quant_inter = mrv_quant_inter_mmx;
  table->dequant_intra = mrv_dequant_intra_mmx;
  table->dequant_inter = mrv_dequant_inter_mmx;
}
