// The SSE2 kernel set. Variants carry __attribute__((target("sse2"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"
#include "transform_kernels.h"

// Slots without a SSE2 variant keep what the lower sets chose.
void mrv_kernels_sse2(mrv_kernel_table* table) {
  mrv_install_transform_kernels_sse2(table);
}
