// The heap behind mrv_malloc_aligned, replaceable so that tests can make an
// allocation fail. Replace entries only while no other thread allocates.
#pragma once

#include <cstddef>

struct mrv_heap_ops {
  void* (*alloc)(size_t size);
  void (*release)(void* block);
};

mrv_heap_ops& mrv_heap();
