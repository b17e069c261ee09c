// The minimal host as a user runs it: its time limit bounds the whole run,
// connecting included, a signal ends it promptly, however many servers are
// slow to answer, and it tells once of each channel that does not start or
// does not record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dvrsim/records.h"
#include "dvrsim/server.h"
#include "record_fixture.h"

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

// `errPath` non-empty: stderr goes to that file and the program runs in
// its folder.
pid_t StartQzview(std::vector<std::string> args, const std::string& errPath = std::string()) {
  args.insert(args.begin(), QZ_QZVIEW_PROGRAM);
  std::vector<std::string> env = {"QZ_VIDEO=memory", "QZ_AUDIO=none"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string folder = errPath.substr(0, errPath.rfind('/'));
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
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

struct QzviewRun {
  int exitCode = -1;  // -1: it did not exit by itself
  std::string err;
};

// Runs qzview to its end (killed after a generous minute) in `dir`, which
// receives its stderr.
QzviewRun RunQzview(const rectest::TempDir& dir, const std::vector<std::string>& args,
                    const std::function<void(pid_t)>& meanwhile = nullptr) {
  QzviewRun run;
  const std::string errPath = dir.File("stderr.txt");
  const pid_t pid = StartQzview(args, errPath);
  if (pid <= 0) return run;
  if (meanwhile) meanwhile(pid);
  int status = 0;
  WaitEnded(pid, 60000, &status);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(errPath);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const char kStillConnecting[] = "qzview: ending while servers are still connecting\n";

// Eight servers that never reply, each connect waiting 8 s for its reply:
// a run of 2 s ends by its time, while they all still connect, with status
// 0; a run that waited for them would tell each one's failed connect.
TEST(IntegrationQzview, TimeLimitBoundsARunWithEightSilentServers) {
  SilentServers servers;
  std::vector<std::string> args = {"--seconds", "2"};
  for (const std::string& a : servers.Arguments()) args.push_back(a);
  rectest::TempDir dir;
  const QzviewRun run = RunQzview(dir, args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, kStillConnecting);
  EXPECT_GE(servers.Connections(), 8) << "every server was asked at once";
}

// Terminated while every connect waits for its reply: it ends without
// waiting for them.
TEST(IntegrationQzview, TerminatedWhileConnectingEndsWithoutWaitingForReplies) {
  SilentServers servers;
  std::vector<std::string> args = {"--seconds", "60"};
  for (const std::string& a : servers.Arguments()) args.push_back(a);
  rectest::TempDir dir;
  const QzviewRun run = RunQzview(dir, args, [&](pid_t pid) {
    for (int i = 0; i < 6000 && servers.Connections() < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(servers.Connections(), 8);
    EXPECT_EQ(kill(pid, SIGTERM), 0);
  });
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, kStillConnecting);
}

// A DVR that streams the CIF clip in real time, over and over.
dvrsim::ServerConfig StreamingDvr(const std::string& address) {
  dvrsim::ServerConfig cfg;
  cfg.address = address;
  std::string error;
  cfg.streams[0] = dvrsim::LoadH264(std::string(QZ_H264_FIXTURES_DIR) + "/cif_baseline.264", {}, &error);
  EXPECT_FALSE(cfg.streams[0].empty()) << error;
  cfg.reply.width[0] = 352;
  cfg.reply.height[0] = 288;
  cfg.delivery.paced = true;
  cfg.delivery.loop = true;
  return cfg;
}

// One line names the channel as it was given and says why; the other
// channel streams on; the exit status is 1.
TEST(IntegrationQzview, ChannelThatCannotStartIsToldOnceAndExitsOne) {
  dvrsim::StreamServer good(StreamingDvr("127.4.4.1"));
  ASSERT_TRUE(good.Start());
  dvrsim::ServerConfig refusing;
  refusing.address = "127.4.4.2";
  refusing.faults.refuse = true;
  dvrsim::StreamServer refused(refusing);
  ASSERT_TRUE(refused.Start());
  const std::string goodChannel = "127.4.4.1:" + std::to_string(good.Port()) + "/0";
  struct Case {
    const char* what;
    std::string channel;
    std::string line;
  };
  const std::string longHost = std::string(48, 'h') + ":9000/1";
  const std::string refusedChannel = "127.4.4.2:" + std::to_string(refused.Port());
  const Case cases[] = {
      {"host of 48 bytes", longHost, longHost + " cannot be set up: host text too long (48 bytes, at most 47)"},
      {"connection refused", refusedChannel, refusedChannel + " does not stream: OnConnect failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rectest::TempDir dir;
    const QzviewRun run = RunQzview(dir, {"--seconds", "60", "--until-settled", goodChannel, c.channel});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(CountOf(run.err, "qzview: " + c.line + "\n"), 1) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
  }
  EXPECT_GE(good.RecordsSent(), 1);
}

// A channel told to record into a folder that cannot be made (its parent is
// a regular file, which stops root too) says so once, however long it
// streams on; one whose folder can be written says nothing.
TEST(IntegrationQzview, ChannelThatCannotRecordIsToldOnce) {
  dvrsim::StreamServer dvr(StreamingDvr("127.4.4.3"));
  ASSERT_TRUE(dvr.Start());
  const std::string channel = "127.4.4.3:" + std::to_string(dvr.Port()) + "/2";
  struct Case {
    const char* what;
    const char* folder;  // below the test's folder
    int exitCode;
    int lines;
  };
  const Case cases[] = {
      {"writable folder", "rec", 0, 0},
      {"parent is a regular file", "file/rec", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rectest::TempDir dir;
    std::ofstream(dir.File("file")) << "not a folder";
    const std::string folder = dir.File(c.folder);
    // Some 3 s after it began streaming the channel is judged; the run ends
    // once it was.
    const QzviewRun run = RunQzview(dir, {"--seconds", "60", "--until-settled", "--record", folder, channel});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(CountOf(run.err, "qzview: " + channel + " is not recording into " + folder + "\n"), c.lines)
        << run.err;
    EXPECT_EQ(CountOf(run.err, "qzview: "), c.lines) << run.err;
  }
}

// A DVR that goes away while qzview shows its channel, and stays away: once
// the one reconnect try (5 s on) is refused, one line names the channel, and
// the run ends with status 1. A live channel and a remote file.
TEST(IntegrationQzview, LostChannelIsToldOnceAndExitsOne) {
  rectest::TempDir served;
  {
    // A remote file of 4 s: the clip ten times over.
    rectest::ClockScope time;
    dvrsim::Records clip = dvrsim::LoadH264(std::string(QZ_H264_FIXTURES_DIR) + "/cif_baseline.264", {}, nullptr);
    dvrsim::Records records;
    for (int pass = 0; pass < 10; ++pass) {
      for (dvrsim::Record r : clip) {
        r.head.dwTimeStamp += static_cast<DWORD>(pass) * 400;
        records.push_back(r);
      }
    }
    const std::string made = rectest::MakeDvfFile(served.path(), rectest::Cif(), records, &time.clock);
    ASSERT_FALSE(made.empty());
    ASSERT_EQ(::rename(made.c_str(), (served.path() + "/long.dvf").c_str()), 0);
  }
  struct Case {
    const char* what;
    bool remote;
  };
  for (const Case& c : {Case{"live channel", false}, Case{"remote file", true}}) {
    SCOPED_TRACE(c.what);
    dvrsim::ServerConfig cfg = StreamingDvr("127.4.4.4");
    if (c.remote) cfg.fileFolder = served.path();
    dvrsim::StreamServer dvr(cfg);
    ASSERT_TRUE(dvr.Start());
    const std::string address = "127.4.4.4:" + std::to_string(dvr.Port());
    const std::string channel = c.remote ? address + "/7:long.dvf" : address + "/1";
    std::vector<std::string> args = {"--seconds", "60"};
    if (c.remote) args.push_back("--remote");
    args.push_back(channel);
    rectest::TempDir dir;
    const std::string errPath = dir.File("stderr.txt");
    const pid_t pid = StartQzview(args, errPath);
    ASSERT_GT(pid, 0);
    const std::string line = "qzview: " + channel + " is lost: its server went away\n";
    auto err = [&] {
      std::ifstream in(errPath);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int i = 0; i < 3000 && dvr.RecordsSent() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(dvr.RecordsSent(), 5);
    dvr.Stop();
    for (int i = 0; i < 4000 && CountOf(err(), line) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    int status = 0;
    WaitEnded(pid, 30000, &status);
    const std::string text = err();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text;
    EXPECT_EQ(CountOf(text, line), 1) << text;
    EXPECT_EQ(CountOf(text, "\n"), 1) << text;
  }
}

// A number on the command line that is not one is bad usage (status 2),
// before anything is started.
TEST(IntegrationQzview, MalformedNumberIsBadUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--seconds", "abc", "127.0.0.1:9000"},  {"--seconds", "5s", "127.0.0.1:9000"},
      {"--seconds", "", "127.0.0.1:9000"},     {"--seconds", "-1", "127.0.0.1:9000"},
      {"--size", "64x64junk", "127.0.0.1:9000"}, {"--size", "x480", "127.0.0.1:9000"},
      {"127.0.0.1:90a0"},                      {"127.0.0.1:9000/x"},
      {"--play", "--rate", "2.5", "a.dvf"},    {"--play", "--pause-at", "1e3", "a.dvf"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    rectest::TempDir dir;
    const QzviewRun run = RunQzview(dir, args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(CountOf(run.err, "usage: qzview"), 1) << run.err;
  }
}

}  // namespace
