#include "core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "core/dynlib.h"
#include "core/syscalls.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(FileTest, CreateNewRefusesAnExistingFile) {
  core::File f;
  ASSERT_TRUE(f.Open(dir_ + "/a", core::File::Mode::CreateNew));
  core::File g;
  EXPECT_FALSE(g.Open(dir_ + "/a", core::File::Mode::CreateNew));
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(FileTest, WritesReadsSeeksAndTruncates) {
  core::File f;
  ASSERT_TRUE(f.Open(dir_ + "/b", core::File::Mode::Truncate));
  ASSERT_TRUE(f.Write("hello world", 11));
  ASSERT_TRUE(f.Pwrite("J", 1, 0));
  char buf[16] = {};
  EXPECT_EQ(f.Pread(buf, 11, 0), 11);
  EXPECT_EQ(std::string(buf, 11), "Jello world");
  EXPECT_EQ(f.Pread(buf, 16, 6), 5) << "short at the end of the file";
  EXPECT_EQ(f.Seek(0, SEEK_END), 11);
  ASSERT_TRUE(f.Truncate(5));
  EXPECT_EQ(f.Size(), 5);
}

// A file whose folder entry goes stays open with no name; one renamed away
// is no longer at its old path, and a link there is not taken for it.
TEST_F(FileTest, LinkCountAndIdentityFollowTheNames) {
  core::File f;
  ASSERT_TRUE(f.Open(dir_ + "/n", core::File::Mode::CreateNew));
  EXPECT_EQ(f.LinkCount(), 1);
  EXPECT_TRUE(f.IsAt(dir_ + "/n"));
  ASSERT_TRUE(core::RenameFile(dir_ + "/n", dir_ + "/m"));
  EXPECT_FALSE(f.IsAt(dir_ + "/n"));
  ASSERT_EQ(::symlink((dir_ + "/m").c_str(), (dir_ + "/n").c_str()), 0);
  EXPECT_FALSE(f.IsAt(dir_ + "/n"));
  EXPECT_TRUE(f.IsAt(dir_ + "/m"));
  ASSERT_TRUE(core::RemoveFile(dir_ + "/m"));
  EXPECT_EQ(f.LinkCount(), 0);
  core::File closed;
  EXPECT_EQ(closed.LinkCount(), -1);
  EXPECT_FALSE(closed.IsAt(dir_ + "/n"));
}

TEST_F(FileTest, WritevWritesEveryBufferInOrder) {
  core::File f;
  ASSERT_TRUE(f.Open(dir_ + "/c", core::File::Mode::Truncate));
  std::string big(300000, 'x');
  struct iovec iov[3] = {{const_cast<char*>("head"), 4}, {big.data(), big.size()}, {const_cast<char*>("tail"), 4}};
  ASSERT_TRUE(f.Writev(iov, 3));
  f.Close();
  std::string back;
  ASSERT_TRUE(core::ReadWholeFile(dir_ + "/c", &back));
  EXPECT_EQ(back, "head" + big + "tail");
}

TEST_F(FileTest, InjectedWriteFailureIsReported) {
  core::File f;
  ASSERT_TRUE(f.Open(dir_ + "/d", core::File::Mode::Truncate));
  core::testing::FailNth fail(core::testing::Call::Write, 1, ENOSPC);
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(f.Write("y", 1));
}

// What the folder holds: name -> contents.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string contents;
    core::ReadWholeFile(entry.path().string(), &contents);
    out[entry.path().filename().string()] = contents;
  }
  return out;
}

