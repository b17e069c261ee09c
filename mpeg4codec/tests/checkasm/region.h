// A buffer for the kernel checker: `size` bytes at a chosen remainder
// modulo 16, surrounded by guard bytes. Under AddressSanitizer the guards
// are poisoned while a kernel runs, so a read or write outside the buffer
// is reported; in every build a write into the guards is found afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRV_CHECKASM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MRV_CHECKASM_ASAN 1
#endif
#ifdef MRV_CHECKASM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace checkasm {

class Region {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

  Region(size_t size, unsigned remainder) : size_(size), remainder_(remainder % 16) {
    total_ = size + 2 * kGuard + 16;
    storage_.reset(new uint8_t[total_]);
    std::memset(storage_.get(), kGuardByte, total_);
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.get()) + kGuard;
    data_ = reinterpret_cast<uint8_t*>(((start + 15) & ~uintptr_t(15)) + remainder_);
  }
  Region(const Region& other) : Region(other.size_, other.remainder_) {
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
  }
  Region& operator=(const Region&) = delete;
  ~Region() { Disarm(); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }
  template <typename T>
  const T* as() const {
    return reinterpret_cast<const T*>(data_);
  }
  size_t size() const { return size_; }

  // Poisons the guards (AddressSanitizer builds) for the duration of a call.
  void Arm() {
#ifdef MRV_CHECKASM_ASAN
    ASAN_POISON_MEMORY_REGION(storage_.get(), size_t(data_ - storage_.get()));
    ASAN_POISON_MEMORY_REGION(data_ + size_, total_ - size_t(data_ - storage_.get()) - size_);
#endif
  }
  void Disarm() {
#ifdef MRV_CHECKASM_ASAN
    ASAN_UNPOISON_MEMORY_REGION(storage_.get(), total_);
#endif
  }

  bool GuardsIntact() const {
    for (const uint8_t* p = storage_.get(); p < storage_.get() + total_; ++p) {
      if ((p < data_ || p >= data_ + size_) && *p != kGuardByte) return false;
    }
    return true;
  }

 private:
  size_t size_;
  unsigned remainder_;
  size_t total_ = 0;
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* data_ = nullptr;
};

}  // namespace checkasm
