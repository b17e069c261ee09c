// The processor-specific pixel kernels (block transfers and residuals,
// half-sample interpolation, SAD and deviation, colour converters): one
// installer per instruction set, called by that set's tier installer.
//
// Each source file holds the variants of one instruction set and is compiled
// with that set enabled; the installers themselves contain no such
// instruction, so a tier installer may run on any processor.
#pragma once

#include <cstring>

#include "mrv/kernels.h"

void mrv_install_pixel_kernels_mmx(mrv_kernel_table* table);
void mrv_install_pixel_kernels_mmxext(mrv_kernel_table* table);
void mrv_install_pixel_kernels_sse2(mrv_kernel_table* table);
void mrv_install_pixel_kernels_sse3(mrv_kernel_table* table);

// The groups behind them, one per source file.
void mrv_install_transfer_mmx(mrv_kernel_table* table);
void mrv_install_interpolate_mmx(mrv_kernel_table* table);
void mrv_install_interpolate_mmxext(mrv_kernel_table* table);
void mrv_install_interpolate_sse2(mrv_kernel_table* table);
void mrv_install_interpolate_sse3(mrv_kernel_table* table);
void mrv_install_sad_mmx(mrv_kernel_table* table);
void mrv_install_sad_mmxext(mrv_kernel_table* table);
void mrv_install_sad_sse2(mrv_kernel_table* table);
void mrv_install_sad_sse3(mrv_kernel_table* table);
void mrv_install_colorspace_mmx(mrv_kernel_table* table);
void mrv_install_colorspace_sse2(mrv_kernel_table* table);

// Unaligned loads and stores of 4, 8 and 16 bytes, without an aliasing
// breach. Internal to each file, so that no copy compiled for one
// instruction set is shared with another file.
namespace {

template <typename V>
inline V Load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
inline void Store(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace
