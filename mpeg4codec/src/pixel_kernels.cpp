// The pixel-kernel installers of each instruction set.
#include "pixel_kernels.h"

// Each tier's installer calls the group installers compiled for its set; the MMXEXT and SSE3 tiers
// have no transfer or colour group, so those slots keep what the lower sets installed.
void mrv_install_pixel_kernels_mmx(mrv_kernel_table* table) {
  mrv_install_transfer_mmx(table);
  mrv_install_interpolate_mmx(table);
  mrv_install_sad_mmx(table);
  mrv_install_colorspace_mmx(table);
}

void mrv_install_pixel_kernels_mmxext(mrv_kernel_table* table) {
  mrv_install_interpolate_mmxext(table);
  mrv_install_sad_mmxext(table);
}

void mrv_install_pixel_kernels_sse2(mrv_kernel_table* table) {
  mrv_install_interpolate_sse2(table);
  mrv_install_sad_sse2(table);
  mrv_install_colorspace_sse2(table);
}

void mrv_install_pixel_kernels_sse3(mrv_kernel_table* table) {
  mrv_install_interpolate_sse3(table);
  mrv_install_sad_sse3(table);
}
