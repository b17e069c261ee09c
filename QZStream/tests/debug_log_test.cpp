// The debug log: its line form, appending, links, pipes, the size bound and
// its rotation, and lines of many threads and of two processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/file.h"
#include "log/DebugLog.h"
#include "record_fixture.h"

namespace {

// Runs the test in a temporary current directory.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  std::string Log(const std::string& name = DEBUG_LOG_FILE) {
    std::string s;
    core::ReadWholeFile(dir_.path() + "/" + name, &s);
    return s;
  }
  rectest::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(DebugLogTest, LinesCarryTheUtcMinuteSecondAndMillisecondAndAppend) {
  rectest::ClockScope time(1772445907042 /* 2026-03-02 10:05:07.042 UTC */);
  WriteDebugLog("stop", DEBUG_LOG_FILE);
  EXPECT_EQ(Log(), "05  7 042------stop");
  time.clock.AdvanceMs(1000);
  WriteDebugLogFormat(LOG_CONNECT_TO_SERVER, 12);  // no line end
  WriteDebugLogFormat(LOG_BEGIN_RECORD);
  WriteDebugLogFormat(LOG_STOP_RECORD);
  EXPECT_EQ(Log(), "05  7 042------stop"
                   "05  8 042------m_Socket======ConnectToServer======12"
                   "05  8 042------\xe5\xbc\x80\xe5\xa7\x8b\xe5\xbd\x95\xe5\x83\x8f\r\n"
                   "05  8 042------\xe5\x81\x9c\xe6\xad\xa2\xe5\xbd\x95\xe5\x83\x8f\r\n");
  std::string bytes = "unchanged";
  EXPECT_EQ(ToMultiByteLine("", &bytes), 0);
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_EQ(ToMultiByteLine("a\xffz", &bytes), 5) << "an invalid byte becomes U+FFFD";
}

TEST_F(DebugLogTest, MotionLinesKeepTheirTexts) {
  rectest::ClockScope time(1772445907042);
  WriteDebugLogFormat(LOG_MOTION_FLAG, 1, 0);
  WriteDebugLogFormat(LOG_MOTION_KEPT, 1);
  WriteDebugLogFormat(LOG_NO_MOTION, 0);
  WriteDebugLogFormat(LOG_MOTION_GAP, 11);
  EXPECT_EQ(Log(), "05  7 042------Flag =1,m_bHasBeginRecor=0\r\n"
                   "05  7 042------Reserve =------------1\r\n"
                   "05  7 042------Reserve =-----------0\r\n"
                   "05  7 042------m_curtime- m_pretime=11\r\n");
}

TEST_F(DebugLogTest, LinkInPlaceOfTheLogIsNotFollowed) {
  const std::string target = dir_.path() + "/elsewhere";
  ASSERT_TRUE(core::WriteWholeFile(target, "keep"));
  ASSERT_EQ(::symlink(target.c_str(), DEBUG_LOG_FILE), 0);
  WriteDebugLog("line\r\n", DEBUG_LOG_FILE);
  std::string kept;
  core::ReadWholeFile(target, &kept);
  EXPECT_EQ(kept, "keep");
}

// A log whose first bytes are `first` and that lacks `room` bytes of its
// bound (the rest is a hole).
void LogNearItsBound(const std::string& first, int64_t room) {
  core::File f;
  ASSERT_TRUE(f.Open(DEBUG_LOG_FILE, core::File::Mode::Truncate));
  ASSERT_TRUE(f.Write(first.data(), first.size()));
  ASSERT_TRUE(f.Truncate(static_cast<uint64_t>(DEBUG_LOG_LIMIT - room)));
}

