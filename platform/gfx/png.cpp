// A minimal PNG writer: 8-bit RGB, no interlace, filter 0 on every row, one
// zlib stream in one IDAT chunk.
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "gfx/window.h"

namespace gfx {
namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Writes length, type, data and CRC; the CRC covers type and data but not the length.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutBe32(out, static_cast<uint32_t>(size));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(size + 4));
  PutBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

// Pixels are 32-bit with red in bits 16..23, blue in the low byte, rows `width` apart; the top
// byte is dropped.
bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  std::vector<uint8_t> raw;
  // Each row is one filter byte plus three bytes a pixel: width 10 gives 31 bytes.
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<uint8_t>(row[x] >> 16));
      raw.push_back(static_cast<uint8_t>(row[x] >> 8));
      raw.push_back(static_cast<uint8_t>(row[x]));
    }
  }
  // compressBound gives the worst case; compress2 rewrites packedSize with the bytes actually
  // used, which is what the IDAT chunk takes.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // Level 6, zlib's usual balance of speed against size.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> head;
  PutBe32(head, static_cast<uint32_t>(width));
  PutBe32(head, static_cast<uint32_t>(height));
  head.insert(head.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, filter 0, no interlace
  PutChunk(out, "IHDR", head.data(), head.size());
  PutChunk(out, "IDAT", packed.data(), packedSize);
  PutChunk(out, "IEND", nullptr, 0);

  // The unique_ptr closes the file on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) return false;
  // Data still buffered is written by the flush, so its failure counts as a failed write.
  return std::fflush(f.get()) == 0;
}

}  // namespace gfx
