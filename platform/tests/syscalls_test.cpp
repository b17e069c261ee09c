/*
 * Checks that core::Sys() routes send, recv and malloc through a table where a scoped FailNth
 * makes a chosen call fail with a given errno for a given number of calls, and restores normal
 * behaviour when the scope ends.
 */
#include "core/syscalls.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

TEST(Syscalls, FailsExactlyTheNthCall) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    // Only the second send fails; the calls before and after it go through.
    core::testing::FailNth fail(core::testing::Call::Send, 2, ECONNRESET);
    EXPECT_EQ(core::Sys().send(sv[0], "a", 1, MSG_NOSIGNAL), 1);
    errno = 0;
    EXPECT_EQ(core::Sys().send(sv[0], "b", 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(core::Sys().send(sv[0], "c", 1, MSG_NOSIGNAL), 1);
    // Calls() counts every call seen in the scope, failed ones included.
    EXPECT_EQ(fail.Calls(), 3);
  }
  char buf[4] = {};
  {
    core::testing::FailNth fail(core::testing::Call::Recv, 1, EINTR);
    EXPECT_EQ(core::Sys().recv(sv[1], buf, sizeof buf, 0), -1);
    EXPECT_EQ(errno, EINTR);
  }
  // The injected recv failure consumed nothing, so the next read gets both bytes that were sent,
  // "a" and "c".
  EXPECT_EQ(core::Sys().recv(sv[1], buf, sizeof buf, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "ac");
  {
    // The last argument is the number of failures: the first two mallocs fail and the third
    // succeeds.
    core::testing::FailNth fail(core::testing::Call::Malloc, 1, 0, 2);
    EXPECT_EQ(core::Sys().malloc(16), nullptr);
    EXPECT_EQ(core::Sys().malloc(16), nullptr);
    void* p = core::Sys().malloc(16);
    EXPECT_NE(p, nullptr);
    core::Sys().free(p);
  }
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
