// The setup program as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FolderFunctions.h"
#include "core/text.h"

extern char** environ;

namespace {

using namespace std::chrono;

class SetupProgram {
 public:
  explicit SetupProgram(const std::string& root) {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + root,
                                    "HOME=" + root,
                                    "XDG_CACHE_HOME=" + root + "/cache",
                                    "XDG_DATA_HOME=" + root + "/data",
                                    "TMPDIR=" + root,
                                    "QT_QPA_PLATFORM=offscreen",
                                    "LANG=C"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("PATH=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
          entry.rfind("LSAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = SETUP_PROGRAM;
    char* argv[] = {program, nullptr};
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~SetupProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // True when the program ended within `limit`; its exit status in *status.
  bool WaitForEnd(milliseconds limit, int* status) {
    const auto deadline = steady_clock::now() + limit;
    do {
      if (::waitpid(pid_, status, WNOHANG) == pid_) return ended_ = true;
      std::this_thread::sleep_for(milliseconds(10));
    } while (steady_clock::now() < deadline);
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// True when process `pid` holds a lock on `file` (as /proc/locks lists it).
bool HoldsLock(pid_t pid, const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder;
    fields >> number >> kind >> mode >> access >> holder;
    if (holder == std::to_string(pid) && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST(IntegrationSetupProgram, SecondCopyExitsAtOnceWhileTheFirstRuns) {
  char pattern[] = "/tmp/setup-twice-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  {
    SetupProgram first(root);
    ASSERT_GT(first.Pid(), 0);
    const auto deadline = steady_clock::now() + seconds(60);
    while (!HoldsLock(first.Pid(), root + "/Setup qzdvr.lock") && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(HoldsLock(first.Pid(), root + "/Setup qzdvr.lock")) << "the first copy never took its lock";

    SetupProgram second(root);
    int status = -1;
    // Generous: the machine may be busy. A second copy that showed its first
    // page would wait there for ever.
    ASSERT_TRUE(second.WaitForEnd(seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int firstStatus = 0;
    EXPECT_FALSE(first.WaitForEnd(milliseconds(0), &firstStatus)) << "the first copy still shows its page";
  }
  DeleteFolderTree(core::Utf8ToUtf16(root));
}

}  // namespace
