// The MMX kernel set. Its variants live in files of their own, each compiled
// for its instruction set alone, so this installer runs on any processor.
#include "mrv/kernels.h"
#include "pixel_kernels.h"
#include "transform_kernels.h"

void mrv_emms_mmx() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("emms");
#endif
}

void mrv_kernels_mmx(mrv_kernel_table* table) {
  table->emms = mrv_emms_mmx;
  mrv_install_pixel_kernels_mmx(table);
  mrv_install_transform_kernels_mmx(table);
}
