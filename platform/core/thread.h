// A joinable worker thread. Threads are never ended by force: the code a
// thread runs watches a stop token or event and returns.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>

namespace core {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();  // joins a thread that is still joinable
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body` on a new thread. False when a thread is already held or the
  // system refuses a new one or its memory (nothing runs then). An exception
  // that `body` lets out ends the thread alone.
  bool Start(std::function<void()> body);
  // Waits for the thread to end. Safe without a thread; never call it from
  // the thread itself (returns false then).
  bool Join();
  bool Joinable() const { return started_; }
  // True when called on this worker's own thread.
  bool IsCurrentThread() const;

 private:
  pthread_t thread_{};
  bool started_ = false;  // owned by the thread that starts and joins
};

}  // namespace core
