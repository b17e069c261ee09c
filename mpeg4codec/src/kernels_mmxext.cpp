// The MMXEXT kernel set. Variants carry __attribute__((target("sse"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"
#include "transform_kernels.h"

// Slots without a MMXEXT variant keep what the lower sets chose.
void mrv_kernels_mmxext(mrv_kernel_table* table) {
  mrv_install_transform_kernels_mmxext(table);
}
