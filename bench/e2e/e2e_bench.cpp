// End to end: N DVR live channels at 25 fps from a simulated DVR on loopback
// through the frame ring, decoding and the display (memory presenter) of one
// window, against `ffmpeg -threads 1` decoding the same stream to null, the
// same number of pictures a channel, in the same run.
//
//   e2e_bench [--codec h264|mpeg4] [--size cif|d1] [--channels N] [--seconds T] [--warmup W]
//             [--cpus 0,1] [--stream FILE]
//
// The channels carry H.264 (the CIF or D1 fixture) or MPEG-4 part 2, whose
// stream FFmpeg's own mpeg4 encoder makes in the run (testsrc2, one I-VOP in
// 25, quantiser 4); --stream replaces either with a raw stream of the size.
//
// The simulated DVR runs in a child process, so the CPU time of this process
// is the client side alone: the receive and decode threads of every client
// and the drawing. Figures: the CPU a channel takes (% of one core), the
// cores all channels take, the pictures drawn a channel a second (the server
// sends at most 25), the fullest ring seen (a full ring holds the DVR back),
// the pictures lost (after the measurement the DVR holds and the rings drain:
// every record sent must have reached a decoder), and the CPU time a picture
// takes against ffmpeg's, as a ratio. --cpus pins this process (and
// the ffmpeg runs) to the given processors: "--cpus 0,1 --channels 64" asks
// whether 64 channels fit on 2 cores. The resident memory of this process
// is printed before the channels start and while they run.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

// The stream every channel sends, its codec, picture size and count of
// pictures.
std::string g_stream;
bool g_mpeg4 = false;
int g_width = 352, g_height = 288;
long g_streamPictures = 0;
std::string g_madeStream;  // the stream made in the run, removed at exit

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "e2e_bench: %s\nusage: e2e_bench [--codec h264|mpeg4] [--size cif|d1] [--channels N] "
               "[--seconds T] [--warmup W] [--cpus LIST] [--stream FILE]\n",
               why);
  std::exit(2);
}

using qzbench::CpuSeconds;
using qzbench::SelfCpuSeconds;

dvrsim::Records LoadStream(const std::string& path, std::string* error) {
  dvrsim::MediaOptions media;
  media.audioLength = 0;  // pictures only: every record sent is one picture
  return g_mpeg4 ? dvrsim::LoadMpeg4(path, media, error) : dvrsim::LoadH264(path, media, error);
}

// An MPEG-4 part 2 stream of the picture size from FFmpeg's own encoder, in
// a temporary file; "" when ffmpeg cannot make it.
std::string MakeMpeg4Stream() {
  char path[] = "/tmp/e2e_bench_XXXXXX.m4v";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return "";
  close(fd);
  const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                              std::to_string(g_width) + "x" + std::to_string(g_height) +
                              ":rate=25 -frames:v 100 -c:v mpeg4 -g 25 -q:v 4 -threads 1 -f m4v " + path;
  if (std::system(command.c_str()) != 0) {
    unlink(path);
    return "";
  }
  return path;
}

// Resident memory of this process in MiB, from /proc; 0 when unknown.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

// ---- The simulated DVR in a child process ---------------------------------

