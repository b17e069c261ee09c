// Host message targets: what a window handle (HWND) stands for.
//
// The host creates a MsgTarget with a handler; the target owns a dispatcher
// thread that plays the window's thread and runs the handler for every
// message, one at a time, in queue order.
//
//   PostMessageW  queues the message and returns at once.
//   SendMessageW  on the dispatcher thread calls the handler directly; from any
//                 other thread it queues the message and waits until the
//                 handler has returned, then gives the handler's result. When
//                 the message id has a registered record size, lParam (or
//                 wParam, as registered) is taken as a pointer to such a
//                 record and the handler sees a copy of it, so the record may
//                 live on the sender's stack.
//                 A sender whose thread has a stop token (a client's worker
//                 thread) gives up when that token is stopped and gets 0; the
//                 message is still delivered later, from its copy. This lets a
//                 host stop or free a client from its own message handler.
//
// The two calls check a handle against the targets that live (a registry
// kept under a lock) before they use it: a null handle, or one that names a
// target already destroyed (or being destroyed), is refused, FALSE or 0,
// without being followed. A handle is the target's serial number (HWND,
// core/compat.h), never reused, so a handle kept past its target's end is
// refused even when a new target lives at the same address.
//
// A target must not be destroyed from its own handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/compat.h"
#include "core/thread.h"

namespace msg {

using Handler = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;

class MsgTarget {
 public:
  explicit MsgTarget(Handler handler);
  virtual ~MsgTarget();  // ends the dispatcher; pending sends return 0
  MsgTarget(const MsgTarget&) = delete;
  MsgTarget& operator=(const MsgTarget&) = delete;

  bool Post(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);
  bool IsDispatcherThread() const { return dispatcher_.IsCurrentThread(); }
  // Waits until every message queued before the call has been handled.
  // False on time-out.
  bool Flush(DWORD ms = 5000);

 protected:
  // Ends the dispatcher (idempotent). A derived target whose handler uses its
  // own members calls this first in its destructor.
  void Shutdown();

 private:
  struct Pending;
  friend class ReservedPost;
  friend LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Send, with `live` the registry's lock when the caller holds it: it is
  // let go once the message is queued (or before a direct call).
  LRESULT SendEntered(std::unique_lock<std::mutex> live, UINT message, WPARAM wParam, LPARAM lParam);
  void Run();
  LRESULT Dispatch(Pending& p);

  friend class Hwnd;
  const uint64_t serial_;  // the target's handle
  Handler handler_;
  std::mutex m_;
  std::condition_variable cv_;
  // A list, so a message reserved in advance joins it without allocating.
  std::list<std::shared_ptr<Pending>> queue_;    // guarded by m_
  bool stopping_ = false;                        // guarded by m_
  int senders_ = 0;                              // threads inside Send; guarded by m_
  uint64_t queued_ = 0, handled_ = 0;            // guarded by m_
  core::WorkerThread dispatcher_;
};

// Which parameter of a message carries its record's address.
enum class RecordParam { kLParam, kWParam };

// Declares that message `message` carries in lParam (or wParam) a pointer to
// a record of `size` bytes (0 removes the declaration). Process-wide.
void SetRecordSize(UINT message, size_t size, RecordParam param = RecordParam::kLParam);

// The target a handle names while it lives, else null. The pointer stays
// good only while the caller knows the target lives (a display window that
// outlives its devices).
MsgTarget* LiveTarget(HWND hwnd);

// Both refuse (FALSE, 0) a message whose memory cannot be had.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// One message posted later without allocating: what a thread that failed
// for want of memory can still tell its host. The memory is taken when the
// reservation is made; Post uses it once. Owned by one thread.
class ReservedPost {
 public:
  ReservedPost() noexcept;  // reserves nothing when memory is short
  ReservedPost(const ReservedPost&) = delete;
  ReservedPost& operator=(const ReservedPost&) = delete;
  bool Reserved() const { return !node_.empty(); }
  // PostMessageW with the reserved memory: FALSE when none is left or the
  // handle names no live target.
  BOOL Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

 private:
  std::list<std::shared_ptr<MsgTarget::Pending>> node_;  // one message, or none
};

// A target for tests: records every message with a copy of its record (when
// the size is registered) and the thread that handled it. An optional hook
// runs inside the handler after recording, and gives the result.
class RecordingTarget : public MsgTarget {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<uint8_t> record;
    std::thread::id thread;
  };
  using Hook = std::function<LRESULT(const Message&)>;

  explicit RecordingTarget(Hook hook = nullptr);
  ~RecordingTarget() override;
  std::vector<Message> Messages();
  size_t Count();
  // Messages of one kind handled once the queue is flushed.
  size_t CountOf(UINT message);
  // Waits until at least `count` messages have been handled.
  bool WaitForCount(size_t count, DWORD ms = 5000);
  // Thread id of the dispatcher (valid after the first message).
  std::thread::id DispatcherId();

 private:
  LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam);

  Hook hook_;
  std::mutex rm_;
  std::condition_variable rcv_;
  std::vector<Message> messages_;  // guarded by rm_
};

}  // namespace msg
