// The MMXEXT inverse DCT: the MMX arithmetic with word shuffles in place of
// unpacking; bit-identical to the MMX variant.
#include "dct_fixed64.h"
#include "tiers.h"
#include "transform_kernels.h"

void mrv_idct_mmxext(int16_t* block) {
  mrv_dct_fixed::Idct64<mrv_dct_fixed::MmxExtShuffles>(block);
}

void mrv_install_idct_mmxext(mrv_kernel_table* table) { table->idct = mrv_idct_mmxext; }
