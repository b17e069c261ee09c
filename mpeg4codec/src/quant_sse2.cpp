// The SSE2 quantisers and dequantisers: eight values per step, blocks
// 16-byte aligned.
#include "quant_simd.h"
#include "simd_words.h"
#include "transform_kernels.h"

// Lets the compiler emit SSE2 instructions in the marked functions only, so they may run only on
// processors with SSE2.
#define MRV_SSE2 __attribute__((target("sse2")))

using mrv_simd::Sse2Words;

// The same templates as the MMX wrappers, instantiated with the SSE2 word type. dst, src, q and
// the returned count pass straight through to the template.
MRV_SSE2 uint32_t mrv_quant_intra_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantIntra<Sse2Words>(dst, src, q);
}

MRV_SSE2 uint32_t mrv_quant_inter_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantInter<Sse2Words>(dst, src, q);
}

MRV_SSE2 uint32_t mrv_dequant_intra_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<Sse2Words>(dst, src, q);
}

MRV_SSE2 uint32_t mrv_dequant_inter_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<Sse2Words>(dst, src, q);
}
