// The test program's operator new and delete: malloc and free, with the
// failures a FailingNew asks for.
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/sync.h"

namespace qztest {
namespace {

// Everything else is gated on g_armed, which is stored with release only after the window and
// counters are written, so a thread that loads it with acquire sees them.
std::atomic<bool> g_armed{false};
std::atomic<int> g_where{0};
std::atomic<const void*> g_owner{nullptr};
std::atomic<int> g_seen{0}, g_first{0}, g_last{0}, g_failed{0};
// Only the address of t_mark is used: each thread has its own copy, so &t_mark identifies a
// thread, and the constructor stores the address of its maker's copy.
thread_local char t_mark;

bool Chosen() {
  if (static_cast<NewOn>(g_where.load(std::memory_order_relaxed)) == NewOn::kThisThread)
    return g_owner.load(std::memory_order_relaxed) == &t_mark;
  // In kWorkerThreads mode, an allocation counts only on a thread that has a stop token.
  return core::ThisThreadStopToken() != nullptr;
}

bool ShouldFail() {
  if (!g_armed.load(std::memory_order_acquire) || !Chosen()) return false;
  // Chosen allocations are numbered from 1. With nth 3 and times 2, g_first is 3 and g_last is 4,
  // so allocations 3 and 4 fail and the fifth succeeds.
  const int n = g_seen.fetch_add(1) + 1;
  if (n < g_first.load() || n > g_last.load()) return false;
  g_failed.fetch_add(1);
  return true;
}

}  // namespace

FailingNew::FailingNew(NewOn where, int nth, int times) {
  g_where = static_cast<int>(where);
  g_owner = &t_mark;
  g_seen = 0;
  g_failed = 0;
  g_first = nth;
  g_last = nth + times - 1;
  g_armed.store(true, std::memory_order_release);
}

FailingNew::~FailingNew() { g_armed.store(false, std::memory_order_release); }

int FailingNew::Calls() const { return g_seen.load(); }
int FailingNew::Failures() const { return g_failed.load(); }

}  // namespace qztest

namespace {

void* Allocate(std::size_t size) noexcept {
  if (qztest::ShouldFail()) return nullptr;
  // A zero-byte request asks malloc for one byte, so a successful new never gets the null that
  // malloc(0) may return, which the throwing forms would turn into bad_alloc.
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

// The throwing forms turn an injected failure into std::bad_alloc, while the nothrow forms below
// pass the null straight back.
void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Every delete form calls free, matching the malloc in Allocate.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
