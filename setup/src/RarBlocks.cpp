/*
 * Walks a RAR archive's block chain itself, reading through a callback so that any byte source can
 * be checked. CheckRarChain first finds the signature near the start. It then moves block by block
 * using each header's variable-length size and optional data size. It stops at an end-of-archive
 * block, an encryption header, a header it cannot parse, or the end of the file.
 * CheckRarChainOfFile turns a file's positioned reads into that callback.
 */
#include "RarBlocks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/file.h"

namespace {

constexpr uint8_t kSignature5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr uint8_t kSignature4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint64_t kSfxLimit = 0x200000;   // how far the signature may lie from the start
constexpr uint64_t kHeaderLimit = 0x200000;  // the largest header of the format
constexpr uint64_t kEncryptionHeader = 4;
constexpr uint64_t kEndHeader = 5;
constexpr uint64_t kHasExtraArea = 0x0001;
constexpr uint64_t kHasDataArea = 0x0002;

// A variable-length number (7 bits a byte, low first, high bit: more
// follows) at *at in [data, data + size); false when it does not end there.
bool ReadNumber(const uint8_t* data, size_t size, size_t* at, uint64_t* value) {
  *value = 0;
  // At most ten bytes are read. For example, bytes 0x85 then 0x01 give 5 + (1 << 7) = 133.
  for (int shift = 0; shift < 64 && *at < size; shift += 7) {
    const uint8_t b = data[(*at)++];
    *value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

RarChain CheckRarChain(uint64_t size, const RarReadAt& readAt) {
  // The extra signature length lets a signature that starts near the limit still be compared in
  // full.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kSfxLimit + sizeof kSignature5)));
  head.resize(readAt(0, head.data(), head.size()));
  uint64_t pos = 0;
  for (;; ++pos) {
    if (pos + sizeof kSignature4 > head.size()) return RarChain::kBroken;
    // Both signatures are tried at every offset, and the first one found decides the outcome.
    if (std::memcmp(&head[pos], kSignature4, sizeof kSignature4) == 0) return RarChain::kUnchecked;
    if (pos + sizeof kSignature5 <= head.size() && std::memcmp(&head[pos], kSignature5, sizeof kSignature5) == 0)
      break;
  }
  pos += sizeof kSignature5;
  std::vector<uint8_t> header;
  while (pos < size) {
    // The header's CRC32 (4 bytes), then its size.
    uint8_t start[4 + 10];
    // The buffer holds the 4-byte CRC plus up to 10 bytes of size number; near the end of the file
    // fewer bytes come back.
    const size_t got = readAt(pos, start, sizeof start);
    size_t at = 4;
    uint64_t headerSize = 0;
    if (got < 5 || !ReadNumber(start, got, &at, &headerSize)) return RarChain::kBroken;
    // Rejecting a zero size also guarantees that pos moves forward on every pass.
    if (headerSize == 0 || headerSize > kHeaderLimit) return RarChain::kBroken;
    const uint64_t headerAt = pos + at;
    // Written so that the subtraction cannot wrap when headerAt lies past the end of the file.
    if (headerSize > size - std::min(size, headerAt)) return RarChain::kBroken;
    header.resize(static_cast<size_t>(headerSize));
    if (readAt(headerAt, header.data(), header.size()) != header.size()) return RarChain::kBroken;
    size_t field = 0;
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!ReadNumber(header.data(), header.size(), &field, &type) ||
        !ReadNumber(header.data(), header.size(), &field, &flags))
      return RarChain::kBroken;
    if ((flags & kHasExtraArea) && !ReadNumber(header.data(), header.size(), &field, &extraSize))
      return RarChain::kBroken;
    if ((flags & kHasDataArea) && !ReadNumber(header.data(), header.size(), &field, &dataSize))
      return RarChain::kBroken;
    if (type == kEncryptionHeader) return RarChain::kUnchecked;
    if (type == kEndHeader) return RarChain::kWhole;
    const uint64_t dataAt = headerAt + headerSize;
    // The header check above keeps dataAt at or below size, so size - dataAt cannot wrap.
    if (dataSize > size - dataAt) return RarChain::kBroken;
    pos = dataAt + dataSize;
  }
  // Reached when the last block ends exactly at the end of the file without an end-of-archive
  // block.
  return RarChain::kBroken;  // no end-of-archive block
}

RarChain CheckRarChainOfFile(const std::string& path) {
  core::File file;
  if (!file.Open(path, core::File::Mode::Read)) return RarChain::kBroken;
  const int64_t size = file.Size();
  if (size < 0) return RarChain::kBroken;
  return CheckRarChain(static_cast<uint64_t>(size), [&file](uint64_t offset, uint8_t* buffer, size_t length) {
    const ssize_t n = file.Pread(buffer, length, offset);
    // A failed read counts as zero bytes, which the chain walk treats as broken.
    return n < 0 ? size_t{0} : static_cast<size_t>(n);
  });
}
