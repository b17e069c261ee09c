// Allocation failure for tests: while a FailingNew lives, the chosen
// allocations made with operator new (the library's containers, strings,
// messages and objects) throw std::bad_alloc, and the nothrow forms give
// null. The system-call table's malloc covers only what the platform layer
// allocates on the system's behalf; this covers the rest.
#pragma once

namespace qztest {

// Which threads' allocations count: the thread that makes the FailingNew,
// or the client worker threads (those that run with a stop token).
enum class NewOn { kThisThread, kWorkerThreads };

class FailingNew {
 public:
  // Allocations number `nth` .. `nth + times - 1` on the chosen threads
  // (1-based, counted from construction) fail. One at a time.
  FailingNew(NewOn where, int nth, int times = 1);
  ~FailingNew();
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;
  // Allocations counted on the chosen threads, and how many of them failed.
  int Calls() const;
  int Failures() const;
};

}  // namespace qztest
