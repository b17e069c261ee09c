// The SSE3 kernel set. Variants carry __attribute__((target("sse3"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"

// No SSE3 variants are written yet: every slot keeps what the lower sets chose.
void mrv_kernels_sse3(mrv_kernel_table*) {}
