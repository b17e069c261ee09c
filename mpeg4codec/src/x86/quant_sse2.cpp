// The SSE2 quantisers and dequantisers: eight values per step, blocks
// 16-byte aligned.
#include "quant_simd.h"
#include "simd_words.h"
#include "tiers.h"
#include "transform_kernels.h"

using mrv_simd::Sse2Words;

// Works eight words at a time with aligned loads and stores, so src and dst must be 16-byte
// aligned; Done is empty, so no EMMS is issued.
uint32_t mrv_quant_intra_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantIntra<Sse2Words>(dst, src, q);
}

// The levels are summed in the vector's 32-bit lanes and reduced once, giving the total of the
// level magnitudes.
uint32_t mrv_quant_inter_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::QuantInter<Sse2Words>(dst, src, q);
}

uint32_t mrv_dequant_intra_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantIntra<Sse2Words>(dst, src, q);
}

uint32_t mrv_dequant_inter_sse2(int16_t* dst, const int16_t* src, uint32_t q) {
  return mrv_simd::DequantInter<Sse2Words>(dst, src, q);
}

// All four slots are stored, replacing whichever MMX or MMXEXT quantisers and dequantisers an
// earlier tier installed.
void mrv_install_quant_sse2(mrv_kernel_table* table) {
  table->quant_intra = mrv_quant_intra_sse2;
  table->quant_inter = mrv_quant_inter_sse2;
  table->dequant_intra = mrv_dequant_intra_sse2;
  table->dequant_inter = mrv_dequant_inter_sse2;
}
