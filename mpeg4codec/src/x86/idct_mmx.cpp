// The MMX inverse DCT: the fixed-point row-column transform, four values
// per register, words rearranged by unpacking.
#include "dct_fixed64.h"
#include "tiers.h"
#include "transform_kernels.h"

void mrv_idct_mmx(int16_t* block) {
  mrv_dct_fixed::Idct64<mrv_dct_fixed::MmxShuffles>(block);
}

void mrv_install_idct_mmx(mrv_kernel_table* table) { table->idct = mrv_idct_mmx; }
