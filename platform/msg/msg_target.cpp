/*
 * Runs each target's messages on its own dispatcher thread, one at a time, from a queue guarded by
 * the target's m_, and resolves handles through a process-wide registry of live targets. Post and
 * ReservedPost append a Pending and return at once. Send appends one and waits on cv_ until Run
 * marks it done, or calls the handler directly when it is already on the dispatcher thread.
 * g_liveLock is always taken before a target's m_. The free functions hold it until the message is
 * queued, so Shutdown cannot erase and wait past a target while a lookup is still using it.
 */
#include "msg/msg_target.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <new>
#include <optional>

#include "core/init_order.h"
#include "core/sync.h"

namespace msg {
namespace {

std::mutex g_sizesLock;
struct RecordShape {
  size_t size = 0;
  RecordParam param = RecordParam::kLParam;
};
// An id absent from the map has no record, which RecordShapeOf reports as a default shape of size
// 0.
std::map<UINT, RecordShape> g_recordSizes QZ_PLATFORM_INIT;  // guarded by g_sizesLock

// The targets that live, by their handle: made by their constructor, gone
// at the start of their shutdown. Never destroyed, so a target that
// outlives the library's statics still finds it.
std::mutex g_liveLock;
// A map, which holds no memory once empty: the library may be unloaded.
core::Immortal<std::map<uint64_t, MsgTarget*>> g_live;  // guarded by g_liveLock
// Serials start at 1 and only grow, so a handle is never reused and 0 stays what Hwnd gives for a
// null target.
std::atomic<uint64_t> g_nextSerial{1};

// The caller must hold g_liveLock. The pointer it returns stays usable only while that lock, or
// something else keeping the target alive, is held.
MsgTarget* LiveLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = g_live.value.find(hwnd.Serial());
  return it == g_live.value.end() ? nullptr : it->second;
}

// Returns a copy taken under g_sizesLock, so a concurrent SetRecordSize cannot change the shape
// while the record is being copied.
RecordShape RecordShapeOf(UINT message) {
  std::lock_guard<std::mutex> lock(g_sizesLock);
  auto it = g_recordSizes.find(message);
  return it == g_recordSizes.end() ? RecordShape() : it->second;
}

// The address of the message's record, or null when it declares none.
const uint8_t* RecordAddress(const RecordShape& shape, WPARAM wParam, LPARAM lParam) {
  // Size 0 means no record is declared, and then neither parameter is read as a pointer.
  if (shape.size == 0) return nullptr;
  return shape.param == RecordParam::kWParam ? reinterpret_cast<const uint8_t*>(wParam)
                                             : reinterpret_cast<const uint8_t*>(lParam);
}

}  // namespace

// One message, shared through shared_ptr by the queue, a waiting sender and Run, so it outlives
// whichever of them lets go first.
struct MsgTarget::Pending {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<uint8_t> record;  // copy of the record lParam or wParam named, if any
  RecordParam recordParam = RecordParam::kLParam;
  bool isSend = false;
  // Completion of a send; guarded by the target's m_.
  bool done = false;
  LRESULT result = 0;
};

// Size 0 erases the entry. As an example, SetRecordSize(m, 24, RecordParam::kWParam) makes every
// queued send of m copy 24 bytes from the address in wParam.
void SetRecordSize(UINT message, size_t size, RecordParam param) {
  std::lock_guard<std::mutex> lock(g_sizesLock);
  if (size == 0) {
    g_recordSizes.erase(message);
  } else {
    g_recordSizes[message] = RecordShape{size, param};
  }
}

Hwnd::Hwnd(const MsgTarget* target) : serial_(target != nullptr ? target->serial_ : 0) {}

// The target enters g_live only at the end, once handler_ and the dispatcher are set. If Start
// fails, stopping_ makes Post and Send refuse even though the handle resolves.
MsgTarget::MsgTarget(Handler handler)
    : serial_(g_nextSerial.fetch_add(1, std::memory_order_relaxed)), handler_(std::move(handler)) {
  if (!dispatcher_.Start([this] { Run(); })) {
    // Without its thread the target behaves as a destroyed window: nothing
    // is delivered.
    stopping_ = true;
  }
  std::lock_guard<std::mutex> live(g_liveLock);
  g_live.value.emplace(serial_, this);
}

MsgTarget::~MsgTarget() { Shutdown(); }

