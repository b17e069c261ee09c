#include "client/LibraryHeap.h"

#include "core/syscalls.h"

void* LibraryAlloc(size_t size) { return core::Sys().malloc(size); }

void LibraryFree(void* p) { core::Sys().free(p); }
