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

}  // namespace mrvtest
