// The processor-specific kernels of every family (transforms and
// quantisers, block transfers and residuals, half-sample interpolation, SAD
// and deviation, colour converters, the frame-averaging filter): each source
// file holds one family's variants of one instruction set, is compiled for
// that set alone, and has one installer that puts its variants into a
// table. A tier's installer
// (kernels_<tier>.cpp, compiled for the base processor) calls the
// installers of its set.
//
// The installers themselves only store pointers, so a tier installer may
// run on any processor.
#pragma once

#include <cstring>

#include "mrv/kernels.h"

void mrv_install_idct_mmx(mrv_kernel_table* table);
void mrv_install_fdct_mmx(mrv_kernel_table* table);
void mrv_install_quant_mmx(mrv_kernel_table* table);
void mrv_install_transfer_mmx(mrv_kernel_table* table);
void mrv_install_interpolate_mmx(mrv_kernel_table* table);
void mrv_install_sad_mmx(mrv_kernel_table* table);
void mrv_install_colorspace_mmx(mrv_kernel_table* table);

void mrv_install_idct_mmxext(mrv_kernel_table* table);
void mrv_install_fdct_mmxext(mrv_kernel_table* table);
void mrv_install_quant_mmxext(mrv_kernel_table* table);
void mrv_install_interpolate_mmxext(mrv_kernel_table* table);
void mrv_install_sad_mmxext(mrv_kernel_table* table);

void mrv_install_idct_sse2(mrv_kernel_table* table);
void mrv_install_fdct_sse2(mrv_kernel_table* table);
void mrv_install_quant_sse2(mrv_kernel_table* table);
void mrv_install_interpolate_sse2(mrv_kernel_table* table);
void mrv_install_sad_sse2(mrv_kernel_table* table);
void mrv_install_colorspace_sse2(mrv_kernel_table* table);
void mrv_install_frame_average_sse2(mrv_kernel_table* table);

void mrv_install_interpolate_sse3(mrv_kernel_table* table);
void mrv_install_sad_sse3(mrv_kernel_table* table);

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
