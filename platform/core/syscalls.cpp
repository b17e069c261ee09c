/*
 * Holds the system-call table that Sys() hands out, and the test hooks that make chosen calls of
 * one kind fail. The table starts as a copy of the real calls. A FailNth swaps one entry for a
 * Failing wrapper that counts every call in its Injection slot and fails those in the slot's
 * range; its destructor puts the real entry back. The wrappers call g_real directly, so a failing
 * entry never goes through the table again.
 */
#include "core/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The compiler refuses the build when the tables would need code at load.
#if defined(__clang__)
#define QZ_CONSTINIT [[clang::require_constant_initialization]]
#else
#define QZ_CONSTINIT __constinit
#endif

namespace core {
namespace {

// Both tables are constant-initialised: they hold their entries before any
// initialiser of any library runs, so a library's load-time code may use
// them whatever the order of the initialisers.
// openat is variadic; the table takes its mode always.
int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) { return ::openat(dirfd, path, flags, mode); }

// Entries follow the order of the Syscalls fields. Being constexpr, it is both the starting table
// and the source each FailNth restores from.
constexpr Syscalls g_real = {
    ::recv, ::send, ::write, ::pwrite, ::writev, RealOpenat, ::mkdirat, ::malloc, ::free, ::pthread_create,
    ::rename, ::flock,
};
// Copied from g_real at compile time, so Sys() works even in load-time code that runs before any
// dynamic initialiser.
QZ_CONSTINIT Syscalls g_table = g_real;

// One injection slot per Call; this relies on Flock being the last enumerator, which gives 11
// slots.
constexpr int kKinds = static_cast<int>(testing::Call::Flock) + 1;

struct Injection {
  std::atomic<int> seen{0};
  std::atomic<int> first{0};
  std::atomic<int> last{0};
  std::atomic<int> error{0};
};
Injection g_inject[kKinds];

// Counts the call; true when it is one of the calls to fail.
bool Hit(testing::Call which) {
  // Every call is counted, failing or not. For FailNth(Write, 3, EIO, 2), first is 3 and last is
  // 4, so calls 3 and 4 fail while 1, 2 and 5 pass.
  Injection& in = g_inject[static_cast<int>(which)];
  int n = in.seen.fetch_add(1) + 1;
  return n >= in.first.load() && n <= in.last.load();
}

int ErrorOf(testing::Call which) { return g_inject[static_cast<int>(which)].error.load(); }

ssize_t FailingRecv(int fd, void* buf, size_t len, int flags) {
  if (Hit(testing::Call::Recv)) {
    errno = ErrorOf(testing::Call::Recv);
    return -1;
  }
  return g_real.recv(fd, buf, len, flags);
}

ssize_t FailingSend(int fd, const void* buf, size_t len, int flags) {
  if (Hit(testing::Call::Send)) {
    errno = ErrorOf(testing::Call::Send);
    return -1;
  }
  return g_real.send(fd, buf, len, flags);
}

ssize_t FailingWrite(int fd, const void* buf, size_t len) {
  if (Hit(testing::Call::Write)) {
    errno = ErrorOf(testing::Call::Write);
    return -1;
  }
  return g_real.write(fd, buf, len);
}

ssize_t FailingPwrite(int fd, const void* buf, size_t len, off_t offset) {
  if (Hit(testing::Call::Pwrite)) {
    errno = ErrorOf(testing::Call::Pwrite);
    return -1;
  }
  return g_real.pwrite(fd, buf, len, offset);
}

ssize_t FailingWritev(int fd, const struct iovec* iov, int count) {
  if (Hit(testing::Call::Writev)) {
    errno = ErrorOf(testing::Call::Writev);
    return -1;
  }
  return g_real.writev(fd, iov, count);
}

int FailingOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  if (Hit(testing::Call::Openat)) {
    errno = ErrorOf(testing::Call::Openat);
    return -1;
  }
  return g_real.openat(dirfd, path, flags, mode);
}

int FailingMkdirat(int dirfd, const char* path, mode_t mode) {
  if (Hit(testing::Call::Mkdirat)) {
    errno = ErrorOf(testing::Call::Mkdirat);
    return -1;
  }
  return g_real.mkdirat(dirfd, path, mode);
}

void* FailingMalloc(size_t size) {
  // malloc signals failure by null alone; errno is left as it was.
  if (Hit(testing::Call::Malloc)) return nullptr;
  return g_real.malloc(size);
}

int FailingThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  // pthread_create reports failure by its return value, not errno, so the error itself is
  // returned.
  if (Hit(testing::Call::ThreadCreate)) return ErrorOf(testing::Call::ThreadCreate);
  return g_real.pthread_create(thread, attr, start, arg);
}

int FailingRename(const char* from, const char* to) {
  if (Hit(testing::Call::Rename)) {
    errno = ErrorOf(testing::Call::Rename);
    return -1;
  }
  return g_real.rename(from, to);
}

int FailingFlock(int fd, int operation) {
  if (Hit(testing::Call::Flock)) {
    errno = ErrorOf(testing::Call::Flock);
    return -1;
  }
  return g_real.flock(fd, operation);
}

}  // namespace

Syscalls& Sys() { return g_table; }

namespace testing {

FailNth::FailNth(Call which, int nth, int error, int times) : which_(which) {
  Injection& in = g_inject[static_cast<int>(which)];
  // The range is set before the entry is swapped, so the first call through the wrapper already
  // sees it.
  in.seen = 0;
  in.first = nth;
  in.last = nth + times - 1;
  in.error = error;
  switch (which) {
    case Call::Recv: g_table.recv = FailingRecv; break;
    case Call::Send: g_table.send = FailingSend; break;
    case Call::Write: g_table.write = FailingWrite; break;
    case Call::Pwrite: g_table.pwrite = FailingPwrite; break;
    case Call::Writev: g_table.writev = FailingWritev; break;
    case Call::Malloc: g_table.malloc = FailingMalloc; break;
    case Call::ThreadCreate: g_table.pthread_create = FailingThreadCreate; break;
    case Call::Openat: g_table.openat = FailingOpenat; break;
    case Call::Mkdirat: g_table.mkdirat = FailingMkdirat; break;
    case Call::Rename: g_table.rename = FailingRename; break;
    case Call::Flock: g_table.flock = FailingFlock; break;
  }
}

FailNth::~FailNth() {
  switch (which_) {
    case Call::Recv: g_table.recv = g_real.recv; break;
    case Call::Send: g_table.send = g_real.send; break;
    case Call::Write: g_table.write = g_real.write; break;
    case Call::Pwrite: g_table.pwrite = g_real.pwrite; break;
    case Call::Writev: g_table.writev = g_real.writev; break;
    case Call::Malloc: g_table.malloc = g_real.malloc; break;
    case Call::ThreadCreate: g_table.pthread_create = g_real.pthread_create; break;
    case Call::Openat: g_table.openat = g_real.openat; break;
    case Call::Mkdirat: g_table.mkdirat = g_real.mkdirat; break;
    case Call::Rename: g_table.rename = g_real.rename; break;
    case Call::Flock: g_table.flock = g_real.flock; break;
  }
  // Clearing the range after the real entry is back leaves the slot failing nothing until the next
  // FailNth.
  Injection& in = g_inject[static_cast<int>(which_)];
  in.first = 0;
  in.last = 0;
}

// Counts every call through the wrapper since construction, including the failed ones.
int FailNth::Calls() const { return g_inject[static_cast<int>(which_)].seen.load(); }

}  // namespace testing
}  // namespace core
