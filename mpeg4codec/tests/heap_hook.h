// Test support: counts the codec's heap blocks and fails chosen allocations.
#pragma once

#include <cstdlib>

#include "heap.h"

namespace mrvtest {

class HeapHook {
 public:
  // Allocation number `fail_at` (1-based, 0 for none) returns null.
  explicit HeapHook(int fail_at = 0) : saved_(mrv_heap()) {
    state() = State{fail_at, 0, 0};
    mrv_heap().alloc = Alloc;
    mrv_heap().release = Release;
  }
  ~HeapHook() { mrv_heap() = saved_; }
  HeapHook(const HeapHook&) = delete;
  HeapHook& operator=(const HeapHook&) = delete;

  int live() const { return state().live; }
  int allocations() const { return state().calls; }

 private:
  struct State {
    int fail_at;
    int calls;
    int live;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void* Alloc(size_t size) {
    if (++state().calls == state().fail_at) return nullptr;
    ++state().live;
    return std::malloc(size);
  }
  static void Release(void* block) {
    --state().live;
    std::free(block);
  }
  mrv_heap_ops saved_;
};

// Fuzz support: from this call on, the codec's heap refuses every block
// larger than `bytes`, as a heap that has run out would. A picture's blocks
// take 1.5 bytes a pixel for its 4:2:0 planes (and at most 8 KiB more for
// odd sizes) and less than 1.2 for its macroblock records; the decoder's own
// state (11 KiB) and DC table (8 KiB) must fit too. A header that announces
// a larger picture is then refused before any plane is allocated and
// filled. Call it before the codec's first allocation.
inline void LimitHeapBlocks(size_t bytes) {
  static size_t limit;
  limit = bytes;
  mrv_heap().alloc = [](size_t size) -> void* { return size > limit ? nullptr : std::malloc(size); };
}

}  // namespace mrvtest
