/*
 * Runs a caller's function on a pthread whose start routine records the owning WorkerThread in a
 * thread-local. That record lets IsCurrentThread, and so Join, tell when it is called from the
 * worker itself. Start passes a heap StartArgs to Trampoline, which deletes it when the body ends;
 * Join clears started_, so the destructor's Join after an explicit Join does nothing.
 */
#include "core/thread.h"

#include <cxxabi.h>

#include <new>

#include "core/syscalls.h"

namespace core {
namespace {

thread_local const WorkerThread* t_current = nullptr;

struct StartArgs {
  const WorkerThread* owner;
  std::function<void()> body;
};

void* Trampoline(void* arg) {
  auto* start = static_cast<StartArgs*>(arg);
  t_current = start->owner;
  try {
    start->body();
  } catch (abi::__forced_unwind&) {
    throw;  // a cancellation unwinds on
  } catch (...) {
    // What a body lets out ends only its own thread, never the process.
  }
  delete start;
  return nullptr;
}

}  // namespace

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> body) {
  if (started_ || !body) return false;
  auto* start = new (std::nothrow) StartArgs{this, std::move(body)};
  if (start == nullptr) return false;
  if (Sys().pthread_create(&thread_, nullptr, Trampoline, start) != 0) {
    delete start;
    return false;
  }
  started_ = true;
  return true;
}

bool WorkerThread::Join() {
  if (!started_) return true;
  if (IsCurrentThread()) return false;
  pthread_join(thread_, nullptr);
  started_ = false;
  return true;
}

bool WorkerThread::IsCurrentThread() const { return t_current == this; }

}  // namespace core
