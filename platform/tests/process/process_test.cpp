/*
 * Tests the emulated process layer: named mutexes that act as cross-process locks backed by lock
 * files, locale-to-language-id mapping, module path, version, private temp folders, per-thread
 * last error and library loading. The fixture gives each test its own private folder as both lock
 * folder and TMPDIR, and resets the module's global settings afterwards so that no test sees
 * another's state.
 */
#include "process/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  // The folder is made before anything else, so that the lock folder and TMPDIR both point inside
  // it and lock files never reach a shared location.
  void SetUp() override {
    dir_ = process::CreatePrivateTempFolder("qzproc-");
    ASSERT_FALSE(dir_.empty());
    process::SetLockFolder(dir_);
    const char* tmp = getenv("TMPDIR");
    // The old TMPDIR is saved, and whether it existed is recorded, so TearDown can restore a set
    // variable or remove one that was unset.
    if (tmp) oldTmp_ = tmp, hadTmp_ = true;
    setenv("TMPDIR", dir_.c_str(), 1);  // the lock's fallback place
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    // Empty strings and zero put the global lock folder, module path and version back to their
    // defaults before the folder under them is removed.
    process::SetLockFolder("");
    process::SetModulePath("");
    process::SetWindowsMajorVersion(0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(ProcessTest, SecondInstanceSeesTheLockUntilTheFirstCloses) {
  HANDLE first = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS);

  // Another process sees the name taken.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The forked child checks the name from a separate process and reports through its exit code.
  // _exit skips the test framework's exit handlers and stdio flushing, which would otherwise run a
  // second time in the copy.
  if (child == 0) {
    HANDLE h = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
    _exit(h && process::GetLastError() == process::ERROR_ALREADY_EXISTS ? 0 : 1);
  }
  int status = 0;
  // A zero exit status means the child got a handle and ERROR_ALREADY_EXISTS, so the lock is
  // visible across processes.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // So does a second open in this process; it still gets a handle.
  HANDLE second = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(process::CloseHandle(second));

  // The first close succeeds and a second close of the same handle returns false. Once both
  // handles are closed, a new open gets ERROR_SUCCESS, so the name is free again.
  EXPECT_TRUE(process::CloseHandle(first));
  EXPECT_FALSE(process::CloseHandle(first));
  HANDLE again = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS);
  process::CloseHandle(again);
}

// A lock folder where the lock cannot be made (missing, or a folder at the
// lock's name) sends the lock to the temporary root; it still keeps the
// name taken, also for an open after the lock folder has been made.
TEST_F(ProcessTest, LockFolderThatCannotHoldTheLockFallsBack) {
  // The runtime folder is not created, so the lock cannot go into the lock folder and must fall
  // back to TMPDIR.
  const std::string folder = dir_ + "/runtime";
  process::SetLockFolder(folder);
  HANDLE first = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS);
  // The fallback file is named after the mutex name plus the effective user id, for example "Setup
  // qzdvr-1000.lock" for uid 1000.
  EXPECT_TRUE(access((dir_ + "/Setup qzdvr-" + std::to_string(geteuid()) + ".lock").c_str(), F_OK) == 0);
  for (const char* where : {"still missing", "made since", "a folder at the name"}) {
    SCOPED_TRACE(where);
    const std::string step = where;
    if (step == "made since") {
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    } else if (step == "a folder at the name") {
      // unlink clears any lock file the previous step left in the new folder, so mkdir can take
      // that name; its result is not checked because the file may be absent.
      unlink((folder + "/Setup qzdvr.lock").c_str());
      ASSERT_EQ(mkdir((folder + "/Setup qzdvr.lock").c_str(), 0700), 0);
    }
    HANDLE second = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(process::GetLastError(), process::ERROR_ALREADY_EXISTS);
    process::CloseHandle(second);
  }
  EXPECT_TRUE(process::CloseHandle(first));
  HANDLE again = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS);
  process::CloseHandle(again);

  // Neither place: no handle.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  // TMPDIR now names a missing folder, and the lock folder has a directory at the lock's name, so
  // neither place can hold the lock and the call returns null with an error set.
  EXPECT_EQ(process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr"), nullptr);
  EXPECT_NE(process::GetLastError(), process::ERROR_SUCCESS);
}

// A copy told that the name is taken holds nothing of it, even while it
// keeps its handle; a fallback lock file that is not this user's own is
// never used (another user can write where it lies).
TEST_F(ProcessTest, LockThatIsNotOursIsNeitherHeldNorUsed) {
  const std::string folder = dir_ + "/runtime";
  const std::string fallback = dir_ + "/Setup qzdvr-" + std::to_string(geteuid()) + ".lock";
  process::SetLockFolder(folder);
  HANDLE first = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");  // in the fallback place
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The lock folder exists now, but the fallback lock is still held, so this open is told the name
  // is taken.
  HANDLE refused = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(process::CloseHandle(first));
  // ERROR_SUCCESS here shows that the refused handle, still open, kept nothing locked once the
  // first was closed.
  HANDLE next = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS) << "the refused copy's handle holds no lock";
  process::CloseHandle(next);
  process::CloseHandle(refused);

  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  // Gives the fallback file to a different uid and makes it writable by all, so it is not owned by
  // the running user.
  ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(fallback.c_str(), 0666), 0);
  // With the folder gone, the lock must fall back again, and the foreign fallback file must be
  // rejected.
  ASSERT_EQ(unlink((folder + "/Setup qzdvr.lock").c_str()), 0);
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  EXPECT_EQ(process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr"), nullptr) << "a foreign fallback is not used";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Once the lock folder exists again, the foreign fallback file does not make this open report
  // the name as taken.
  HANDLE own = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_SUCCESS) << "nor does it stand in the way of the usual place";
  process::CloseHandle(own);
}

