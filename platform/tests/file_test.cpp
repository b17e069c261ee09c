#include "core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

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
