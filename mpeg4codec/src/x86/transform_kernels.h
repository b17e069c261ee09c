// The MMX, MMXEXT and SSE2 variants of the transform and quantisation
// slots, by name (each file's installer puts them into a table, tiers.h).
//
// The fixed-point inverse transforms (the row-column scheme of dct_fixed.h)
// are bit-identical among themselves, except that the SSE2 one takes two
// sums of its column pass in another order (idct_sse2.cpp); they stay within
// one of the portable double-precision transform. The forward ones are
// bit-identical among themselves and within one of the portable integer
// transform for samples and residuals in -255..255. The quantisers and
// dequantisers give the portable kernels' results, except the intra DC of
// quant_intra: src[0] >> 3, rounded toward minus infinity.
#pragma once

#include "mrv/kernels.h"

mrv_idct_fn mrv_idct_mmx;
mrv_idct_fn mrv_idct_mmxext;
mrv_idct_fn mrv_idct_sse2;
mrv_fdct_fn mrv_fdct_mmx;
mrv_fdct_fn mrv_fdct_mmxext;
mrv_fdct_fn mrv_fdct_sse2;

mrv_quant_fn mrv_quant_intra_mmx;
mrv_quant_fn mrv_quant_inter_mmx;
mrv_quant_fn mrv_dequant_intra_mmx;
mrv_quant_fn mrv_dequant_inter_mmx;
mrv_quant_fn mrv_dequant_intra_mmxext;
mrv_quant_fn mrv_dequant_inter_mmxext;
mrv_quant_fn mrv_quant_intra_sse2;
mrv_quant_fn mrv_quant_inter_sse2;
mrv_quant_fn mrv_dequant_intra_sse2;
mrv_quant_fn mrv_dequant_inter_sse2;

