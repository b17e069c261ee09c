// Playback speed: a recording of CIF and one of D1 H.264 (made here by
// ffmpeg's libx264 from its test source) played by CMp4PlaybackClient at a
// rate high enough that no pacing wait remains, through decoding, the time
// stamp and the display's memory presenter, against `ffmpeg -threads 1`
// decoding the same stream to null, in the same run. Prints pictures a
// second of each and their ratio (goal: playback >= 0.9 of ffmpeg), and for
// where the time goes, playback with the display flag cleared (decoding and
// reading only).
//
//   playback_bench [--frames N] [--runs R]
//
// Each side's figure is the best of R runs, the runs of both sides taking
// turns.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostMessages.h"
#include "Mp4PlaybackClient.h"
#include "VideoRender.h"
#include "dvf_fixture.h"
#include "dvrsim/records.h"
#include "gfx/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A baseline H.264 stream of `frames` pictures of `size`, one key frame a
// second, into `path`.
bool MakeStream(const std::string& size, int frames, const std::string& path) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                              ":rate=25 -frames:v " + std::to_string(frames) +
                              " -c:v libx264 -threads 1 -profile:v baseline -pix_fmt yuv420p -g 25 -f h264 '" +
                              path + "'";
  return std::system(command.c_str()) == 0;
}

// Decoding time of ffmpeg with one thread to null, from its -benchmark line.
double FfmpegSeconds(const std::string& stream) {
  const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f h264 -i '" + stream +
                              "' -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double rtime = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    const char* r = std::strstr(line, "rtime=");
    if (r) rtime = std::atof(r + 6);
  }
  pclose(pipe);
  return rtime;
}

// Plays `path` in a window whose one tile (inset by a pixel) has the
// picture's size; the seconds from OnPlay to MSG_PLAYBACK_END. Without
// `draw` the display flag is cleared as playing starts.
double PlaybackSeconds(const std::string& path, int width, int height, bool draw) {
  std::atomic<bool> ended{false};
  gfx::Window window(width + 2, height + 2,
                     [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                       if (message == MSG_PLAYBACK_END) ended = true;
                       return 0;
                     },
                     gfx::Backend::Memory);
  CVideoRender render(&window, 0);
  render.SetSplitMode(1);
  auto client = std::make_unique<CMp4PlaybackClient>();
  client->InitClient(&render, path.c_str(), 0);
  client->SetMsgWndHandel(&window);
  client->SetPlayRate(1000);  // 40 ms / 1000 = no wait
  const auto start = Clock::now();
  if (!client->OnPlay()) return -1;
  if (!draw) client->SetDisplayFlag(0);
  while (!ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = SecondsSince(start);
  client->OnStop();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 500, runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  dvftest::TempDir dir;
  struct Size {
    const char* name;
    int width, height;
  } sizes[] = {{"CIF", 352, 288}, {"D1", 704, 576}};
  std::printf("%-4s %8s %14s %14s %8s %18s\n", "size", "pictures", "playback fps", "ffmpeg fps", "ratio",
              "no-drawing fps");
  for (const Size& s : sizes) {
    const std::string stream = dir.File(std::string(s.name) + ".264"), file = dir.File(std::string(s.name) + ".dvf");
    if (!MakeStream(std::to_string(s.width) + "x" + std::to_string(s.height), frames, stream)) {
      std::fprintf(stderr, "playback_bench: ffmpeg cannot make the %s stream\n", s.name);
      return 1;
    }
    std::ifstream in(stream, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dvrsim::MediaOptions o;
    o.audioLength = 0;
    dvftest::DvfSpec spec;
    spec.width = static_cast<WORD>(s.width);
    spec.height = static_cast<WORD>(s.height);
    spec.records = dvrsim::SplitH264(bytes, o);
    dvftest::WriteBytes(file, dvftest::DvfBytes(spec));
    double ours = 1e9, theirs = 1e9, undrawn = 1e9;
    for (int r = 0; r < runs; ++r) {
      const double a = PlaybackSeconds(file, s.width, s.height, true), b = FfmpegSeconds(stream),
                   c = PlaybackSeconds(file, s.width, s.height, false);
      if (a <= 0 || b <= 0 || c <= 0) {
        std::fprintf(stderr, "playback_bench: a %s run failed\n", s.name);
        return 1;
      }
      ours = std::min(ours, a);
      theirs = std::min(theirs, b);
      undrawn = std::min(undrawn, c);
    }
    const double n = static_cast<double>(spec.records.size());
    std::printf("%-4s %8zu %14.1f %14.1f %8.2f %18.1f\n", s.name, spec.records.size(), n / ours, n / theirs,
                theirs / ours, n / undrawn);
  }
  return 0;
}