TEST_F(ProcessTest, MutexNamesWithSeparatorsStayInTheLockFolder) {
  HANDLE h = process::CreateMutexW(nullptr, FALSE, u"Global\\a/../b");
  ASSERT_NE(h, nullptr);
  struct stat st;
  // Each backslash and slash becomes '_', so the whole name turns into a single file name inside
  // the lock folder and ".." cannot step out of it.
  EXPECT_EQ(stat((dir_ + "/Global_a_.._b.lock").c_str(), &st), 0);
  process::CloseHandle(h);
}

TEST(ProcessLanguage, LocaleNamesMapToWindowsLanguageIds) {
  struct Case {
    const char* locale;
    process::LANGID id;
  } cases[] = {
      {"zh_TW.UTF-8", 1028}, {"zh_HK", 3076}, {"zh_CN.GB2312", 2052}, {"zh", 2052},
      {"zh_SG", 4100},       {"pt_BR.UTF-8", 1046}, {"pt_PT@euro", 2070}, {"pt", 2070},
      {"en_US.UTF-8", 1033}, {"C", 1033},     {"POSIX", 1033},       {"", 1033},
      {"zh_MO", 1033},
  };
  // A codeset after '.' or a modifier after '@' is ignored. A bare language maps to its default
  // region, as zh gives 2052 and pt gives 2070. C, POSIX, empty and unmapped regions such as zh_MO
  // all give 1033.
  for (const Case& c : cases) EXPECT_EQ(process::LangIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(ProcessLanguage, LcAllWinsOverLang) {
  // An empty saved value is restored as unset, so an empty variable and a missing one are treated
  // alike.
  std::string oldAll = getenv("LC_ALL") ? getenv("LC_ALL") : "";
  std::string oldLang = getenv("LANG") ? getenv("LANG") : "";
  setenv("LANG", "pt_BR.UTF-8", 1);
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(process::GetSystemDefaultLangID(), 1028);
  // An empty LC_ALL counts as unset, and LC_MESSAGES is removed, so LANG decides and pt_BR gives
  // 1046.
  setenv("LC_ALL", "", 1);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(process::GetSystemDefaultLangID(), 1046);
  oldAll.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", oldAll.c_str(), 1);
  oldLang.empty() ? unsetenv("LANG") : setenv("LANG", oldLang.c_str(), 1);
}

TEST_F(ProcessTest, ModulePathIsCutToTheBuffer) {
  WCHAR buf[8];
  // No path has been set yet, so the default path just has to give a nonzero length.
  EXPECT_GT(process::GetModuleFileNameW(nullptr, buf, 8), 0u);
  process::SetModulePath("/opt/setup/setup");
  WCHAR big[64];
  // The return is the length without the terminator: "/opt/setup/setup" is 16 characters.
  EXPECT_EQ(process::GetModuleFileNameW(nullptr, big, 64), 16u);
  EXPECT_EQ(std::u16string(big), u"/opt/setup/setup");
  // When the path is cut, the return equals the buffer size and the error is
  // ERROR_INSUFFICIENT_BUFFER. Seven characters plus the terminator fit in 8, leaving "/opt/se".
  EXPECT_EQ(process::GetModuleFileNameW(nullptr, buf, 8), 8u);
  EXPECT_EQ(process::GetLastError(), process::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"/opt/se");
}

TEST_F(ProcessTest, VersionDefaultsToSixAndIsSettable) {
  unsetenv("QZ_WINDOWS_MAJOR");
  // The major version sits in the low byte. With QZ_WINDOWS_MAJOR unset it is 6, and the setter
  // overrides it until TearDown resets it with 0.
  EXPECT_EQ(process::GetVersion() & 0xFF, 6u);
  process::SetWindowsMajorVersion(5);
  EXPECT_EQ(process::GetVersion() & 0xFF, 5u);
}

TEST_F(ProcessTest, TempFolderIsFreshAndPrivate) {
  std::string other = process::CreatePrivateTempFolder("qzproc-");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, dir_);
  struct stat st;
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Each call gives a new directory that only its owner can read, write or enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  rmdir(other.c_str());
}

TEST(ProcessLastErrorThreads, LastErrorIsPerThread) {
  process::SetLastError(process::ERROR_MORE_DATA);
  DWORD seen = 1;
  // A new thread starts with ERROR_SUCCESS, and what it sets does not change the caller's value.
  std::thread t([&] {
    seen = process::GetLastError();
    process::SetLastError(process::ERROR_NO_MORE_ITEMS);
  });
  t.join();
  EXPECT_EQ(seen, process::ERROR_SUCCESS);
  EXPECT_EQ(process::GetLastError(), process::ERROR_MORE_DATA);
}

}  // namespace

namespace {

TEST(ProcessLibrary, LoadsByPathAndFindsFunctions) {
  // A missing file gives null with ERROR_MOD_NOT_FOUND. A bare soname such as libm.so.6 is found
  // through the normal library search.
  EXPECT_EQ(process::LoadLibraryW(u"/nonexistent/TW68XX.dll"), nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_MOD_NOT_FOUND);
  process::HMODULE m = process::LoadLibraryW(u"libm.so.6");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(process::GetProcAddress(m, "cos"), nullptr);
  // A symbol the library does not export gives null and sets ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(process::GetProcAddress(m, "TwInitSDK"), nullptr);
  EXPECT_EQ(process::GetLastError(), process::ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(process::FreeLibrary(m));
}

}  // namespace
