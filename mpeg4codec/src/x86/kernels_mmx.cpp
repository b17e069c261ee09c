// The MMX kernel set. Its variants live in files of their own, each compiled
// for its instruction set alone, so this installer runs on any processor.
#include "mrv/kernels.h"
#include "tiers.h"

void mrv_emms_mmx() { __asm__ volatile("emms"); }

void mrv_kernels_mmx(mrv_kernel_table* table) {
  table->emms = mrv_emms_mmx;
  mrv_install_idct_mmx(table);
  mrv_install_fdct_mmx(table);
  mrv_install_quant_mmx(table);
  mrv_install_transfer_mmx(table);
  mrv_install_interpolate_mmx(table);
  mrv_install_sad_mmx(table);
  mrv_install_colorspace_mmx(table);
}
