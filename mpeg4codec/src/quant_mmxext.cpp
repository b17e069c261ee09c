// The MMXEXT dequantisers: the MMX ones with the word minimum.
#include "quant_simd.h"
#include "simd_words.h"
#include "transform_kernels.h"

#define MRV_MMXEXT __attribute__((target("sse")))

using mrv_simd::MmxExtWords;

MRV_MMXEXT uint32_t mrv_dequant_intra_mmxext(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<MmxExtWords>(dst, src, q);
}

MRV_MMXEXT uint32_t mrv_dequant_inter_mmxext(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<MmxExtWords>(dst, src, q);
}