// The child answers each byte on `ask` with a line "PORT SENT" on `tell`,
// after holding the stream for a 'h'; it ends when `ask` closes.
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
      dvrsim::ServerConfig cfg;
      cfg.reply.width[0] = cfg.reply.width[1] = static_cast<WORD>(g_width);
      cfg.reply.height[0] = cfg.reply.height[1] = static_cast<WORD>(g_height);
      cfg.reply.codecType = g_mpeg4 ? 0 : 1;
      cfg.streams[0] = LoadStream(g_stream, &error);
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
        if (c == 'h') server.Hold(true);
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
  // With `hold` the DVR first stops sending.
  bool Query(unsigned* port, long* sent, bool hold = false) {
    std::fputc(hold ? 'h' : '?', ask);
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

// A DVR live client that counts the records it took from its ring and the
// pictures it drew.
class CountingClient : public CMp4StreamClient {
 public:
  ~CountingClient() override { OnStop(); }
  int DecodeStream() override {
    // The read slot is the decode thread's own: it moves once a record is done.
    const int slot = m_nReadSlot;
    int r = CMp4StreamClient::DecodeStream();
    if (m_nReadSlot != slot) taken.fetch_add(1, std::memory_order_relaxed);
    if (m_pVideoData != nullptr) {
      drawn.fetch_add(1, std::memory_order_relaxed);
      m_pVideoData = nullptr;
    }
    return r;
  }
  long Waiting() { return m_nFrameCount.load(); }
  std::atomic<long> taken{0};
  std::atomic<long> drawn{0};
};

struct Snapshot {
  double cpu = 0;
  long sent = 0, taken = 0, drawn = 0, waiting = 0;
  std::vector<long> perChannel;
};

Snapshot Take(ServerProcess& server, std::vector<std::unique_ptr<CountingClient>>& clients, bool hold = false) {
  Snapshot s;
  unsigned port;
  server.Query(&port, &s.sent, hold);
  s.cpu = SelfCpuSeconds();
  for (auto& c : clients) {
    s.perChannel.push_back(c->drawn.load());
    s.drawn += s.perChannel.back();
    s.taken += c->taken.load();
    s.waiting += c->Waiting();
  }
  return s;
}

// The most records waiting in any ring, sampled every 50 ms for `seconds`.
long WatchRings(std::vector<std::unique_ptr<CountingClient>>& clients, double seconds) {
  long most = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (auto& c : clients) most = std::max(most, c->Waiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return most;
}

// Holds the DVR, then waits until every record on the way has been taken
// from the rings (nothing changes for half a second, 10 s at most).
Snapshot Drain(ServerProcess& server, std::vector<std::unique_ptr<CountingClient>>& clients) {
  Snapshot held = Take(server, clients, true);
  for (int quiet = 0, step = 0; quiet < 10 && step < 200; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Snapshot now = Take(server, clients);
    quiet = now.taken == held.taken && now.drawn == held.drawn && now.waiting == 0 ? quiet + 1 : 0;
    held = now;
  }
  return held;
}

// ---- ffmpeg ------------------------------------------------------------------

// The stream repeated end to end, as the simulated DVR loops it (each copy
// starts with its parameter sets and a key frame), into a temporary file
// long enough for `frames` pictures: ffmpeg cannot loop a raw input.
std::string RepeatedStream(long frames) {
  std::FILE* in = std::fopen(g_stream.c_str(), "rb");
  if (in == nullptr) return "";
  std::vector<char> bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  char path[] = "/tmp/e2e_bench_XXXXXX.raw";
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
               "-f", g_mpeg4 ? "m4v" : "h264", "-i", stream.c_str(), "-frames:v", count.c_str(), "-f", "null", "-",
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
  std::string cpus, codec = "h264", size = "cif";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage("every option takes a value");
    const std::string v = argv[++i];
    if (a == "--channels") channels = std::atoi(v.c_str());
    else if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--warmup") warmup = std::atof(v.c_str());
    else if (a == "--cpus") cpus = v;
    else if (a == "--stream") g_stream = v;
    else if (a == "--codec") codec = v;
    else if (a == "--size") size = v;
    else Usage("unknown option");
  }
  if (channels < 1 || channels > 64 || seconds <= 0 || warmup < 0) Usage("bad value");
  if ((codec != "h264" && codec != "mpeg4") || (size != "cif" && size != "d1")) Usage("bad --codec or --size");
  g_mpeg4 = codec == "mpeg4";
  const bool d1 = size == "d1";
  g_width = d1 ? 704 : 352;
  g_height = d1 ? 576 : 288;
  if (g_stream.empty()) {
    if (g_mpeg4) {
      g_madeStream = g_stream = MakeMpeg4Stream();
      if (g_stream.empty()) Usage("ffmpeg could not make the MPEG-4 stream");
      std::atexit([] { unlink(g_madeStream.c_str()); });
    } else {
      g_stream = QZ_FIXTURES_DIR + std::string(d1 ? "/h264/d1_main_bframes.264" : "/h264/cif_baseline.264");
    }
  }
  {
    std::string error;
    g_streamPictures = static_cast<long>(LoadStream(g_stream, &error).size());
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
  for (int ch = 0; ch < 64; ++ch) render->SetVideoSize(g_width, g_height, ch);
  render->SetSplitMode(SplitFor(channels));
  render->CreateSurfaces();
  const double residentBefore = ResidentMiB();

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
  const long mostWaiting = WatchRings(clients, seconds);
  const Snapshot b = Take(server, clients);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double residentRunning = ResidentMiB();
  // Every record sent, from the start, against those taken from the rings
  // and the pictures drawn once the DVR holds and the rings are empty.
  const Snapshot end = Drain(server, clients);
  long heldLeast = -1, heldMost = 0;
  for (size_t i = 0; i < clients.size(); ++i) {
    const long held = clients[i]->taken.load() - end.perChannel[i];
    heldMost = std::max(heldMost, held);
    heldLeast = heldLeast < 0 ? held : std::min(heldLeast, held);
  }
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
  // ffmpeg's start-up and one picture, the median of a few runs (a loaded
  // machine makes some of them much slower).
  std::vector<double> starts;
  for (int i = 0; i < 9; ++i) starts.push_back(FfmpegCpuSeconds(stream, 1, 1, 1));
  std::sort(starts.begin(), starts.end());
  const double ffStart = starts.front() < 0 ? -1 : starts[starts.size() / 2];
  const double ff = FfmpegCpuSeconds(stream, channels, framesPerChannel, parallel);
  unlink(stream.c_str());
  if (ff < 0 || ffStart < 0) Usage("ffmpeg failed");
  const double ffPictures = static_cast<double>(framesPerChannel) * channels;

  const double clientMs = drawn > 0 ? cpu * 1000 / static_cast<double>(drawn) : 0;
  const double ffMs = ff * 1000 / ffPictures;
  const double ffDecodeMs = std::max(1e-9, (ff - ffStart * channels) * 1000 / ffPictures);
  std::printf("channels %d of %s %dx%d, %.1f s measured%s%s\n", channels, g_mpeg4 ? "MPEG-4" : "H.264", g_width,
              g_height, wall, cpus.empty() ? "" : ", pinned to cpus ", cpus.c_str());
  std::printf("client side: %.2f cores in all, %.2f%% of a core a channel\n", cpu / wall,
              100 * cpu / wall / channels);
  std::printf("pictures: sent %.2f/s a channel, drawn %.2f/s a channel (slowest channel %.2f/s), "
              "%ld of %ld sent not drawn (on the wire or lost), %ld waiting in the rings at the end\n",
              sentNow / wall / channels, drawn / wall / channels, slowest / wall, notDrawn, sentNow, b.waiting);
  std::printf("pictures lost: %ld of %ld sent never reached a decoder (counted after the DVR held and the rings "
              "drained); the decoders hold %ld..%ld a channel for reordering; rings at most %ld of %d slots full\n",
              end.sent - end.taken, end.sent, heldLeast, heldMost, mostWaiting, DVR_RING_SLOTS);
  std::printf("CPU a picture: client %.3f ms; ffmpeg -threads 1 %.3f ms (%.3f ms without its start-up)\n", clientMs,
              ffMs, ffDecodeMs);
  std::printf("ratio client/ffmpeg %.2f (%.2f against the decode alone)\n", clientMs / ffMs, clientMs / ffDecodeMs);
  std::printf("resident memory: %.1f MiB running, %.1f MiB before the channels started, %.2f MiB a channel\n",
              residentRunning, residentBefore, (residentRunning - residentBefore) / channels);
  return 0;
}
