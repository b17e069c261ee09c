// qzview as a user runs it: playing recording files to their end, to its
// exit code and its screenshot.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvf_fixture.h"
#include "dvrsim/records.h"

namespace {

// The exit code of the command line, or -1 when it did not exit.
int RunQzview(const std::string& arguments) {
  const std::string command = std::string("QZ_VIDEO=memory QZ_AUDIO=none ") + QZ_QZVIEW_PROGRAM + " " + arguments +
                              " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CifRecording(const dvftest::TempDir& dir) {
  std::ifstream in(std::string(QZ_H264_FIXTURES_DIR) + "/cif_baseline.264", std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dvrsim::MediaOptions o;
  dvftest::DvfSpec spec;
  spec.records = dvrsim::SplitH264(bytes, o);
  const std::string path = dir.File("clip.dvf");
  dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
  return path;
}

TEST(IntegrationQzview, PlaysRecordingsToTheirEndAndExitsZero) {
  dvftest::TempDir dir;
  const std::string clip = CifRecording(dir), shot = dir.File("shot.png");
  EXPECT_EQ(0, RunQzview("--play --seconds 60 --screenshot " + shot + " " + clip + " " + clip));
  std::ifstream png(shot, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string("\x89PNG", 4), std::string(magic, 4));
  // Paused after 100 ms and stepped: it ends once the steps are taken, still 0.
  EXPECT_EQ(0, RunQzview("--play --rate 2 --pause-at 100 --steps 2 --seconds 60 --until-settled " + clip));
}

TEST(IntegrationQzview, FileThatDoesNotPlayExitsOne) {
  dvftest::TempDir dir;
  const std::string clip = CifRecording(dir);
  EXPECT_EQ(1, RunQzview("--play --seconds 60 " + clip + " " + dir.File("missing.dvf")));
  EXPECT_EQ(2, RunQzview("--play"));
  EXPECT_EQ(2, RunQzview("--play --rate 0 " + clip));
}

}  // namespace
