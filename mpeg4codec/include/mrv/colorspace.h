// Colour conversion between the codec's 4:2:0 planes and the caller's
// picture formats (mrv_pixel_format).
//
// The dispatchers keep no state and may run in several threads at once;
// they reach the converters only through the kernel table, which
// mrv_init_kernels fills (the portable converters are there from load on).
#pragma once

#include <cstdint>

#include "mrv/codec.h"
#include "mrv/kernels.h"

// Results of the dispatchers besides 0.
enum mrv_conversion_error {
  MRV_ERR_CONVERT_FORMAT = -1,  // no converter for the pixel format
  MRV_ERR_CONVERT_SIZE = -10,   // width or height not a multiple of 16
  MRV_ERR_CONVERT_ALIGN = -17,  // the source's first plane not 16-byte aligned
};

// Converts the planes of `source` (plane 0..2 Y, U, V; stride 0 Y, stride 1
// U and V) into `picture` by picture->pixel_format; vflip mirrors the
// packed side (for the planar formats: reads the source bottom-up).
// MRV_FMT_INTERNAL exchanges the plane pointers of the two records instead
// (strides stay). 0, or a conversion error with nothing written.
int mrv_image_output(mrv_picture* picture, mrv_picture* source, int width, int height, int vflip);
// Whether mrv_image_output would convert `source` into the packed 4:2:2
// `picture` (YUYV, YVYU or UYVY) row by row, so that it can be done in
// stripes with mrv_image_output_rows: 1, else 0.
int mrv_image_output_in_rows(const mrv_picture* picture, const mrv_picture* source, int width, int height);
// The rows `first` .. `first + count - 1` (both even) of what
// mrv_image_output gives without vflip, for a pair that
// mrv_image_output_in_rows accepts.
void mrv_image_output_rows(mrv_picture* picture, const mrv_picture* source, int width, int first, int count);
// Converts `picture` (by its pixel_format) into the planes of `image`.
// MRV_FMT_PLANAR and MRV_FMT_INTERNAL exchange the plane pointers of the two
// records instead of copying. 0, or a conversion error with nothing written.
int mrv_image_input(mrv_picture* image, mrv_picture* picture, int width, int height, int vflip);

// YUV-to-RGB tables, 13 fraction bits, indexed by a sample value: 1.164 (Y -
// 16), 2.018 (U - 128), 0.391 (U - 128), 0.813 (V - 128), 1.596 (V - 128).
// Filled once per process by mrv_colour_tables_init, which the portable
// kernel set calls; read-only afterwards.
extern int32_t mrv_rgb_y_table[256];
extern int32_t mrv_b_u_table[256];
extern int32_t mrv_g_u_table[256];
extern int32_t mrv_g_v_table[256];
extern int32_t mrv_r_v_table[256];
void mrv_colour_tables_init();

// The portable converters and planar copy (signatures in kernels.h): each
// sits in the kernel slot of its name without the mrv_ prefix.
#define MRV_CONVERTER_FORMATS(X) X(yuyv) X(uyvy) X(bgr) X(bgra) X(abgr) X(rgba) X(argb) X(rgb565) X(rgb555)
#define MRV_DECLARE_CONVERTERS(name)                  \
  mrv_output_convert_fn mrv_planar_to_##name;         \
  mrv_output_convert_fn mrv_planar_to_##name##i;      \
  mrv_input_convert_fn mrv_##name##_to_planar;        \
  mrv_input_convert_fn mrv_##name##i_to_planar;
MRV_CONVERTER_FORMATS(MRV_DECLARE_CONVERTERS)
#undef MRV_DECLARE_CONVERTERS
mrv_yv12_copy_fn mrv_yv12_copy;
