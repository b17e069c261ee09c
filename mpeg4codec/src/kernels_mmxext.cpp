// The MMXEXT kernel set. Variants carry __attribute__((target("sse"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"

// No MMXEXT variants are written yet: every slot keeps what the lower sets chose.
void mrv_kernels_mmxext(mrv_kernel_table*) {}
