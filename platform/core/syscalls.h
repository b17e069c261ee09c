// The overridable table of system calls.
//
// Every socket receive and send, every file write, rename and lock, every
// file and folder created below a folder held open, every allocation that the
// layer makes on the system's behalf and every thread start goes through this
// table, so a test can make the N-th call fail (SQLite's aSyscall habit).
// Replace entries only while no other thread is using them.
#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace core {

struct Syscalls {
  ssize_t (*recv)(int fd, void* buf, size_t len, int flags);
  ssize_t (*send)(int fd, const void* buf, size_t len, int flags);
  ssize_t (*write)(int fd, const void* buf, size_t len);
  ssize_t (*pwrite)(int fd, const void* buf, size_t len, off_t offset);
  ssize_t (*writev)(int fd, const struct iovec* iov, int count);
  int (*openat)(int dirfd, const char* path, int flags, mode_t mode);
  int (*mkdirat)(int dirfd, const char* path, mode_t mode);
  void* (*malloc)(size_t size);
  void (*free)(void* p);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
  int (*rename)(const char* from, const char* to);
  int (*flock)(int fd, int operation);
};

// The table in force.
Syscalls& Sys();

namespace testing {

enum class Call { Recv, Send, Write, Pwrite, Writev, Malloc, ThreadCreate, Openat, Mkdirat, Rename, Flock };

// While alive, makes calls number `nth` .. `nth + times - 1` (1-based,
// counted from construction) of `which` fail: the I/O and file calls return
// -1 with errno `error`, malloc returns null, pthread_create returns `error`. Other
// calls pass through to the real ones. One injection per call kind at a time.
class FailNth {
 public:
  FailNth(Call which, int nth, int error = 5 /* EIO */, int times = 1);
  ~FailNth();
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  // How many calls of the kind were seen so far.
  int Calls() const;

 private:
  Call which_;
};

}  // namespace testing
}  // namespace core
