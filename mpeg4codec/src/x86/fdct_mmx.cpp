// The MMX forward DCT: the forward fixed-point transform in MMX
// instructions only (the MMXEXT arithmetic with unpacking in place of word
// shuffles), bit-identical to the MMXEXT variant.
#include "dct_fixed64.h"
#include "tiers.h"
#include "transform_kernels.h"

void mrv_fdct_mmx(int16_t* block) {
  mrv_dct_fixed::Fdct64<mrv_dct_fixed::MmxShuffles>(block);
}

void mrv_install_fdct_mmx(mrv_kernel_table* table) { table->fdct = mrv_fdct_mmx; }
