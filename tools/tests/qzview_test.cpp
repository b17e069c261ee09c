// The minimal host as a user runs it: its time limit bounds the whole run,
// connecting included, and a signal ends it promptly, however many servers
// are slow to answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dvrsim/server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Eight DVRs that take the request and never answer it (each connect of the
// client waits for its reply up to 8 s).
class SilentServers {
 public:
  SilentServers() {
    for (int i = 0; i < 8; ++i) {
      dvrsim::ServerConfig cfg;
      cfg.address = "127.4.3." + std::to_string(i + 1);
      cfg.faults.neverAnswer = true;
      servers_.push_back(std::make_unique<dvrsim::StreamServer>(cfg));
      EXPECT_TRUE(servers_.back()->Start());
      arguments_.push_back(cfg.address + ":" + std::to_string(servers_.back()->Port()));
    }
  }
  const std::vector<std::string>& Arguments() const { return arguments_; }
  int Connections() const {
    int n = 0;
    for (const auto& s : servers_) n += s->Connections();
    return n;
  }

 private:
  std::vector<std::unique_ptr<dvrsim::StreamServer>> servers_;
  std::vector<std::string> arguments_;
};

pid_t StartQzview(std::vector<std::string> args) {
  args.insert(args.begin(), QZ_QZVIEW_PROGRAM);
  std::vector<std::string> env = {"QZ_VIDEO=memory", "QZ_AUDIO=none"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Milliseconds until `pid` ended (killed after `limitMs`), and its status.
long WaitEnded(pid_t pid, long limitMs, int* status) {
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); };
  while (elapsed() < limitMs) {
    if (waitpid(pid, status, WNOHANG) == pid) return elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return elapsed();
}

// Five seconds asked for, and 2.5 s to spare beyond what starting and
// ending the program costs on this machine and build (a run of no seconds:
// some 0.2 s, more under the sanitizers), still short of the 8 s that a
// reply wait takes; one server at a time, each waiting 8 s for its reply,
// took 71 s.
TEST(IntegrationQzview, TimeLimitBoundsARunWithEightSilentServers) {
  SilentServers servers;
  int status = 0;
  const pid_t quick = StartQzview({"--seconds", "0", servers.Arguments().front()});
  ASSERT_GT(quick, 0);
  const long overhead = WaitEnded(quick, 30000, &status);
  std::vector<std::string> args = {"--seconds", "5"};
  for (const std::string& a : servers.Arguments()) args.push_back(a);
  const pid_t pid = StartQzview(args);
  ASSERT_GT(pid, 0);
  EXPECT_LT(WaitEnded(pid, 30000, &status), 5000 + overhead + 2500) << "starting and ending take " << overhead << " ms";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(servers.Connections(), 8) << "every server was asked at once";
}

// Well short of the 8 s that the connects wait for their replies, with room
// for a loaded machine.
TEST(IntegrationQzview, TerminatedWhileConnectingEndsWithoutWaitingForReplies) {
  SilentServers servers;
  std::vector<std::string> args = {"--seconds", "60"};
  for (const std::string& a : servers.Arguments()) args.push_back(a);
  const pid_t pid = StartQzview(args);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && servers.Connections() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(servers.Connections(), 8);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  EXPECT_LT(WaitEnded(pid, 30000, &status), 4000);
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

}  // namespace
