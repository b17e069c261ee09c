// Whether a RAR archive is whole: its block chain runs from the signature to
// an end-of-archive block, with every block's header and data inside the
// file. The UnRAR library takes an archive cut at a block boundary (or one
// that holds only the signature) for one that simply ended, so the installer
// walks the chain itself before it calls an extraction a success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class RarChain {
  kWhole,      // an end-of-archive block ends the chain
  kBroken,     // the file ends inside a block or before an end-of-archive block, or a header is not one
  kUnchecked,  // a chain this reader cannot walk: encrypted headers, or the format of RAR 1.5 to 4
};

// Fills up to `length` bytes at `offset` and gives how many it read.
using RarReadAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t length)>;

// The chain of the archive of `size` bytes that `readAt` reads. The
// signature is looked for in the first 2 MiB, as after a self-extracting
// module; without one the chain is broken.
RarChain CheckRarChain(uint64_t size, const RarReadAt& readAt);
// The same over a file; a file that cannot be read is broken.
RarChain CheckRarChainOfFile(const std::string& path);
