// End to end: N DVR live channels of CIF H.264 at 25 fps from a simulated
// DVR on loopback through the frame ring, decoding and the display (memory
// presenter) of one window, against `ffmpeg -threads 1` decoding the same
// stream to null, the same number of pictures a channel, in the same run.
//
//   e2e_bench [--channels N] [--seconds T] [--warmup W] [--cpus 0,1] [--stream CIF.264]
//
// The simulated DVR runs in a child process, so the CPU time of this process
// is the client side alone: the receive and decode threads of every client
// and the drawing. Figures: the CPU a channel takes (% of one core), the
// cores all channels take, the pictures drawn a channel a second (the server
// sends at most 25), the pictures sent but not drawn, and the CPU time a
// picture takes against ffmpeg's, as a ratio. --cpus pins this process (and
// the ffmpeg runs) to the given processors: "--cpus 0,1 --channels 64" asks
// whether 64 channels fit on 2 cores.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Mp4StreamClient.h"
#include "cpu_time.h"
#include "VideoRender.h"
#include "decode/DecoderLock.h"
#include "dvrsim/records.h"
#include "dvrsim/server.h"
#include "gfx/window.h"

namespace {

// The CIF stream every channel sends (--stream replaces it) and its count
// of pictures.
std::string g_stream = QZ_FIXTURES_DIR "/h264/cif_baseline.264";
long g_streamPictures = 0;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "e2e_bench: %s\nusage: e2e_bench [--channels N] [--seconds T] [--warmup W] [--cpus LIST] "
               "[--stream CIF.264]\n",
               why);
  std::exit(2);
}

using qzbench::CpuSeconds;
using qzbench::SelfCpuSeconds;

// ---- The simulated DVR in a child process ---------------------------------

// The child answers each byte on `ask` with a line "PORT SENT" on `tell`;
// it ends when `ask` closes.
struct ServerProcess {
  pid_t pid = -1;
  FILE* ask = nullptr;
  FILE* tell = nullptr;

  bool Start() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      std::string error;
      dvrsim::MediaOptions media;
      media.audioLength = 0;  // pictures only: every record sent is one picture
      dvrsim::ServerConfig cfg;
      cfg.reply.width[0] = cfg.reply.width[1] = 352;
      cfg.reply.height[0] = cfg.reply.height[1] = 288;
      cfg.reply.codecType = 1;
      cfg.streams[0] = dvrsim::LoadH264(g_stream, media, &error);
      cfg.delivery.paced = true;
      cfg.delivery.loop = true;
      dvrsim::StreamServer server(cfg);
      if (cfg.streams[0].empty() || !server.Start(&error)) {
        std::fprintf(stderr, "e2e_bench: server: %s\n", error.c_str());
        _exit(1);
      }
      FILE* out = fdopen(up[1], "w");
      char c;
      while (read(down[0], &c, 1) == 1) {
        std::fprintf(out, "%u %d\n", server.Port(), server.RecordsSent());
        std::fflush(out);
      }
      server.Stop();
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    ask = fdopen(down[1], "w");
    tell = fdopen(up[0], "r");
    return ask != nullptr && tell != nullptr;
  }
  // The port and the records sent so far; false when the child is gone.
  bool Query(unsigned* port, long* sent) {
    std::fputc('?', ask);
    std::fflush(ask);
    return std::fscanf(tell, "%u %ld", port, sent) == 2;
  }
  void Stop() {
    if (ask) std::fclose(ask);
    if (tell) std::fclose(tell);
    ask = tell = nullptr;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// ---- The clients ------------------------------------------------------------

// A DVR live client that counts the pictures it drew.
class CountingClient : public CMp4StreamClient {
 public:
  ~CountingClient() override { OnStop(); }
  int DecodeStream() override {
    int r = CMp4StreamClient::DecodeStream();
    if (m_pVideoData != nullptr) {
      drawn.fetch_add(1, std::memory_order_relaxed);
      m_pVideoData = nullptr;
    }
    return r;
  }
  long Waiting() { return m_nFrameCount.load(); }
  std::atomic<long> drawn{0};
};

struct Snapshot {
  double cpu = 0;
  long sent = 0, drawn = 0, waiting = 0;
  std::vector<long> perChannel;
};

Snapshot Take(ServerProcess& server, std::vector<std::unique_ptr<CountingClient>>& clients) {
  Snapshot s;
  unsigned port;
  server.Query(&port, &s.sent);
  s.cpu = SelfCpuSeconds();
  for (auto& c : clients) {
    s.perChannel.push_back(c->drawn.load());
    s.drawn += s.perChannel.back();
    s.waiting += c->Waiting();
  }
  return s;
}

// ---- ffmpeg ------------------------------------------------------------------

// The stream repeated end to end, as the simulated DVR loops it (each copy
// starts with its parameter sets and a key frame), into a temporary file
// long enough for `frames` pictures: ffmpeg cannot loop a raw H.264 input.
std::string RepeatedStream(long frames) {
  std::FILE* in = std::fopen(g_stream.c_str(), "rb");
  if (in == nullptr) return "";
  std::vector<char> bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  char path[] = "/tmp/e2e_bench_XXXXXX.264";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return "";
  std::FILE* out = fdopen(fd, "wb");
  const long copies = frames / g_streamPictures + 1;
  for (long i = 0; i < copies; ++i) std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return path;
}

// CPU seconds of `runs` ffmpeg processes, each decoding the first `frames`
// pictures of `stream` with one thread to null, at most `parallel` at a time.
double FfmpegCpuSeconds(const std::string& stream, int runs, long frames, int parallel) {
  const std::string count = std::to_string(frames);
  double total = 0;
  int running = 0, started = 0;
  while (started < runs || running > 0) {
    if (started < runs && running < parallel) {
      pid_t pid = fork();
      if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1",
               "-f", "h264", "-i", stream.c_str(), "-frames:v", count.c_str(), "-f", "null", "-",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) return -1;
      ++started;
      ++running;
      continue;
    }
    int status = 0;
    rusage u{};
    if (wait4(-1, &status, 0, &u) < 0) return -1;
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    total += CpuSeconds(u);
  }
  return total;
}

