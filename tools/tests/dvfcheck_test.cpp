// dvfcheck's folder check: the save folder and the file may be named in
// different ways (absolute, relative, through a link) and still be one place.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvfcheck/dvf_check.h"
#include "record_fixture.h"

namespace {

// Moves the process into `dir` for the object's lifetime and moves it back in the destructor, so
// the relative file and save names in the cases below resolve inside the temporary folder; it must
// be built only after that folder and its contents exist.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  // Captured in the initializer list before the constructor's body changes the working folder, so
  // it holds where the test started.
  std::filesystem::path previous_;
};

TEST(DvfCheckPath, SaveFolderAndFileAreComparedAsRealPaths) {
  rectest::TempDir dir;
  const std::string rel = "save/10.0.0.5/20260302/camera 03/Realtime file/20260302-135950-03.dvf";
  std::filesystem::create_directories(dir.File("save/10.0.0.5/20260302/camera 03/Realtime file"));
  std::ofstream(dir.File(rel)).put('x');
  // The link is a second name for the save folder: a file reached through it, or a save folder
  // given as it, must still count as the same place.
  std::filesystem::create_directory_symlink(dir.File("save"), dir.File("link"));
  std::filesystem::create_directories(dir.File("other"));
  InFolder cwd(dir.path());
  // `good` means CheckPath is expected to report no problems for the file below that save folder,
  // under the kDvr layout.
  struct Case {
    std::string file, save;
    bool good;
  } cases[] = {
      {dir.File(rel), dir.File("save"), true},
      {rel, dir.File("save"), true},
      {dir.File(rel), "save/", true},
      {"./" + rel, "other/../save", true},
      {"link/" + rel.substr(5), dir.File("save"), true},
      {dir.File(rel), dir.File("link"), true},
      {rel, dir.File("other"), false},
      {rel, dir.File("save/10.0.0.5"), false},  // a level short
  };
  // On failure the message names the pair and the first problem CheckPath gave, or nothing when it
  // gave none.
  for (const Case& c : cases) {
    const std::vector<std::string> problems = dvfcheck::CheckPath(c.file, c.save, dvfcheck::Layout::kDvr);
    EXPECT_EQ(problems.empty(), c.good) << c.file << " below " << c.save << ": "
                                        << (problems.empty() ? "" : problems[0]);
  }
}

}  // namespace
