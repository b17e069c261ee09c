#include "decode/Yuy2Pack.h"

#include <libyuv.h>

void PackYuv420ToYuy2Reference(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v,
                               int vPitch, uint8_t* dst, int dstPitch, int width, int height) {
  for (int r = 0; r < height; ++r) {
    const uint8_t* yRow = y + static_cast<ptrdiff_t>(r) * yPitch;
    const uint8_t* uRow = u + static_cast<ptrdiff_t>(r / 2) * uPitch;
    const uint8_t* vRow = v + static_cast<ptrdiff_t>(r / 2) * vPitch;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dstPitch;
    for (int x = 0; x < width; ++x) {
      out[2 * x] = yRow[x];
      out[2 * x + 1] = (x & 1) == 0 ? uRow[x / 2] : vRow[x / 2];
    }
  }
}

void PackYuv420ToYuy2(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch,
                      uint8_t* dst, int dstPitch, int width, int height) {
  // libyuv writes a whole pixel pair for an odd last pixel, two bytes past
  // the row; it packs the even part and the last column is done here.
  const int evenWidth = width & ~1;
  if (evenWidth > 0) libyuv::I420ToYUY2(y, yPitch, u, uPitch, v, vPitch, dst, dstPitch, evenWidth, height);
  if (evenWidth != width) {
    const int x = evenWidth;
    PackYuv420ToYuy2Reference(y + x, yPitch, u + x / 2, uPitch, v + x / 2, vPitch, dst + 2 * x, dstPitch, 1,
                              height);
  }
}

void FillYuy2Black(uint8_t* picture, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    picture[i] = 0;
    picture[i + 1] = 128;
  }
}
