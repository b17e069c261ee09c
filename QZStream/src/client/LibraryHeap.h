// The allocator behind the clients, factories and the factory manager: the
// system-call table's malloc, so tests can make an allocation fail.
#pragma once

#include <cstddef>

// Null when memory runs out.
void* LibraryAlloc(size_t size);
void LibraryFree(void* p);
