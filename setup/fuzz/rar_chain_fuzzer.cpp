// The block-chain check over arbitrary bytes: it ends, and reads only inside
// the data it is given.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "RarBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRarChain(size, [&](uint64_t offset, uint8_t* buffer, size_t length) -> size_t {
    if (offset >= size) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
    std::memcpy(buffer, data + offset, n);
    return n;
  });
  return 0;
}
