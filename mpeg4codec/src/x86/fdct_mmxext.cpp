// The MMXEXT forward DCT: the forward counterpart of the fixed-point
// inverse transform, on the same row matrices and column constants, four
// values per register.
#include "dct_fixed64.h"
#include "tiers.h"
#include "transform_kernels.h"

void mrv_fdct_mmxext(int16_t* block) {
  mrv_dct_fixed::Fdct64<mrv_dct_fixed::MmxExtShuffles>(block);
}

void mrv_install_fdct_mmxext(mrv_kernel_table* table) { table->fdct = mrv_fdct_mmxext; }
