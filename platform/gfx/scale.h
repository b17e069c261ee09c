// Colour conversion and scaling behind StretchRect and Present.
//
// Bilinear scaling here keeps flat colours exact: vertical passes go through
// libyuv's row interpolation (exact for equal rows), the horizontal pass is
// our own 6-bit-weight filter. Pixel centres are aligned (the first and last
// destination pixels sample half a step inside the source).
#pragma once

#include <cstdint>

namespace gfx {
namespace detail {

// Scales a packed 32-bit picture `sw` x `sh` into `dw` x `dh`; bilinear or
// nearest pixel. Source and destination must not overlap.
void ScaleArgb(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
               bool bilinear);

// Converts a YUY2 picture (BT.601, video range; `sw` even) to 32-bit B G R A
// and scales it to `dw` x `dh` in one go, converting only the rows it needs.
void Yuy2ToArgbScaled(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
                      bool bilinear);

// For tests: scales one row of `sw` (>= 2) pixels to `dw` with horizontal
// kernel `kernel` (0 portable, 1 SSSE3, 2 AVX2). False when the processor
// lacks that kernel's instructions.
bool FilterRowWithKernel(int kernel, const uint8_t* src, int sw, uint8_t* dst, int dw);

}  // namespace detail
}  // namespace gfx
