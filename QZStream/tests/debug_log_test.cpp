// The debug log: its line form, appending, links, the size bound, and lines
// of many threads.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/file.h"
#include "record/DebugLog.h"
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
