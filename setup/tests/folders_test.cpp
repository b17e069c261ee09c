/*
 * Exercises the folder helpers inside the temporary root of SetupRoot. JoinSafePath must join only
 * relative names that stay below the base, normalising separators, and must refuse overlong
 * results without cutting them. EnsureFolder, CreateFolderPath and CreateFolderTree make folders,
 * taking the last part of a file path as a file that is not created. DeleteFolderTree must remove
 * a tree with read-only files and folders and remove links without following them.
 */
#include <dirent.h>
#include <unistd.h>

#include "setup_test_support.h"

namespace setuptest {

// Counts the entries of tmp_ other than "." and "..", giving 0 when the folder cannot be opened.
int SetupRoot::TempEntries() const {
  int n = 0;
  if (DIR* d = opendir(tmp_.c_str())) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

namespace {

using Folders = SetupRoot;

// Accepted names have backslashes turned into slashes and runs of separators collapsed, and "..b"
// is an ordinary name. Refused names include the empty name, any ".." part, absolute or
// drive-lettered names, and control characters.
TEST_F(Folders, PathCheckRefusesWhatCouldLeaveTheBase) {
  struct Case {
    const char16_t* name;
    bool accepted;
    const char16_t* joined;  // below "/b/" when accepted
  } cases[] = {
      {u"Setup/dvr/a.exe", true, u"/b/Setup/dvr/a.exe"},
      {u"bin\\dvr.exe", true, u"/b/bin/dvr.exe"},
      {u"bin\\\\sub//x", true, u"/b/bin/sub/x"},
      {u"a/..b/c", true, u"/b/a/..b/c"},
      {u"", false, nullptr},
      {u"../x", false, nullptr},
      {u"a/../../x", false, nullptr},
      {u"a\\..\\x", false, nullptr},
      {u"a/..", false, nullptr},
      {u"/etc/passwd", false, nullptr},
      {u"\\root", false, nullptr},
      {u"C:\\x", false, nullptr},
      {u"c:x", false, nullptr},
      {u"a\nb", false, nullptr},
      {u"a\x7f", false, nullptr},
  };
  for (const Case& c : cases) {
    std::u16string path;
    EXPECT_EQ(JoinSafePath(u"/b/", c.name, &path), c.accepted) << N(c.name);
    if (c.accepted) {
      EXPECT_EQ(path, c.joined);
    }
  }
  // The 250 x's joined to "/b/" give 253 characters. The refused 257-character join must leave
  // that result as it was, showing that too long is not cut.
  std::u16string path = u"unchanged";
  EXPECT_TRUE(JoinSafePath(u"/b/", std::u16string(250, u'x'), &path));
  EXPECT_FALSE(JoinSafePath(u"/b/", std::u16string(257, u'x'), &path)) << "too long is refused, not cut";
  EXPECT_EQ(path.size(), 253u);
}

TEST_F(Folders, CreateFolderPathMakesTheFoldersOfAFilePath) {
  const std::u16string base = U(root_ + "/dvr");
  ASSERT_EQ(EnsureFolder(base), 1);
  EXPECT_EQ(EnsureFolder(base), 1) << "an existing folder is found";
  EXPECT_EQ(EnsureFolder(base + u"/"), 0) << "with a trailing separator it is never found";
  EXPECT_EQ(CreateFolderPath(base, u"a\\b\\c.txt"), 1);
  EXPECT_TRUE(core::DirectoryExists(root_ + "/dvr/a/b"));
  EXPECT_FALSE(core::PathExists(root_ + "/dvr/a/b/c.txt"));
  EXPECT_EQ(CreateFolderPath(base, u"x\\\\y\\\\z.txt"), 1);
  EXPECT_TRUE(core::DirectoryExists(root_ + "/dvr/x/y"));
  EXPECT_EQ(CreateFolderPath(base, u"p/q/r.txt"), 1);
  EXPECT_TRUE(core::DirectoryExists(root_ + "/dvr/p/q"));
  EXPECT_EQ(CreateFolderPath(base, u"plain.txt"), 1);
  EXPECT_FALSE(core::PathExists(root_ + "/dvr/plain.txt"));
  // A ".." part is refused, and nothing is made outside the base.
  EXPECT_EQ(CreateFolderPath(base, u"..\\evil\\f.txt"), 0);
  EXPECT_FALSE(core::PathExists(root_ + "/evil"));
  EXPECT_TRUE(CreateFolderTree(U(root_ + "/deep/er/tree")));
  EXPECT_TRUE(core::DirectoryExists(root_ + "/deep/er/tree"));
}

TEST_F(Folders, DeleteFolderTreeRemovesLinksWithoutEnteringThem) {
  const std::string tree = root_ + "/tree";
  Write(tree + "/ro/file.txt", "x");
  chmod((tree + "/ro/file.txt").c_str(), 0444);
  Write(tree + "/locked/inner.txt", "y");
  chmod((tree + "/locked").c_str(), 0555);
  Write(root_ + "/keep/precious.txt", "keep");
  // One link points outside the tree and one loops back into it; following either would delete
  // kept files or never end.
  ASSERT_EQ(symlink((root_ + "/keep").c_str(), (tree + "/outside").c_str()), 0);
  ASSERT_EQ(symlink(tree.c_str(), (tree + "/ro/loop").c_str()), 0);
  DeleteFolderTree(U(tree + "/"));
  EXPECT_FALSE(core::PathExists(tree));
  EXPECT_EQ(Read(root_ + "/keep/precious.txt"), "keep") << "a link's target survives";
  // An empty path must simply return.
  DeleteFolderTree(u"");
}

}  // namespace
}  // namespace setuptest
