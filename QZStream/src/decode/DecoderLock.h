// The process-wide decoder lock.
//
// FFmpeg's codec open and close must not run on two threads at once. One lock
// serialises them for every decoder of the process: CreateDecoderLock makes it
// at process attach, DeleteDecoderLock deletes it at detach, and CreateDecoder
// hands it to every decoder it makes through CVideoDecoder::SetLock. The lock
// is a recursive core::CriticalSection; clients never take it themselves.
#pragma once

#include "core/sync.h"

// Null before attach and after detach; a decoder given null locks nothing.
extern core::CriticalSection* g_pDecoderLock;

// Makes the lock when there is none yet (attach); a failed allocation leaves
// it null.
void CreateDecoderLock();
// Deletes the lock and clears g_pDecoderLock (detach). No decoder may be
// opening or closing at the time.
void DeleteDecoderLock();

// Holds a decoder lock, when there is one, for a scope.
class OptionalLock {
 public:
  explicit OptionalLock(core::CriticalSection* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->Enter();
  }
  ~OptionalLock() {
    if (lock_ != nullptr) lock_->Leave();
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  core::CriticalSection* lock_;
};
