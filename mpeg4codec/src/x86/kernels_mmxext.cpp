// The MMXEXT kernel set. Its variants live in files of their own, each
// compiled for its instruction set alone, so this installer runs on any
// processor.
#include "mrv/kernels.h"
#include "tiers.h"

// Slots without a variant of this set keep what the lower sets chose (the
// MMX quantisers, transfers and colour converters among them).
void mrv_kernels_mmxext(mrv_kernel_table* table) {
  mrv_install_idct_mmxext(table);
  mrv_install_fdct_mmxext(table);
  mrv_install_quant_mmxext(table);
  mrv_install_interpolate_mmxext(table);
  mrv_install_sad_mmxext(table);
}
