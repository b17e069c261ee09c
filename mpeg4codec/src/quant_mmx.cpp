// The MMX quantisers and dequantisers: four values per step.
#include "quant_simd.h"
#include "simd_words.h"
#include "transform_kernels.h"

// Lets the compiler use MMX instructions in the functions this marks, whatever the file's base
// target, so these functions may only run where the processor has MMX.
#define MRV_MMX __attribute__((target("mmx")))

using mrv_simd::MmxWords;

// Each wrapper instantiates the shared template with the MMX word type, so the arithmetic is
// written once and the variants differ only in how many values a step handles.
MRV_MMX uint32_t mrv_quant_intra_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantIntra<MmxWords>(dst, src, q);
}

MRV_MMX uint32_t mrv_quant_inter_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantInter<MmxWords>(dst, src, q);
}

MRV_MMX uint32_t mrv_dequant_intra_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<MmxWords>(dst, src, q);
}

MRV_MMX uint32_t mrv_dequant_inter_mmx(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<MmxWords>(dst, src, q);
}
