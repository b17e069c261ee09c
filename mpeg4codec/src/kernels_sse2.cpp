// The SSE2 kernel set. Variants carry __attribute__((target("sse2"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"

// No SSE2 variants are written yet: every slot keeps what the lower sets chose.
void mrv_kernels_sse2(mrv_kernel_table*) {}
