// The MMXEXT dequantisers: the MMX ones with the word minimum.
#include "quant_simd.h"
#include "simd_words.h"
#include "tiers.h"
#include "transform_kernels.h"

using mrv_simd::MmxExtWords;

uint32_t mrv_dequant_intra_mmxext(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<MmxExtWords>(dst, src, q);
}

uint32_t mrv_dequant_inter_mmxext(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<MmxExtWords>(dst, src, q);
}

// MMXEXT has no quantisers of its own: the MMX ones stay.
void mrv_install_quant_mmxext(mrv_kernel_table* table) {
  table->dequant_intra = mrv_dequant_intra_mmxext;
  table->dequant_inter = mrv_dequant_inter_mmxext;
}
