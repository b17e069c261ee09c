// Fuzz support: the input after its first byte, copied to an address whose
// remainder modulo 4 the first byte chooses, with the bytes before it
// poisoned so that a read outside the data is reported.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mrvtest {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* input, size_t size)
      : skip_(size ? input[0] & 3 : 0), length_(size ? size - 1 : 0),
        buffer_(static_cast<uint8_t*>(std::malloc(skip_ + length_ + 1))) {
    if (length_) std::memcpy(buffer_ + skip_, input + 1, length_);
    ASAN_POISON_MEMORY_REGION(buffer_, skip_);
  }
  ~FuzzInput() {
    ASAN_UNPOISON_MEMORY_REGION(buffer_, skip_);
    std::free(buffer_);
  }
  FuzzInput(const FuzzInput&) = delete;
  FuzzInput& operator=(const FuzzInput&) = delete;

  const uint8_t* data() const { return buffer_ + skip_; }
  size_t length() const { return length_; }

 private:
  size_t skip_;
  size_t length_;
  uint8_t* buffer_;
};

}  // namespace mrvtest
