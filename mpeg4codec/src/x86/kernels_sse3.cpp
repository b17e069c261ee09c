// The SSE3 kernel set. Its variants live in files of their own, each compiled
// for its instruction set alone, so this installer runs on any processor.
#include "mrv/kernels.h"
#include "tiers.h"

// Slots without a variant of this set keep what the lower sets chose.
void mrv_kernels_sse3(mrv_kernel_table* table) {
  mrv_install_interpolate_sse3(table);
  mrv_install_sad_sse3(table);
}
