// Feeds arbitrary bytes to the BMP decoder, at the file's size and at a
// fixed requested size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  int w = 0, h = 0;
  gfx::DecodeBmp(data, size, &w, &h, &out);
  w = 37;
  h = 21;
  gfx::DecodeBmp(data, size, &w, &h, &out);
  return 0;
}
