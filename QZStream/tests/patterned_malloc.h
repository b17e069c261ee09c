// While alive, every allocation through the system-call table comes back
// filled with kPattern and is remembered with its size, so a test can tell
// which bytes of a buffer the code wrote and which it never touched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "core/syscalls.h"

namespace qztest {

class PatternedMalloc {
 public:
  static constexpr unsigned char kPattern = 0xA5;

  PatternedMalloc() {
    real_ = core::Sys().malloc;
    Blocks().clear();
    core::Sys().malloc = [](size_t size) -> void* {
      auto* block = static_cast<unsigned char*>(real_(size));
      if (block != nullptr) {
        std::memset(block, kPattern, size);
        Blocks().emplace_back(block, size);
      }
      return block;
    };
  }
  ~PatternedMalloc() { core::Sys().malloc = real_; }
  PatternedMalloc(const PatternedMalloc&) = delete;
  PatternedMalloc& operator=(const PatternedMalloc&) = delete;

  // The size of the allocation that starts at `p`; 0 when none does.
  static size_t SizeOf(const void* p) {
    for (const auto& b : Blocks())
      if (b.first == p) return b.second;
    return 0;
  }
  // How many of the `bytes` at `p` still hold the pattern.
  static size_t Untouched(const unsigned char* p, size_t bytes) {
    return static_cast<size_t>(std::count(p, p + bytes, kPattern));
  }

 private:
  static std::vector<std::pair<unsigned char*, size_t>>& Blocks() {
    static std::vector<std::pair<unsigned char*, size_t>> blocks;
    return blocks;
  }
  static inline void* (*real_)(size_t) = nullptr;
};

}  // namespace qztest