// Erasing from g_live first stops new lookups from finding the target. Waiting for senders_ to
// reach 0 keeps m_ and cv_ alive until the last sender has left, and only then is the dispatcher
// joined.
void MsgTarget::Shutdown() {
  {
    std::lock_guard<std::mutex> live(g_liveLock);
    g_live.value.erase(serial_);
  }
  {
    std::unique_lock<std::mutex> lock(m_);
    stopping_ = true;
    // Dropped sends are marked done with their result still 0, so their senders return 0.
    for (auto& p : queue_) p->done = true;
    queue_.clear();
    cv_.notify_all();
    // Senders still waiting must leave before the target goes away.
    cv_.wait(lock, [this] { return senders_ == 0; });
  }
  dispatcher_.Join();
}

// For a queued send, the handler is pointed at the record copy held in Pending, which Run keeps
// alive through its shared_ptr until the handler returns.
LRESULT MsgTarget::Dispatch(Pending& p) {
  WPARAM wParam = p.wParam;
  LPARAM lParam = p.lParam;
  if (!p.record.empty()) {
    if (p.recordParam == RecordParam::kWParam) {
      wParam = reinterpret_cast<WPARAM>(p.record.data());
    } else {
      lParam = reinterpret_cast<LPARAM>(p.record.data());
    }
  }
  if (!handler_) return 0;
  return handler_(this, p.message, wParam, lParam);
}

// m_ is held except while the handler runs, so messages can be queued and stopping_ can be set
// during a long handler. handled_ is raised only after result and done are set, and Flush compares
// it with queued_.
void MsgTarget::Run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Pending> p = queue_.front();
    queue_.pop_front();
    lock.unlock();
    LRESULT r = Dispatch(*p);
    lock.lock();
    p->result = r;
    p->done = true;
    ++handled_;
    cv_.notify_all();
  }
}

// A post never copies a record, so the handler gets lParam and wParam exactly as given.
bool MsgTarget::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Pending> p;
  try {
    p = std::make_shared<Pending>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  p->message = message;
  p->wParam = wParam;
  p->lParam = lParam;
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return false;
  try {
    queue_.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++queued_;
  cv_.notify_all();
  return true;
}

LRESULT MsgTarget::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendEntered(std::unique_lock<std::mutex>(), message, wParam, lParam);
}

// When called from SendMessageW, `live` holds g_liveLock until senders_ is raised, so Shutdown
// either never finds this target or waits for this sender.
LRESULT MsgTarget::SendEntered(std::unique_lock<std::mutex> live, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  if (IsDispatcherThread()) {
    // The target lives until its dispatcher, this thread, returns.
    if (live.owns_lock()) live.unlock();
    // On the dispatcher thread the message is handled at once, because queuing it would wait on
    // this very thread. The handler gets the caller's own pointers and no record copy.
    Pending direct{message, wParam, lParam, {}, RecordParam::kLParam, true};
    return Dispatch(direct);
  }
  std::shared_ptr<Pending> p;
  std::list<std::shared_ptr<Pending>> node;  // joins the queue without allocating under m_
  try {
    p = std::make_shared<Pending>();
    p->message = message;
    p->wParam = wParam;
    p->lParam = lParam;
    p->isSend = true;
    // The record is copied before the sender can return, so it may live on the sender's stack and
    // still be handled after a stopped sender has left.
    RecordShape shape = RecordShapeOf(message);
    if (const uint8_t* src = RecordAddress(shape, wParam, lParam)) {
      p->record.assign(src, src + shape.size);
      p->recordParam = shape.param;
    }
    node.push_back(p);
  } catch (const std::bad_alloc&) {
    // Nothing was queued, so the send is refused with 0.
    return 0;
  }
  // A null token means the thread has none, and then the wait ends only when the message is done.
  const core::StopToken* token = core::ThisThreadStopToken();
  std::unique_lock<std::mutex> lock(m_);
  // Refused before senders_ is raised, so Shutdown's wait does not count this caller.
  if (stopping_) return 0;
  queue_.splice(queue_.end(), node);
  ++queued_;
  ++senders_;
  cv_.notify_all();
  // senders_ keeps the target alive from here on.
  if (live.owns_lock()) live.unlock();
  // A stop of the thread's token wakes this wait. The registration is made
  // and ended with m_ unlocked; senders_ keeps the target alive meanwhile.
  lock.unlock();
  std::optional<core::StopToken::WakeOnStop> wake(std::in_place, token, m_, cv_);
  lock.lock();
  for (;;) {
    LRESULT result = 0;
    bool leave = false;
    // done also comes from Shutdown clearing the queue, in which case result is still 0.
    if (p->done) {
      result = p->result;
      leave = true;
    } else if (token && token->StopRequested()) {
      leave = true;
    }
    if (leave) {
      lock.unlock();
      // senders_ is lowered only after the wake registration has ended, so Shutdown cannot finish
      // while that registration still refers to m_ and cv_.
      wake.reset();
      lock.lock();
      --senders_;
      cv_.notify_all();
      return result;
    }
    // Every wake, spurious ones included, rechecks done and the token.
    cv_.wait(lock);
  }
}

