// Test support: data whose last byte sits just before an inaccessible page,
// at a chosen address remainder modulo 4, with the bytes between the aligned
// word start and the data poisoned under AddressSanitizer. A read or write
// outside the data then faults or is reported; without AddressSanitizer the
// filler bytes around the data (0xA5) show a write that reached them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MRV_TEST_ASAN 1
#endif
#ifdef MRV_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace mrvtest {

class GuardedBuffer {
 public:
  // `bytes` at an address with (address mod 4) == remainder, followed by at
  // most 3 filler bytes (0xA5) up to the guard page.
  GuardedBuffer(const std::vector<uint8_t>& bytes, unsigned remainder) : size_(bytes.size()) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t slack = (4 - (size_ + remainder) % 4) % 4;
    span_ = (remainder + size_ + slack + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    uint8_t* guard = base_ + span_ - page;
    mprotect(guard, page, PROT_NONE);
    std::memset(base_, 0xA5, span_ - page);
    data_ = guard - slack - size_;
    if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
#ifdef MRV_TEST_ASAN
    uint8_t* word_start = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(data_) & ~uintptr_t(3));
    ASAN_POISON_MEMORY_REGION(word_start, size_t(data_ - word_start));
    ASAN_POISON_MEMORY_REGION(data_ + size_, slack);
#endif
  }
  ~GuardedBuffer() {
#ifdef MRV_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(base_, span_ - size_t(sysconf(_SC_PAGESIZE)));
#endif
    munmap(base_, span_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Whether the filler bytes of the aligned words around the data are
  // untouched (always true under AddressSanitizer, which reports a touch).
  bool FillerIntact() const {
#ifndef MRV_TEST_ASAN
    const uint8_t* word_start = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(data_) & ~uintptr_t(3));
    for (const uint8_t* p = word_start; p < data_; ++p) {
      if (*p != 0xA5) return false;
    }
    for (const uint8_t* p = data_ + size_; (reinterpret_cast<uintptr_t>(p) & 3) != 0; ++p) {
      if (*p != 0xA5) return false;
    }
#endif
    return true;
  }

 private:
  size_t size_;
  size_t span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace mrvtest