bool PinTo(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item.empty()) return false;
    CPU_SET(std::atoi(item.c_str()), &set);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

int SplitFor(int n) {
  for (int split : {1, 4, 9, 16, 25, 36, 49, 64})
    if (n <= split) return split;
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int channels = 16;
  double seconds = 20, warmup = 3;
  std::string cpus;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage("every option takes a value");
    const std::string v = argv[++i];
    if (a == "--channels") channels = std::atoi(v.c_str());
    else if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--warmup") warmup = std::atof(v.c_str());
    else if (a == "--cpus") cpus = v;
    else if (a == "--stream") g_stream = v;
    else Usage("unknown option");
  }
  if (channels < 1 || channels > 64 || seconds <= 0 || warmup < 0) Usage("bad value");
  {
    dvrsim::MediaOptions media;
    media.audioLength = 0;
    std::string error;
    g_streamPictures = static_cast<long>(dvrsim::LoadH264(g_stream, media, &error).size());
    if (g_streamPictures == 0) Usage(error.c_str());
  }

  // The server's process is made before this one has any thread.
  ServerProcess server;
  unsigned port = 0;
  long sent = 0;
  if (!server.Start() || !server.Query(&port, &sent)) Usage("the simulated DVR did not start");
  if (!cpus.empty() && !PinTo(cpus)) Usage("bad --cpus");
  signal(SIGPIPE, SIG_IGN);

  CreateDecoderLock();
  // One window of 64 CIF-quarter tiles: 16 channels get 352 x 288 tiles.
  gfx::Window window(1408, 1152, nullptr, gfx::Backend::Memory);
  auto render = std::make_unique<CVideoRender>(&window, 0);
  for (int ch = 0; ch < 64; ++ch) render->SetVideoSize(352, 288, ch);
  render->SetSplitMode(SplitFor(channels));
  render->CreateSurfaces();

  std::vector<std::unique_ptr<CountingClient>> clients;
  for (int i = 0; i < channels; ++i) {
    clients.push_back(std::make_unique<CountingClient>());
    CountingClient& c = *clients.back();
    char caption[32];
    std::snprintf(caption, sizeof caption, "channel %d", i + 1);
    c.SetLocation(caption);
    if (!c.InitClient(render.get(), "127.0.0.1", static_cast<int>(port), i, i, 0, MAIN_STREAM)) Usage("InitClient");
    c.SetPreviewVideoFlag(1);
    if (!c.OnConnect() || !c.OnRun() || !c.OnPlay()) Usage("a client did not start");
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const auto t0 = std::chrono::steady_clock::now();
  const Snapshot a = Take(server, clients);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Snapshot b = Take(server, clients);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (auto& c : clients) c->OnStop();
  clients.clear();
  render.reset();
  server.Stop();

  const double cpu = b.cpu - a.cpu;
  const long drawn = b.drawn - a.drawn;
  const long sentNow = b.sent - a.sent;
  // Sent but neither drawn nor waiting in a ring: lost, or still on the wire.
  const long notDrawn = sentNow - drawn - (b.waiting - a.waiting);
  long slowest = -1;
  for (size_t i = 0; i < b.perChannel.size(); ++i) {
    const long d = b.perChannel[i] - a.perChannel[i];
    if (slowest < 0 || d < slowest) slowest = d;
  }
  const long framesPerChannel = std::max<long>(1, drawn / channels);

  const int parallel = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));
  const std::string stream = RepeatedStream(framesPerChannel);
  if (stream.empty()) Usage("cannot write the stream for ffmpeg");
  // ffmpeg's start-up and one picture, the mean of a few runs.
  constexpr int kStartRuns = 4;
  const double ffStart = FfmpegCpuSeconds(stream, kStartRuns, 1, 1) / kStartRuns;
  const double ff = FfmpegCpuSeconds(stream, channels, framesPerChannel, parallel);
  unlink(stream.c_str());
  if (ff < 0 || ffStart < 0) Usage("ffmpeg failed");
  const double ffPictures = static_cast<double>(framesPerChannel) * channels;

  const double clientMs = drawn > 0 ? cpu * 1000 / static_cast<double>(drawn) : 0;
  const double ffMs = ff * 1000 / ffPictures;
  const double ffDecodeMs = std::max(1e-9, (ff - ffStart * channels) * 1000 / ffPictures);
  std::printf("channels %d, %.1f s measured%s%s\n", channels, wall, cpus.empty() ? "" : ", pinned to cpus ",
              cpus.c_str());
  std::printf("client side: %.2f cores in all, %.2f%% of a core a channel\n", cpu / wall,
              100 * cpu / wall / channels);
  std::printf("pictures: sent %.2f/s a channel, drawn %.2f/s a channel (slowest channel %.2f/s), "
              "%ld of %ld sent not drawn (on the wire or lost), %ld waiting in the rings at the end\n",
              sentNow / wall / channels, drawn / wall / channels, slowest / wall, notDrawn, sentNow, b.waiting);
  std::printf("CPU a picture: client %.3f ms; ffmpeg -threads 1 %.3f ms (%.3f ms without its start-up)\n", clientMs,
              ffMs, ffDecodeMs);
  std::printf("ratio client/ffmpeg %.2f (%.2f against the decode alone)\n", clientMs / ffMs, clientMs / ffDecodeMs);
  return 0;
}
