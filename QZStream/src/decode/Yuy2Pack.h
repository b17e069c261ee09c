// Packing of planar 4:2:0 pictures into YUY2.
//
// Output row r, pixel x: byte 2x is Y[r][x]; byte 2x + 1 is U[r/2][x/2] for
// even x and V[r/2][x/2] for odd x. Each chroma sample serves a block of 2 x 2
// luma samples, without filtering. Every plane has its own pitch in bytes;
// the chroma planes hold (width + 1) / 2 samples by (height + 1) / 2 rows.
// Exactly width x 2 bytes of each of the height output rows are written, for
// any width and height of 1 or more (an odd last pixel gets Y and U only).
#pragma once

#include <cstddef>
#include <cstdint>

// The fast packer (libyuv's row kernels).
void PackYuv420ToYuy2(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch,
                      uint8_t* dst, int dstPitch, int width, int height);

// The plain reference, one sample at a time.
void PackYuv420ToYuy2Reference(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v,
                               int vPitch, uint8_t* dst, int dstPitch, int width, int height);

// Fills `bytes` bytes of YUY2 with black (Y 0, U and V 128); an odd last
// byte is left alone.
void FillYuy2Black(uint8_t* picture, size_t bytes);