// Takes a snapshot of queued_ and waits for handled_ to reach it. For example, with queued_ 7 and
// handled_ 5 it returns true once two more messages are handled. Direct sends move neither count,
// and a stopping target returns true even though its messages were dropped.
bool MsgTarget::Flush(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_);
  uint64_t target = queued_;
  return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return stopping_ || handled_ >= target; });
}

MsgTarget* LiveTarget(HWND hwnd) {
  std::lock_guard<std::mutex> live(g_liveLock);
  return LiveLocked(hwnd);
}

// g_liveLock is held across Post, so the target cannot be erased and destroyed between the lookup
// and the queueing.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> live(g_liveLock);
  MsgTarget* target = LiveLocked(hwnd);
  if (target == nullptr) return FALSE;
  return target->Post(message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock<std::mutex> live(g_liveLock);
  MsgTarget* target = LiveLocked(hwnd);
  if (target == nullptr) return 0;
  return target->SendEntered(std::move(live), message, wParam, lParam);
}

// On failure node_ is left empty and Reserved() reports false.
ReservedPost::ReservedPost() noexcept {
  try {
    node_.push_back(std::make_shared<MsgTarget::Pending>());
  } catch (const std::bad_alloc&) {
    node_.clear();
  }
}

// The lock order, g_liveLock then m_, matches SendMessageW. A refusal keeps the node for another
// try. A success splices it into the queue without allocating, which leaves node_ empty so that
// later calls return FALSE.
BOOL ReservedPost::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (node_.empty()) return FALSE;
  std::lock_guard<std::mutex> live(g_liveLock);
  MsgTarget* target = LiveLocked(hwnd);
  if (target == nullptr) return FALSE;
  // Fields are overwritten on each attempt. isSend stays false and no record is copied.
  MsgTarget::Pending& p = *node_.front();
  p.message = message;
  p.wParam = wParam;
  p.lParam = lParam;
  std::lock_guard<std::mutex> lock(target->m_);
  if (target->stopping_) return FALSE;
  target->queue_.splice(target->queue_.end(), node_);
  ++target->queued_;
  target->cv_.notify_all();
  return TRUE;
}

RecordingTarget::RecordingTarget(Hook hook)
    : MsgTarget([this](HWND, UINT m, WPARAM w, LPARAM l) { return Record(m, w, l); }), hook_(std::move(hook)) {}

// Runs before hook_, rm_ and messages_ are destroyed, since Record uses them. The base destructor
// then calls Shutdown again.
RecordingTarget::~RecordingTarget() { Shutdown(); }

// Runs on the dispatcher thread, or on the caller's thread for a direct send made from it. The
// record is copied again from whatever pointer the handler received, which for a queued send is
// the Pending's copy.
LRESULT RecordingTarget::Record(UINT message, WPARAM wParam, LPARAM lParam) {
  Message m{message, wParam, lParam, {}, std::this_thread::get_id()};
  RecordShape shape = RecordShapeOf(message);
  if (const uint8_t* src = RecordAddress(shape, wParam, lParam)) m.record.assign(src, src + shape.size);
  {
    std::lock_guard<std::mutex> lock(rm_);
    messages_.push_back(m);
  }
  rcv_.notify_all();
  return hook_ ? hook_(m) : 0;
}

std::vector<RecordingTarget::Message> RecordingTarget::Messages() {
  std::lock_guard<std::mutex> lock(rm_);
  return messages_;
}

size_t RecordingTarget::Count() {
  std::lock_guard<std::mutex> lock(rm_);
  return messages_.size();
}

// Flushes first, with the 5000 ms default and its result ignored, so that messages queued before
// the call are counted.
size_t RecordingTarget::CountOf(UINT message) {
  Flush();
  std::lock_guard<std::mutex> lock(rm_);
  size_t n = 0;
  for (const auto& m : messages_) n += m.message == message;
  return n;
}

bool RecordingTarget::WaitForCount(size_t count, DWORD ms) {
  std::unique_lock<std::mutex> lock(rm_);
  return rcv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= count; });
}

std::thread::id RecordingTarget::DispatcherId() {
  std::lock_guard<std::mutex> lock(rm_);
  return messages_.empty() ? std::thread::id() : messages_.front().thread;
}

}  // namespace msg
