#include "client/LibraryHeap.h"

#include <cstdlib>

#include "core/syscalls.h"

// The factory manager is made by a load-time initialiser, which may run
// before the table itself is initialised; the table's entries are the C
// library's own until a test replaces them.
void* LibraryAlloc(size_t size) {
  auto alloc = core::Sys().malloc;
  return alloc ? alloc(size) : std::malloc(size);
}

void LibraryFree(void* p) {
  auto release = core::Sys().free;
  if (release) {
    release(p);
  } else {
    std::free(p);
  }
}
