// The SSE2 kernel set. Its variants live in files of their own, each compiled
// for its instruction set alone, so this installer runs on any processor.
#include "mrv/kernels.h"
#include "tiers.h"

// Slots without a variant of this set keep what the lower sets chose.
void mrv_kernels_sse2(mrv_kernel_table* table) {
  mrv_install_idct_sse2(table);
  mrv_install_fdct_sse2(table);
  mrv_install_quant_sse2(table);
  mrv_install_interpolate_sse2(table);
  mrv_install_sad_sse2(table);
  mrv_install_colorspace_sse2(table);
  mrv_install_frame_average_sse2(table);
}
