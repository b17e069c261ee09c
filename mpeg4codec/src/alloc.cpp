// The aligned allocator: the byte before every block holds the distance
// from the start of the heap block (1..alignment), so the block can be given
// back without a table.
#include <cstdint>
#include <cstdlib>

#include "heap.h"
#include "mrv/codec.h"

mrv_heap_ops& mrv_heap() {
  static mrv_heap_ops ops = {std::malloc, std::free};
  return ops;
}

void* mrv_malloc_aligned(size_t size, unsigned alignment) {
  if (alignment > 128 || (alignment & (alignment - 1)) != 0) return nullptr;
  const size_t extra = alignment == 0 ? 1 : alignment;
  if (size > SIZE_MAX - extra) return nullptr;
  auto* heap_block = static_cast<uint8_t*>(mrv_heap().alloc(size + extra));
  if (heap_block == nullptr) return nullptr;
  size_t distance = 1;
  if (alignment != 0) {
    // Round up; an address that is already aligned moves a whole alignment,
    // so there is always a byte before the block.
    const uintptr_t address = reinterpret_cast<uintptr_t>(heap_block);
    distance = alignment - (address & (alignment - 1));
  }
  uint8_t* block = heap_block + distance;
  block[-1] = static_cast<uint8_t>(distance);
  return block;
}

void mrv_free_aligned(void* block) {
  if (block == nullptr) return;
  auto* bytes = static_cast<uint8_t*>(block);
  mrv_heap().release(bytes - bytes[-1]);
}
