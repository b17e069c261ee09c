// The setup program as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FolderFunctions.h"
#include "SetupDlg.h"
#include "TempFolder.h"
#include "core/file.h"
#include "core/text.h"

extern char** environ;

namespace {

std::string ReadFixture(const char* name) {
  std::string bytes;
  core::ReadWholeFile(std::string(SETUP_FIXTURES_DIR) + "/" + name, &bytes);
  return bytes;
}

using namespace std::chrono;

class SetupProgram {
 public:
  // Starts `program` in a root of its own; `env` adds to the environment
  // and `errors` (when given) receives its standard error.
  explicit SetupProgram(const std::string& root, const std::string& program = SETUP_PROGRAM,
                        std::vector<std::string> env = {}, const std::string& errors = "") {
    for (const std::string& e : {"XDG_RUNTIME_DIR=" + root, "HOME=" + root, "XDG_CACHE_HOME=" + root + "/cache",
                                 "XDG_DATA_HOME=" + root + "/data", "TMPDIR=" + root,
                                 std::string("QT_QPA_PLATFORM=offscreen"), std::string("LANG=C")})
      env.push_back(e);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("PATH=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
          entry.rfind("LSAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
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

// The program as a user runs it, to each of its ends, driven by a script
// of user actions: the exit code of each end, the boxes it showed, and no
// temporary folder left. (Run in the ASan build, a double free or a use
// after free at exit shows as an abort.)
TEST(IntegrationSetupProgram, EndsWithItsExitCodeOnEveryPath) {
  const std::string set = ReadFixture("set.rar");
  struct Case {
    const char* what;
    std::string archive;
    const char* script;
    int exitCode;
    std::vector<std::string> boxes;
  } cases[] = {
      {"language page closed", set, "close 142\n", 0, {}},
      {"Exit after the unpacking", set, "click 1055 142\nuntil-end 10 100000 138\nclick 1016 102\n", 0, {}},
      {"an install cancelled on its first page",
       set, "click 1055 142\nuntil-end 10 100000 138\nclick 1017 102\nclose 134\n", 0, {}},
      {"the extraction fails", set.substr(0, 3000), "click 1055 142\nuntil-end 10 100000 138\nanswer 1\nanswer 1\n",
       255, {"CRC error", "Extract setup files Failed!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/setup-ends-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string installer = root + "/installer/";
    ASSERT_TRUE(core::CreateDirectories(installer + "data"));
    ASSERT_TRUE(core::WriteWholeFile(installer + "data/Setup.rar", c.archive));
    std::string program;
    ASSERT_TRUE(core::ReadWholeFile(SETUP_PROGRAM, &program));
    ASSERT_TRUE(core::WriteWholeFile(installer + "setup", program));
    ASSERT_EQ(::chmod((installer + "setup").c_str(), 0755), 0);
    ASSERT_TRUE(core::WriteWholeFile(root + "/script", c.script));
    {
      SetupProgram run(root, installer + "setup", {"QZ_UI=scripted", "QZ_UI_SCRIPT=" + root + "/script"},
                       root + "/errors");
      ASSERT_GT(run.Pid(), 0);
      int status = -1;
      ASSERT_TRUE(run.WaitForEnd(seconds(120), &status));
      std::string errors;
      core::ReadWholeFile(root + "/errors", &errors);
      ASSERT_TRUE(WIFEXITED(status)) << errors;
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << errors;
      std::vector<std::string> boxes;
      std::istringstream lines(errors);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("scripted: box 0 ", 0) == 0) boxes.push_back(line.substr(16));
        EXPECT_EQ(line.rfind("scripted: error", 0), std::string::npos) << line;
      }
      EXPECT_EQ(boxes, c.boxes) << errors;
      // The lock file stays; nothing else is left in the temporary root.
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.path().filename().string().rfind("QZ-", 0) == 0) left.push_back(entry.path().string());
      EXPECT_TRUE(left.empty()) << left.front();
    }
    DeleteFolderTree(core::Utf8ToUtf16(root));
  }
}

// The installer's temporary folders below `root`.
std::vector<std::string> TempFolders(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().filename().string().rfind("QZ-", 0) == 0) found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

// An installer in a root of its own with the test set, run by scripts.
class ScriptedInstaller {
 public:
  // The installer lies in `folder` below the root.
  explicit ScriptedInstaller(const std::string& folder = "installer") {
    char pattern[] = "/tmp/setup-temp-XXXXXX";
    root_ = ::mkdtemp(pattern);
    installer_ = root_ + "/" + folder + "/";
    const std::string& installer = installer_;
    EXPECT_TRUE(core::CreateDirectories(installer + "data"));
    EXPECT_TRUE(core::WriteWholeFile(installer + "data/Setup.rar", ReadFixture("set.rar")));
    std::string program;
    EXPECT_TRUE(core::ReadWholeFile(SETUP_PROGRAM, &program));
    EXPECT_TRUE(core::WriteWholeFile(installer + "setup", program));
    EXPECT_EQ(::chmod((installer + "setup").c_str(), 0755), 0);
  }
  ~ScriptedInstaller() { DeleteFolderTree(core::Utf8ToUtf16(root_)); }
  const std::string& Root() const { return root_; }
  std::string Program() const { return installer_ + "setup"; }
  // The boxes the runs showed, from their standard error.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    std::istringstream lines(Errors());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("scripted: box 0 ", 0) == 0) boxes.push_back(line.substr(16));
      EXPECT_EQ(line.rfind("scripted: error", 0), std::string::npos) << line;
    }
    return boxes;
  }
  // Starts the installer with `script`; its single-instance lock lies in
  // `lockFolder` (below the root), its temporary folders in the root.
  std::unique_ptr<SetupProgram> Start(const std::string& script, const std::string& lockFolder = "",
                                      std::vector<std::string> env = {}) {
    const std::string file = root_ + "/script" + std::to_string(++runs_);
    EXPECT_TRUE(core::WriteWholeFile(file, script));
    env.push_back("QZ_UI=scripted");
    env.push_back("QZ_UI_SCRIPT=" + file);
    if (!lockFolder.empty()) {
      EXPECT_TRUE(core::CreateDirectories(root_ + "/" + lockFolder));
      env.push_back("XDG_RUNTIME_DIR=" + root_ + "/" + lockFolder);
    }
    return std::make_unique<SetupProgram>(root_, installer_ + "setup", env, root_ + "/errors");
  }
  std::string Errors() const {
    std::string errors;
    core::ReadWholeFile(root_ + "/errors", &errors);
    return errors;
  }
  // Starts an installer that unpacks the set and stays on its main dialog;
  // gives it once its temporary folder is unpacked and held, with the folder.
  std::unique_ptr<SetupProgram> StartHeld(const std::string& lockFolder, std::string* folder) {
    const std::vector<std::string> before = TempFolders(root_);
    auto run = Start("click 1055 142\nuntil-end 10 100000 138\nuntil-end 10 2000000000 102\n", lockFolder);
    const auto deadline = steady_clock::now() + seconds(60);
    for (;;) {
      for (const std::string& f : TempFolders(root_)) {
        if (std::find(before.begin(), before.end(), f) == before.end() &&
            core::FileExists(f + "/Setup/version.ini") && HoldsLock(run->Pid(), f + "/.setup.lock")) {
          *folder = f;
          return run;
        }
      }
      if (steady_clock::now() > deadline) {
        ADD_FAILURE() << "the installer never held an unpacked folder\n" << Errors();
        return run;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

 private:
  std::string root_, installer_;
  int runs_ = 0;
};

constexpr char kExitAfterUnpacking[] = "click 1055 142\nuntil-end 10 100000 138\nclick 1016 102\n";

// A run killed after unpacking leaves its temporary folder (as does an
// earlier installer, whose folders have no marker); the next run removes
// it, but never the folder of an installer that still runs (one with a
// lock place of its own).
TEST(IntegrationSetupProgram, NextRunRemovesTheTemporaryFoldersOfKilledRunsOnly) {
  ScriptedInstaller installer;
  const std::string& root = installer.Root();
  ASSERT_TRUE(core::CreateDirectories(root + "/QZ-ab12CD/Setup"));
  ASSERT_TRUE(core::WriteWholeFile(root + "/QZ-ab12CD/Setup/version.ini", "left by an earlier installer"));
  ASSERT_EQ(::chmod((root + "/QZ-ab12CD").c_str(), 0700), 0);  // private, as mkdtemp makes it
  std::string killed;
  {
    auto run = installer.StartHeld("", &killed);
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(TempFolders(root), std::vector<std::string>{killed}) << "the earlier installer's folder is removed";
    ::kill(run->Pid(), SIGKILL);
    int status = 0;
    ASSERT_TRUE(run->WaitForEnd(seconds(60), &status));
  }
  EXPECT_EQ(TempFolders(root), std::vector<std::string>{killed}) << "the killed run's folder stays until the next run";

  std::string held;
  auto running = installer.StartHeld("a", &held);
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(TempFolders(root), std::vector<std::string>{held}) << "the killed runs' folders are removed";

  auto complete = installer.Start(kExitAfterUnpacking, "b");
  int status = -1;
  ASSERT_TRUE(complete->WaitForEnd(seconds(120), &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << installer.Errors();
  EXPECT_EQ(TempFolders(root), std::vector<std::string>{held}) << "the running installer keeps its folder";
  EXPECT_TRUE(core::FileExists(held + "/Setup/version.ini"));

  ::kill(running->Pid(), SIGKILL);
  ASSERT_TRUE(running->WaitForEnd(seconds(60), &status));
  complete = installer.Start(kExitAfterUnpacking);
  ASSERT_TRUE(complete->WaitForEnd(seconds(120), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << installer.Errors();
  EXPECT_TRUE(TempFolders(root).empty());
}

// Folders of the user's own that only share the name's form stay whole:
// one with other contents, and one that is not private.
TEST(IntegrationSetupProgram, UsersOwnFoldersOfTheSameFormStay) {
  ScriptedInstaller installer;
  const std::string& root = installer.Root();
  ASSERT_TRUE(core::CreateDirectories(root + "/QZ-backup"));
  ASSERT_EQ(::chmod((root + "/QZ-backup").c_str(), 0700), 0);
  ASSERT_TRUE(core::WriteWholeFile(root + "/QZ-backup/notes.txt", "the user's"));
  ASSERT_TRUE(core::CreateDirectories(root + "/QZ-shared/Setup"));
  ASSERT_EQ(::chmod((root + "/QZ-shared").c_str(), 0755), 0);
  ASSERT_TRUE(core::WriteWholeFile(root + "/QZ-shared/Setup/version.ini", "not private"));

  auto complete = installer.Start(kExitAfterUnpacking);
  int status = -1;
  ASSERT_TRUE(complete->WaitForEnd(seconds(120), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << installer.Errors();
  EXPECT_TRUE(core::FileExists(root + "/QZ-backup/notes.txt"));
  EXPECT_TRUE(core::FileExists(root + "/QZ-shared/Setup/version.ini"));
}

// Every entry below `folder` with its size ("<dir>" for folders), links not
// followed.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string().substr(folder.size());
    tree[path] = it->is_symlink() ? "<link>" : it->is_directory() ? "<dir>" : std::to_string(it->file_size());
  }
  if (error) tree["<unreadable>"] = error.message();
  return tree;
}

// The folder a run that was killed after unpacking left, moved to `to`.
void LeaveKilledRunsFolder(ScriptedInstaller& installer, const std::string& to) {
  std::string killed;
  auto run = installer.StartHeld("", &killed);
  ASSERT_FALSE(killed.empty());
  // The whole set: the extraction window closes once the worker is done.
  const auto deadline = steady_clock::now() + seconds(60);
  while (installer.Errors().find("scripted: closed 138") == std::string::npos &&
         steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_NE(installer.Errors().find("scripted: closed 138"), std::string::npos) << installer.Errors();
  ::kill(run->Pid(), SIGKILL);
  int status = 0;
  ASSERT_TRUE(run->WaitForEnd(seconds(60), &status));
  ASSERT_EQ(::rename(killed.c_str(), to.c_str()), 0);
}

// Private folders of the installer's name form that hold an unpacked set, or
// a marker, beside files of the user's own stay whole; a killed run's folder
// beside them goes.
TEST(IntegrationSetupProgram, UsersFilesBesideAnUnpackedSetStayWhole) {
  ScriptedInstaller installer;
  const std::string& root = installer.Root();
  const std::string set = root + "/set";
  LeaveKilledRunsFolder(installer, set);
  struct Case {
    const char* folder;
    bool withSet;
    const char* own;  // the user's file in it
  } const cases[] = {
      {"QZ-work01", true, "work.doc"},
      {"QZ-work02", true, "Setup/my notes.txt"},
      {"QZ-work03", true, "Setup/dvr/.dvr.exe.notes"},
      {"QZ-work04", false, "thesis.tex"},
  };
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const Case& c : cases) {
    const std::string folder = root + "/" + c.folder;
    if (c.withSet) {
      ASSERT_EQ(std::system(("cp -a '" + set + "' '" + folder + "'").c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_TRUE(core::WriteWholeFile(folder + "/.setup.lock", ""));
    }
    ASSERT_TRUE(core::WriteWholeFile(folder + "/" + c.own, "the user's own"));
    before[folder] = Tree(folder);
  }
  ASSERT_EQ(std::system(("cp -a '" + set + "' '" + root + "/QZ-killed'").c_str()), 0);

  auto complete = installer.Start(kExitAfterUnpacking);
  int status = -1;
  ASSERT_TRUE(complete->WaitForEnd(seconds(120), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << installer.Errors();
  std::vector<std::string> kept;
  for (const auto& [folder, tree] : before) {
    kept.push_back(folder);
    EXPECT_EQ(Tree(folder), tree) << folder;
  }
  EXPECT_EQ(TempFolders(root), kept) << "the killed run's folder is removed, the user's stay";
}

// A reclaim killed before any one of its deletions leaves a folder that the
// next run removes.
TEST(IntegrationSetupProgram, ReclaimKilledAtAnyDeletionLeavesNothingForTheNextRun) {
  ScriptedInstaller installer;
  const std::string& root = installer.Root();
  const std::string set = root + "/set";
  LeaveKilledRunsFolder(installer, set);
  const size_t deletions = Tree(set).size() + 1;  // each entry and the folder itself
  const std::string archive =
      installer.Program().substr(0, installer.Program().size() - 5) + "data/Setup.rar";
  ASSERT_GT(deletions, 10u);
  for (size_t k = 1; k <= deletions; ++k) {
    SCOPED_TRACE(k);
    const std::string temp = root + "/k" + std::to_string(k);
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    ASSERT_EQ(std::system(("cp -a '" + set + "' '" + temp + "/QZ-a1b2c3'").c_str()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The reclaim of a run that is killed before its k-th deletion.
      static size_t count = 0, at = 0;
      at = k;
      g_pfnBeforeDeletion = [](const std::string&) {
        if (++count == at) ::_exit(42);
      };
      ::setenv("TMPDIR", temp.c_str(), 1);
      HeldTempFolder::RemoveAbandoned("QZ-", TempFolderRunFiles(core::Utf8ToUtf16(archive)));
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the reclaim made fewer deletions";
    char name[16];
    std::snprintf(name, sizeof name, "QZ-k%05zu", k);
    if (core::PathExists(temp + "/QZ-a1b2c3")) {
      ASSERT_EQ(::rename((temp + "/QZ-a1b2c3").c_str(), (root + "/" + name).c_str()), 0);
    }
  }
  ASSERT_FALSE(TempFolders(root).empty());

  auto complete = installer.Start(kExitAfterUnpacking);
  int status = -1;
  ASSERT_TRUE(complete->WaitForEnd(seconds(120), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << installer.Errors();
  EXPECT_EQ(TempFolders(root), std::vector<std::string>{}) << "every killed reclaim's folder is removed";
}

// An installer whose own path is long (deep download or unpack folders)
// unpacks and ends like any other: its page is filled and its Next works.
TEST(IntegrationSetupProgram, InstallerPathOfAnyLengthWorks) {
  for (size_t length : {259, 260, 300, 1200}) {
    SCOPED_TRACE(length);
    const size_t root = std::string("/tmp/setup-temp-XXXXXX").size(), program = std::string("/setup").size();
    std::string folder;
    while (root + 1 + folder.size() + program < length) {
      if (!folder.empty()) folder += "/";
      folder += std::string(std::min<size_t>(200, length - root - 1 - folder.size() - program), 'd');
    }
    ScriptedInstaller installer(folder);
    ASSERT_EQ(installer.Program().size(), length);
    auto run = installer.Start(kExitAfterUnpacking);
    int status = -1;
    ASSERT_TRUE(run->WaitForEnd(seconds(120), &status));
    ASSERT_TRUE(WIFEXITED(status)) << installer.Errors();
    EXPECT_EQ(WEXITSTATUS(status), 0) << installer.Errors();
    EXPECT_TRUE(installer.Boxes().empty());
    EXPECT_NE(installer.Errors().find("scripted: closed 102"), std::string::npos) << installer.Errors();
    EXPECT_TRUE(TempFolders(installer.Root()).empty());
  }
}

// A lock place that cannot be used (missing, read-only, or a folder at the
// lock's name): the lock is taken in the temporary root instead, and a
// second copy still ends at once while the first runs. Where neither place
// can be used, the program says so and ends with 1 before any page.
TEST(IntegrationSetupProgram, LockPlaceThatCannotBeWrittenStillKeepsOneCopy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& place)> prepare;
  } const cases[] = {
      {"a missing folder", [](const std::string&) {}},
      {"a read-only folder",
       [](const std::string& place) {
         ASSERT_TRUE(core::CreateDirectory(place));
         ASSERT_EQ(::chmod(place.c_str(), 0555), 0);
       }},
      {"a folder at the lock's name",
       [](const std::string& place) { ASSERT_TRUE(core::CreateDirectories(place + "/Setup qzdvr.lock")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed however the case ends.
    struct Root {
      Root() {
        char pattern[] = "/tmp/setup-lock-XXXXXX";
        path = ::mkdtemp(pattern);
      }
      ~Root() {
        ::chmod((path + "/runtime").c_str(), 0755);
        DeleteFolderTree(core::Utf8ToUtf16(path));
      }
      std::string path;
    } const scope;
    const std::string& root = scope.path;
    const std::string place = root + "/runtime";
    c.prepare(place);
    {
      SetupProgram first(root, SETUP_PROGRAM, {"XDG_RUNTIME_DIR=" + place});
      ASSERT_GT(first.Pid(), 0);
      // Root may write a read-only folder: the lock is then taken there.
      const std::string fallback = root + "/Setup qzdvr-" + std::to_string(::geteuid()) + ".lock";
      const std::string usual = place + "/Setup qzdvr.lock";
      const auto deadline = steady_clock::now() + seconds(60);
      while (!HoldsLock(first.Pid(), fallback) && !HoldsLock(first.Pid(), usual) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
      ASSERT_TRUE(HoldsLock(first.Pid(), fallback) || HoldsLock(first.Pid(), usual)) << "the first copy never took its lock";

      SetupProgram second(root, SETUP_PROGRAM, {"XDG_RUNTIME_DIR=" + place});
      int status = -1;
      ASSERT_TRUE(second.WaitForEnd(seconds(60), &status)) << "the second copy runs too";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      int firstStatus = 0;
      EXPECT_FALSE(first.WaitForEnd(milliseconds(0), &firstStatus)) << "the first copy still shows its page";
    }
  }

  ScriptedInstaller installer;
  auto run = installer.Start("answer 1\n", "", {"XDG_RUNTIME_DIR=" + installer.Root() + "/missing",
                                                 "TMPDIR=" + installer.Root() + "/missing too"});
  int status = -1;
  ASSERT_TRUE(run->WaitForEnd(seconds(60), &status));
  ASSERT_TRUE(WIFEXITED(status)) << installer.Errors();
  EXPECT_EQ(WEXITSTATUS(status), 1) << installer.Errors();
  EXPECT_EQ(installer.Boxes(),
            std::vector<std::string>{"Setup cannot start: its single-instance lock cannot be made."});
  EXPECT_EQ(installer.Errors().find("scripted: opened"), std::string::npos) << "no page is shown";
}

// A lock folder that other users can write (/tmp when XDG_RUNTIME_DIR is
// unset, as under sudo): a link at the lock's name is not followed (its
// target is not made) and another user's file there, even one they hold
// locked, is not used; the installer takes its own lock in the temporary
// root and shows its first page.
TEST(IntegrationSetupProgram, LockNameThatIsNotTheUsersOwnIsNotUsed) {
  struct Case {
    const char* what;
    bool rootOnly;
    std::function<void(const std::string& place, const std::string& root, core::File* held)> prepare;
    const char* notMade;  // below the root: what the installer must not create
  } const cases[] = {
      {"a link to a name in a private folder", false,
       [](const std::string& place, const std::string& root, core::File*) {
         ASSERT_TRUE(core::CreateDirectory(root + "/private", 0700));
         ASSERT_EQ(::symlink((root + "/private/made").c_str(), (place + "/Setup qzdvr.lock").c_str()), 0);
       },
       "private/made"},
      {"another user's file they hold", true,
       [](const std::string& place, const std::string&, core::File* held) {
         ASSERT_TRUE(held->Open(place + "/Setup qzdvr.lock", core::File::Mode::CreateNew));
         ASSERT_EQ(::fchown(held->Fd(), 65534, 65534), 0);
         ASSERT_TRUE(held->TryLock());
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && ::geteuid() != 0) continue;  // giving a file away needs root
    char pattern[] = "/tmp/setup-shared-lock-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string place = root + "/shared";
    ASSERT_TRUE(core::CreateDirectory(place));
    ASSERT_EQ(::chmod(place.c_str(), 01777), 0);  // as /tmp
    core::File held;
    c.prepare(place, root, &held);
    {
      SetupProgram run(root, SETUP_PROGRAM, {"XDG_RUNTIME_DIR=" + place});
      ASSERT_GT(run.Pid(), 0);
      const std::string own = root + "/Setup qzdvr-" + std::to_string(::geteuid()) + ".lock";
      const auto deadline = steady_clock::now() + seconds(60);
      int status = 0;
      bool ended = false;
      while (!HoldsLock(run.Pid(), own) && !(ended = run.WaitForEnd(milliseconds(0), &status)) &&
             steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
      EXPECT_FALSE(ended) << "the installer ended without a page, status " << status;
      EXPECT_TRUE(HoldsLock(run.Pid(), own)) << "the installer never took its own lock";
      if (c.notMade) {
        EXPECT_FALSE(core::PathExists(root + "/" + c.notMade)) << "the link was followed";
      }
    }
    held.Close();
    DeleteFolderTree(core::Utf8ToUtf16(root));
  }
}

}  // namespace