// A replacement that fails at any step (creating the new file, a write, the
// rename) leaves the earlier file as it was, or no file, and nothing beside
// it; one that succeeds leaves only the new contents, with the earlier
// file's permission bits.
TEST_F(FileTest, ReplacementLeavesTheEarlierFileOrTheWholeNewOne) {
  const std::string target = dir_ + "/settings.ini";
  struct Case {
    const char* what;
    core::testing::Call call;
    bool earlier;  // an earlier file is there
  } const cases[] = {
      {"the new file cannot be made", core::testing::Call::Openat, true},
      {"a write fails", core::testing::Call::Write, true},
      {"a write fails, no earlier file", core::testing::Call::Write, false},
      {"the rename fails", core::testing::Call::Rename, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(target.c_str());
    if (c.earlier) {
      ASSERT_TRUE(core::WriteWholeFile(target, "earlier"));
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    const auto before = Listing(dir_);
    {
      // Openat counts the folder's open too: fail every one.
      core::testing::FailNth fail(c.call, 1, ENOSPC, 1 << 20);
      EXPECT_FALSE(core::ReplaceWholeFile(target, std::string(100000, 'n')));
      EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(Listing(dir_), before);
  }
  ASSERT_TRUE(core::ReplaceWholeFile(target, "new"));
  EXPECT_EQ(Listing(dir_), (std::map<std::string, std::string>{{"settings.ini", "new"}}));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A link at the target's name is replaced, not written through; a name
// of the longest length a folder allows still gets its new file beside it.
TEST_F(FileTest, ReplacementReplacesALinkAndTakesLongNames) {
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/elsewhere", "theirs"));
  ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_TRUE(core::ReplaceWholeFile(dir_ + "/link", "mine"));
  EXPECT_EQ(Listing(dir_), (std::map<std::string, std::string>{{"elsewhere", "theirs"}, {"link", "mine"}}));
  const std::string longName = dir_ + "/" + std::string(255, 'l');
  ASSERT_TRUE(core::ReplaceWholeFile(longName, "long"));
  std::string back;
  ASSERT_TRUE(core::ReadWholeFile(longName, &back));
  EXPECT_EQ(back, "long");
  EXPECT_EQ(Listing(dir_).size(), 3u);
  // A folder at the name: nothing replaced, nothing left.
  ASSERT_TRUE(core::CreateDirectory(dir_ + "/folder"));
  EXPECT_FALSE(core::ReplaceWholeFile(dir_ + "/folder", "x"));
  EXPECT_TRUE(core::DirectoryExists(dir_ + "/folder"));
  EXPECT_EQ(Listing(dir_).size(), 4u);
}

// Hidden copies of a target that earlier replacements left when they were
// killed go with the next replacement of that target. What is not one stays:
// another replacement's copy while it is written (its lock held), a link or
// a folder of that form (never followed), other names, other targets'
// copies, and, for root, another user's file.
TEST_F(FileTest, ReplacementRemovesTheTargetsLeftoverCopiesOnly) {
  const std::string target = dir_ + "/settings.ini";
  ASSERT_TRUE(core::WriteWholeFile(target, "earlier"));
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/.settings.ini.0123abcd", "left by a kill"));
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/.settings.ini.00000000", ""));
  core::File live;
  ASSERT_TRUE(live.Open(dir_ + "/.settings.ini.89abcdef", core::File::Mode::CreateNew));
  ASSERT_TRUE(live.TryLock());
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/elsewhere", "theirs"));
  ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/.settings.ini.deadbeef").c_str()), 0);
  ASSERT_TRUE(core::CreateDirectory(dir_ + "/.settings.ini.cafebabe"));
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/.settings.ini.bak", "the user's"));
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/.other.ini.0123abcd", "another target's"));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_TRUE(core::WriteWholeFile(dir_ + "/.settings.ini.feedface", "another user's"));
    ASSERT_EQ(::chown((dir_ + "/.settings.ini.feedface").c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(core::ReplaceWholeFile(target, "new"));
  std::map<std::string, std::string> expected{{"settings.ini", "new"},
                                              {".settings.ini.89abcdef", ""},
                                              {"elsewhere", "theirs"},
                                              {".settings.ini.deadbeef", "theirs"},
                                              {".settings.ini.bak", "the user's"},
                                              {".other.ini.0123abcd", "another target's"}};
  if (root) expected[".settings.ini.feedface"] = "another user's";
  auto listing = Listing(dir_);
  EXPECT_TRUE(core::DirectoryExists(dir_ + "/.settings.ini.cafebabe"));
  listing.erase(".settings.ini.cafebabe");
  EXPECT_EQ(listing, expected);
  struct stat st;
  ASSERT_EQ(::lstat((dir_ + "/.settings.ini.deadbeef").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Once its writer is gone, the other copy goes too.
  live.Close();
  ASSERT_TRUE(core::ReplaceWholeFile(target, "newer"));
  EXPECT_FALSE(core::PathExists(dir_ + "/.settings.ini.89abcdef"));

  // Writers replacing the same file side by side never take each other's
  // copies for leftovers, at any moment of a replacement.
  const std::string shared = dir_ + "/shared.ini";
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (!core::ReplaceWholeFile(shared, "value")) ++failures;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& [name, contents] : Listing(dir_)) {
    EXPECT_EQ(name.rfind(".shared.ini.", 0), std::string::npos) << name << " left beside the file";
  }
}

TEST_F(FileTest, CreatesFoldersLevelByLevel) {
  std::string deep = dir_ + "/one/two/three";
  EXPECT_FALSE(core::DirectoryExists(deep));
  ASSERT_TRUE(core::CreateDirectories(deep));
  EXPECT_TRUE(core::DirectoryExists(deep));
  EXPECT_TRUE(core::CreateDirectories(deep + "/")) << "existing levels are fine";
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/file", "x"));
  EXPECT_FALSE(core::CreateDirectories(dir_ + "/file/sub")) << "a file in the way";
  EXPECT_TRUE(core::FileExists(dir_ + "/file"));
  EXPECT_FALSE(core::FileExists(deep));
  EXPECT_TRUE(core::PathExists(deep));
}

// Folders below a held folder are made and entered, never through a link;
// files made there refuse a link in their place too.
TEST_F(FileTest, FolderEntersLevelsWithoutFollowingLinks) {
  ASSERT_TRUE(core::CreateDirectory(dir_ + "/outside"));
  ASSERT_EQ(::symlink((dir_ + "/outside").c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/file", "x"));
  core::Folder folder;
  ASSERT_TRUE(folder.Open(dir_));
  EXPECT_FALSE(folder.Enter("link"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(folder.Enter("file"));
  EXPECT_EQ(errno, ENOTDIR);
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(folder.Enter(bad)) << bad;
  ASSERT_TRUE(folder.Enter("new"));
  ASSERT_TRUE(folder.Enter("deeper"));
  core::File f;
  ASSERT_TRUE(f.OpenAt(folder, "f", core::File::Mode::CreateNew));
  EXPECT_TRUE(core::FileExists(dir_ + "/new/deeper/f"));
  ASSERT_EQ(::symlink((dir_ + "/file").c_str(), (dir_ + "/new/deeper/g").c_str()), 0);
  EXPECT_FALSE(f.OpenAt(folder, "g", core::File::Mode::Truncate));
  std::string kept;
  ASSERT_TRUE(core::ReadWholeFile(dir_ + "/file", &kept));
  EXPECT_EQ(kept, "x");
  {
    core::testing::FailNth refused(core::testing::Call::Mkdirat, 1, EACCES);
    EXPECT_FALSE(folder.Enter("third"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(folder.Enter("third")) << "only the first call failed; the folder is still the one it was";
  }
  EXPECT_TRUE(core::DirectoryExists(dir_ + "/new/deeper/third"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/outside"));
}

TEST(DynamicLibrary, ResolvesSymbolsAndReportsErrors) {
  core::DynamicLibrary lib;
  EXPECT_FALSE(lib.Open("/nonexistent/libnothing.so"));
  EXPECT_FALSE(lib.Error().empty());
  ASSERT_TRUE(lib.Open("libm.so.6"));
  auto cosFn = lib.Function<double (*)(double)>("cos");
  ASSERT_NE(cosFn, nullptr);
  EXPECT_DOUBLE_EQ(cosFn(0.0), 1.0);
  EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
}

}  // namespace
