// BMP files: BITMAPFILEHEADER (14 bytes) then a BITMAPINFOHEADER or a later
// version of it (40, 52, 56, 108 or 124 bytes), little-endian.
#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "gfx/faults.h"
#include "gfx/gdi.h"

namespace gfx {
namespace {

// Upper bound on each side, both for the file's picture and for a requested output size; at 4
// bytes a pixel a 16384 x 16384 picture takes 1 GiB.
constexpr int kMaxSide = 16384;
// Compression codes read at offset 16 of the info header: 0 is uncompressed RGB, 3 is bit fields
// with three colour masks.
constexpr uint32_t kBiRgb = 0, kBiBitFields = 3;

// Little-endian reads; the caller must have checked that the bytes lie inside the data.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Decodes a 24- or 32-bit uncompressed BMP into top-down rows of 4 bytes a pixel, B G R X. On
// entry, a positive *width or *height asks for that output size, and 0 or below keeps the file's
// size. On success both hold the size of `out`.
bool DecodeBmp(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint8_t>* out) {
  // 54 bytes covers the file header and the smallest info header, so every fixed-offset read below
  // lies inside the data.
  if (!data || !width || !height || !out || size < 14 + 40) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  // Where the pixel rows start, counted from the file's first byte; checked against `size` before
  // any row is read.
  const uint32_t offset = Le32(data + 10);
  const uint8_t* info = data + 14;
  const uint32_t infoSize = Le32(info);
  // The earlier size check makes `size - 14` at least 40, so this subtraction cannot wrap.
  if (infoSize < 40 || infoSize > size - 14) return false;
  const int32_t w = static_cast<int32_t>(Le32(info + 4));
  const int32_t hSigned = static_cast<int32_t>(Le32(info + 8));
  const uint16_t planes = Le16(info + 12), bpp = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  if (planes != 1 || (bpp != 24 && bpp != 32)) return false;
  // A negative height means the rows are stored top-down; a zero height is rejected.
  if (w <= 0 || w > kMaxSide || hSigned == 0 || hSigned < -kMaxSide || hSigned > kMaxSide) return false;
  const bool topDown = hSigned < 0;
  const int h = topDown ? -hSigned : hSigned;
  if (compression == kBiBitFields) {
    // Only the B G R byte order that the plain 32-bit form has.
    const uint8_t* masks = infoSize >= 52 ? info + 40 : data + 14 + 40;
    // The three masks must lie inside the data before they are read.
    if (bpp != 32 || static_cast<size_t>(masks - data) + 12 > size) return false;
    if (Le32(masks) != 0x00FF0000u || Le32(masks + 4) != 0x0000FF00u || Le32(masks + 8) != 0x000000FFu) return false;
  } else if (compression != kBiRgb) {
    return false;
  }
  // File rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, padded to (9
  // + 3) / 4 * 4 = 12.
  const size_t rowBytes = (static_cast<size_t>(w) * bpp / 8 + 3) / 4 * 4;
  // Checking offset <= size first keeps `size - offset` from wrapping.
  if (offset > size || rowBytes * h > size - offset) return false;

  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    // A bottom-up file stores the bottom row first, so output row y reads file row h - 1 - y.
    const uint8_t* src = data + offset + rowBytes * (topDown ? y : h - 1 - y);
    uint8_t* dst = pixels.data() + static_cast<size_t>(y) * w * 4;
    if (bpp == 32) {
      std::memcpy(dst, src, static_cast<size_t>(w) * 4);
    } else {
      for (int x = 0; x < w; ++x) {
        dst[4 * x] = src[3 * x];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = 0;
      }
    }
  }
  // Requested sizes: a 100 x 50 file loaded with cx 200 and cy 0 gives 200 x 50, scaled below.
  const int ow = *width > 0 ? *width : w, oh = *height > 0 ? *height : h;
  if (ow > kMaxSide || oh > kMaxSide) return false;
  if (ow == w && oh == h) {
    out->swap(pixels);
  } else {
    std::vector<uint8_t> scaled(static_cast<size_t>(ow) * oh * 4);
    libyuv::ARGBScale(pixels.data(), w * 4, w, h, scaled.data(), ow * 4, ow, oh, libyuv::kFilterBilinear);
    out->swap(scaled);
  }
  *width = ow;
  *height = oh;
  return true;
}

// Only bitmaps read from a file are supported; cx and cy of 0 keep the file's size.
HBITMAP LoadImageA(HINSTANCE, const char* name, UINT type, int cx, int cy, UINT flags) {
  if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || cx < 0 || cy < 0) return nullptr;
  // Returns null when the test fault hook asks for a failed bitmap creation.
  if (detail::ShouldFail(testing::Create::Bitmap)) return nullptr;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(name, "rb"), &std::fclose);
  if (!f) return nullptr;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    data.insert(data.end(), chunk, chunk + n);
    // Stops with null once more than 1 GiB has been read.
    if (data.size() > (size_t{1} << 30)) return nullptr;
  }
  auto bitmap = std::make_unique<GdiBitmap>();
  int w = cx, h = cy;
  if (!DecodeBmp(data.data(), data.size(), &w, &h, &bitmap->bits)) return nullptr;
  bitmap->width = w;
  bitmap->height = h;
  // The caller receives ownership of the bitmap.
  return bitmap.release();
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
  if (!bitmap || !bits || count <= 0) return 0;
  // Copies at most `count` bytes and returns the number copied.
  size_t n = std::min(bitmap->bits.size(), static_cast<size_t>(count));
  std::memcpy(bits, bitmap->bits.data(), n);
  return static_cast<LONG>(n);
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  delete object;
  return TRUE;
}

}  // namespace gfx
