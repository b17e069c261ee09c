// Installing the transform and quantisation variants, set by set. This
// file is compiled for the base processor: it only stores pointers.
#include "transform_kernels.h"

void mrv_install_transform_kernels_mmx(mrv_kernel_table* table) {
  table->idct = mrv_idct_mmx;
  table->fdct = mrv_fdct_mmx;
  table->quant_intra = mrv_quant_intra_mmx;
  table->quant_inter = mrv_quant_inter_mmx;
  table->dequant_intra = mrv_dequant_intra_mmx;
  table->dequant_inter = mrv_dequant_inter_mmx;
}

// MMXEXT has no quantisers of its own: the MMX ones stay.
void mrv_install_transform_kernels_mmxext(mrv_kernel_table* table) {
  table->idct = mrv_idct_mmxext;
  table->fdct = mrv_fdct_mmxext;
  table->dequant_intra = mrv_dequant_intra_mmxext;
  table->dequant_inter = mrv_dequant_inter_mmxext;
}

void mrv_install_transform_kernels_sse2(mrv_kernel_table* table) {
  table->idct = mrv_idct_sse2;
  table->fdct = mrv_fdct_sse2;
  table->quant_intra = mrv_quant_intra_sse2;
  table->quant_inter = mrv_quant_inter_sse2;
  table->dequant_intra = mrv_dequant_intra_sse2;
  table->dequant_inter = mrv_dequant_inter_sse2;
}
