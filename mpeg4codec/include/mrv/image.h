// Images: plane pointers and strides over 4:2:0 planes, as the decoder and
// the encoder keep their pictures; plane sets for the encoder's own images;
// and debugging helpers (quality measures, enlargement, text overlay).
//
// None of these functions keep state: they touch only the records and
// planes passed in.
#pragma once

#include <cstdint>

#include "mrv/codec.h"

// An image is a picture record with its size, so it can stand wherever a
// picture is read. The decoder keeps two (current and reference).
struct mrv_image : mrv_picture {
  int width;
  int height;
};

// Row of the static pixel-format catalogue.
struct mrv_pixel_format_info {
  const char* name;
  int channels;       // plane count
  int colour_kind;    // 0 RGB, 1 grey, 2 YUV, 3 full-range YUV
  int packed_layout;  // 0 planar, 1 packed
  int has_alpha;
  int depth;  // bits per component
  int reserved0;
  int x_shift;  // chroma subsampling, powers of two
  int y_shift;
  int reserved1;
  int reserved2;  // the same four words again
  int x_shift2;
  int y_shift2;
  int reserved3;
};
constexpr int MRV_PIXEL_FORMAT_COUNT = 25;
extern const mrv_pixel_format_info mrv_pixel_format_catalogue[MRV_PIXEL_FORMAT_COUNT];

// Lays out the planes of a MRV_FMT_PLANAR image over the block at `base`: Y
// of width x height (stride width), then U and V of cw x ch with cw =
// (width + 1) >> 1, ch = (height + 1) >> 1 (stride cw). Returns the block
// size; -10 for any other format, a negative picture or a block of more
// than INT_MAX bytes.
int mrv_image_layout(mrv_image* image, uint8_t* base, int width, int height, int pixel_format);
// The size mrv_image_layout would return.
int mrv_image_size(int width, int height, int pixel_format);
// Allocates and lays out an image, its planes set to Y 16, U and V 128 (a
// black picture). A picture of no samples gets null planes. 0; -1 for a
// format without a layout or when the block cannot be allocated (the image
// is then left without planes).
int mrv_image_create(mrv_image* image, int width, int height, int pixel_format);
// Frees the image's block and clears its plane pointers; returns 0.
int mrv_image_destroy(mrv_image* image);
// Exchanges the three plane pointers; strides, formats and sizes stay.
void mrv_image_swap(mrv_image* a, mrv_image* b);
// Copies width x height bytes of Y and (width >> 1) x (height >> 1) of U and
// V, each plane as one contiguous run. -10 when the formats differ or the
// format is not MRV_FMT_PLANAR.
int mrv_image_copy(mrv_image* dst, const mrv_image* src, int width, int height);
// 1 when the formats match (or either is MRV_FMT_INTERNAL) and the sizes are equal.
int mrv_image_same_size(const mrv_image* a, const mrv_image* b);

// Plane sets: one 64-byte-aligned block per plane, cleared to 0. A set with
// a plane of more than INT_MAX bytes is refused without allocating. On
// failure nothing stays allocated, the pointers are null and the result is
// -1.
// Y width x (height + 1) + 64 bytes, U and V ((height >> 1) + 1) x (width >> 1) + 64.
int mrv_planes_create(uint8_t* planes[3], int width, int height);
void mrv_planes_destroy(uint8_t* planes[3]);
// Four planes of width x height + 64 bytes.
int mrv_planes4_create(uint8_t* planes[4], int width, int height);
void mrv_planes4_destroy(uint8_t* planes[4]);
// Three planes of 16-bit samples: Y 2 x width x height + 64 bytes, U and V
// (2 x width x height) / 4 + 64; freed with mrv_planes_destroy.
int mrv_planes16_create(uint8_t* planes[3], int width, int height);
void mrv_planes_copy(uint8_t* const dst[3], uint8_t* const src[3], int width, int height);
void mrv_planes_clear(uint8_t* const planes[3], int width, int height);
void mrv_planes16_clear(uint8_t* const planes[3], int width, int height);

// Peak signal-to-noise ratio in dB of the first planes; 99.99 when equal.
double mrv_plane_psnr(uint8_t* const a[3], uint8_t* const b[3], int stride, int width, int height);
// The same for Y, U and V (chroma with stride >> 1 over width/2 x height/2).
void mrv_planes_psnr(uint8_t* const a[3], uint8_t* const b[3], int stride, int width, int height,
                     float result[3]);
// Doubles a plane (stride width) into dst (stride 2 x width), averaging
// neighbours with rounding.
void mrv_upscale2x(uint8_t* dst, const uint8_t* src, int width, int height);
// Formats a text (at most 1,023 bytes are drawn) and draws it into a 4:2:0
// picture of luma stride width, one 8 x 12 cell every 10 pixels.
void mrv_draw_text(uint8_t* const planes[3], int width, int height, int x, int y, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Draws glyph (6 rows of 4 cells, each 0 or 1), each cell 2 x 2 pixels:
// luma 255, chroma 127, clipped to the picture.
void mrv_draw_glyph(uint8_t* const planes[3], int width, int height, const uint8_t* glyph, int x, int y);
// The glyph of a character, or null when it draws nothing.
const uint8_t* mrv_glyph_for(char c);

// Debug writers, linked into the library when it is built with
// MRV_DEBUG_WRITERS. PGM (P5) of width x height samples; 0, or -1 when the
// file cannot be opened or written.
int mrv_dump_pgm(const uint8_t* samples, int width, int height, const char* path);
// The luma of a packed YUYV picture (every second byte of rows of 2 x width bytes).
int mrv_dump_pgm_half(const uint8_t* samples, int width, int height, const char* path);
