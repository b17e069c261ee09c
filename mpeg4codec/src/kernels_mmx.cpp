// The MMX kernel set. Variants carry __attribute__((target("mmx"))) rather
// than file-wide flags, so the installer itself runs on any processor.
#include "mrv/kernels.h"
#include "transform_kernels.h"

void mrv_emms_mmx() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("emms");
#endif
}

void mrv_kernels_mmx(mrv_kernel_table* table) {
  table->emms = mrv_emms_mmx;
  mrv_install_transform_kernels_mmx(table);
}
