// Picture adjustment: brightness and contrast of a luma plane, hue and
// saturation of a chroma pair. The decoder applies them to every picture it
// delivers when the context's controls differ from their neutral values
// (brightness 0, contrast 128, hue 0, saturation 64), writing into spare
// planes so that the decoded picture stays the reference of the next P-VOP.
//
// Each call reads width x height samples of its source planes and writes as
// many into its destinations; source and destination planes step by the
// same `stride`. A width or height of 0 or less writes nothing. Every
// result is clamped into its range; intermediate products are 64-bit, so
// any control value is safe. No state: calls may run in several threads on
// different planes.
#pragma once

#include <cstdint>

// out = ((in * contrast) >> 7) + brightness, clamped to 16..234.
void mrv_adjust_luma(uint8_t* dst, const uint8_t* src, int width, int height, int stride, int brightness,
                     int contrast);
// The same value clamped to 0..255 instead.
void mrv_adjust_luma_full(uint8_t* dst, const uint8_t* src, int width, int height, int stride, int brightness,
                          int contrast);

// Rotates the chroma pair by `hue` degrees and scales it by saturation / 64:
// with s and c the sine and cosine of the angle times 128 (truncated),
// du = u - 128 and dv = v - 128,
//   u' = ((((c du) >> 7) + ((s dv) >> 7)) saturation) >> 6, plus 128,
//   v' = ((((c dv) >> 7) - ((s du) >> 7)) saturation) >> 6, plus 128,
// each clamped to 0..255. Calls the emms kernel before its floating point.
void mrv_adjust_chroma(uint8_t* u_dst, uint8_t* v_dst, const uint8_t* u_src, const uint8_t* v_src, int width,
                       int height, int stride, int hue, int saturation);
// One control at a time: hue 0 scales only (((du saturation) >> 6) + 128),
// saturation 64 rotates only (((c du + s dv) >> 7) + 128, the products
// summed before the shift); both neutral, or both not, write nothing.
// Calls the emms kernel first.
void mrv_adjust_chroma_single(uint8_t* u_dst, uint8_t* v_dst, const uint8_t* u_src, const uint8_t* v_src,
                              int width, int height, int stride, int hue, int saturation);

// The sine and cosine of a hue, times 128 and truncated toward zero, as the
// chroma adjustments use them (hue 0: s 0, c 128).
void mrv_hue_factors(int hue, int* s, int* c);