// `length` bytes of `path` from `offset` (fewer where it ends).
std::string ReadPart(const std::string& path, uint64_t offset, size_t length) {
  core::File f;
  if (!f.Open(path, core::File::Mode::Read)) return "";
  std::string s(length, '\0');
  const ssize_t n = f.Pread(s.data(), length, offset);
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

// A FIFO at the log's name never holds a line up, with or without a reader,
// and takes no line. A writer that did block is let go by a reader opened
// here, so the test fails rather than hangs.
TEST_F(DebugLogTest, PipeInPlaceOfTheLogNeitherBlocksNorTakesTheLine) {
  ASSERT_EQ(::mkfifo(DEBUG_LOG_FILE, 0600), 0);
  for (bool reader : {false, true}) {
    const int in = reader ? ::open(DEBUG_LOG_FILE, O_RDONLY | O_NONBLOCK) : -1;
    auto line = std::async(std::launch::async, [] { WriteDebugLog("line\r\n", DEBUG_LOG_FILE); });
    const bool returned = line.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    int release = -1;
    if (!returned) release = ::open(DEBUG_LOG_FILE, O_RDONLY | O_NONBLOCK);
    line.wait();
    EXPECT_TRUE(returned) << (reader ? "with" : "without") << " a reader";
    if (in >= 0) {
      char buf[64];
      EXPECT_LE(::read(in, buf, sizeof buf), 0) << "a line went into the pipe";
      ::close(in);
    }
    if (release >= 0) ::close(release);
  }
  struct stat st{};
  ASSERT_EQ(::lstat(DEBUG_LOG_FILE, &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DebugLogTest, LogPastItsBoundStartsAgainBesideTheOldOne) {
  {
    core::File f;
    ASSERT_TRUE(f.Open(DEBUG_LOG_FILE, core::File::Mode::Truncate));
    ASSERT_TRUE(f.Truncate(DEBUG_LOG_LIMIT));
  }
  ASSERT_TRUE(core::WriteWholeFile("1.txt.old", "older"));
  WriteDebugLog("over\r\n", DEBUG_LOG_FILE);
  EXPECT_EQ(std::filesystem::file_size("1.txt.old"), static_cast<uintmax_t>(DEBUG_LOG_LIMIT) + 6 + 15);
  EXPECT_FALSE(core::PathExists(DEBUG_LOG_FILE));
  WriteDebugLog("next\r\n", DEBUG_LOG_FILE);
  EXPECT_EQ(Log().substr(15), "next\r\n");
}

// A folder at "1.txt.old" cannot be replaced: the log starts afresh rather
// than grow past its bound, and the folder stays as it is.
TEST_F(DebugLogTest, LogThatCannotBeRenamedStartsAfreshWithinItsBound) {
  ASSERT_TRUE(core::CreateDirectory("1.txt.old"));
  ASSERT_TRUE(core::WriteWholeFile("1.txt.old/keep", "kept"));
  LogNearItsBound("first\r\n", 50);
  for (int i = 0; i < 5; ++i) {
    WriteDebugLog("line " + std::to_string(i) + "\r\n", DEBUG_LOG_FILE);
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(DEBUG_LOG_FILE)), DEBUG_LOG_LIMIT) << i;
  }
  EXPECT_LT(std::filesystem::file_size(DEBUG_LOG_FILE), 100u);
  WriteDebugLog("next\r\n", DEBUG_LOG_FILE);
  EXPECT_EQ(Log().substr(Log().size() - 6), "next\r\n");
  EXPECT_EQ(Log("1.txt.old/keep"), "kept");
}

// Two processes writing the log as it passes its bound rename it once: the
// older log is the whole of "1.txt.old" (its first line included) and every
// line of both is in one of the two files, once. The race is short, so it
// is run many times.
TEST_F(DebugLogTest, ProcessesSharingTheFolderRotateOnce) {
  constexpr int kRounds = 60;
  constexpr int kLines = 100;
  constexpr int64_t kRoom = 400;
  const std::string old = std::string(DEBUG_LOG_FILE) + ".old";
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove(old);
    LogNearItsBound("first\n", kRoom);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
      pids[p] = ::fork();
      ASSERT_GE(pids[p], 0);
      if (pids[p] == 0) {
        ::close(go[1]);
        char b;
        (void)!::read(go[0], &b, 1);  // both start when the pipe closes
        for (int i = 0; i < kLines; ++i) {
          WriteDebugLog("p" + std::to_string(p) + " " + std::to_string(i) + "\n", DEBUG_LOG_FILE);
        }
        ::_exit(0);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(ReadPart(old, 0, 6), "first\n") << "round " << round << ": the older log was lost";
    const uint64_t tail = static_cast<uint64_t>(DEBUG_LOG_LIMIT - kRoom);
    std::istringstream lines(ReadPart(old, tail, 1 << 20) + Log());
    std::multiset<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 15) seen.insert(line.substr(15));
    }
    ASSERT_EQ(seen.size(), 2u * kLines) << "round " << round;
    for (int p = 0; p < 2; ++p) {
      for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(seen.count("p" + std::to_string(p) + " " + std::to_string(i)), 1u) << "round " << round;
      }
    }
  }
}

TEST_F(DebugLogTest, UnwritableDirectoryLosesTheLineQuietly) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0500), 0);
  WriteDebugLog("lost\r\n", DEBUG_LOG_FILE);
  ::chmod(dir_.path().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_FALSE(core::PathExists(DEBUG_LOG_FILE));
  }
}

class DebugLogThreads : public DebugLogTest {};

TEST_F(DebugLogThreads, LinesOfManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        WriteDebugLog("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x') + "\n",
                      DEBUG_LOG_FILE);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream in(Log());
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    ASSERT_EQ(line.substr(9, 6), "------") << line;
    ASSERT_EQ(line.substr(line.size() - 200), std::string(200, 'x')) << line;
    seen.insert(line.substr(15, line.size() - 215));
  }
  EXPECT_EQ(seen.size(), 1600u);
}

}  // namespace
