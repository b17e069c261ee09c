// Recording: N DVR live channels of CIF H.264 at 25 fps with audio from a
// simulated DVR (in a child process) through the client path, recorded into
// a real folder, against the same live run without recording; and the
// writer against a plain write loop of the same records.
//
//   record_bench [--channels N] [--seconds T] [--dir DIR]
//
// Figures: the CPU recording adds (% of one core, goal at most 10 % for 64
// channels), write calls and allocations per recorded video frame (goals 1
// and 0), and the writer's bytes/s over a plain write loop's (goal >= 0.9).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Mp4StreamClient.h"
#include "VideoRender.h"
#include "WriteDVRFile.h"
#include "cpu_time.h"
#include "core/syscalls.h"
#include "decode/DecoderLock.h"
#include "dvrsim/records.h"
#include "dvrsim/server.h"
#include "gfx/window.h"
#include "record/RecordControl.h"
#include "record/RecordFileName.h"
#include "wire/WireRecords.h"

// Every allocation of this process through operator new, counted. The
// replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::atomic<long> g_writevs{0}, g_writes{0};
ssize_t (*g_realWritev)(int, const struct iovec*, int) = nullptr;
ssize_t (*g_realWrite)(int, const void*, size_t) = nullptr;
ssize_t CountingWritev(int fd, const struct iovec* iov, int n) {
  g_writevs.fetch_add(1, std::memory_order_relaxed);
  return g_realWritev(fd, iov, n);
}
ssize_t CountingWrite(int fd, const void* p, size_t n) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  return g_realWrite(fd, p, n);
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "record_bench: %s\nusage: record_bench [--channels N] [--seconds T] [--dir DIR]\n", why);
  std::exit(2);
}

using qzbench::SelfCpuSeconds;

dvrsim::Records Stream() {
  dvrsim::MediaOptions media;
  media.audioLength = 6 * 168;  // one audio frame after every picture
  std::string error;
  return dvrsim::LoadH264(QZ_FIXTURES_DIR "/h264/cif_baseline.264", media, &error);
}

// The simulated DVR in a child process, so that this process's CPU is the
// clients' alone. Returns its port through a pipe.
pid_t StartServer(unsigned* port) {
  int up[2];
  if (pipe(up) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(up[0]);
    dvrsim::ServerConfig cfg;
    cfg.reply.width[0] = cfg.reply.width[1] = 352;
    cfg.reply.height[0] = cfg.reply.height[1] = 288;
    cfg.reply.codecType = 1;
    cfg.streams[0] = Stream();
    cfg.delivery.paced = true;
    cfg.delivery.loop = true;
    dvrsim::StreamServer server(cfg);
    if (cfg.streams[0].empty() || !server.Start()) _exit(1);
    unsigned p = server.Port();
    if (write(up[1], &p, sizeof p) != sizeof p) _exit(1);
    for (;;) pause();
  }
  close(up[1]);
  if (pid < 0 || read(up[0], port, sizeof *port) != sizeof *port) return -1;
  close(up[0]);
  return pid;
}

struct Window {
  double cpu;
  long writevs, writes, allocations;
};

Window Measure(double seconds) {
  const double c0 = SelfCpuSeconds();
  const long v0 = g_writevs, w0 = g_writes, a0 = g_allocations;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return {SelfCpuSeconds() - c0, g_writevs - v0, g_writes - w0, g_allocations - a0};
}

// Bytes a second of the writer and of a plain write loop over the same
// records; best of three each.
void CompareWithPlainWrites(const std::string& dir) {
  dvrsim::Records records = Stream();
  std::vector<std::vector<BYTE>> frames;
  for (const auto& r : records) {
    std::vector<BYTE> b;
    dvrsim::AppendRecordBytes(r, FRAME_HEAD_SIZE, &b);
    frames.push_back(std::move(b));
  }
  const int passes = 300;
  double bestWriter = 1e9, bestPlain = 1e9;
  uint64_t writerBytes = 0, plainBytes = 0;
  // The records go through the receive thread's hand-off, as in a client:
  // the checks at each key frame, then the writer.
  auto runWriter = [&](int round) {
    RecordingMembers<CWriteDVRFile> members;
    RecordControl<CWriteDVRFile> control = members.Control();
    RecordSource source;
    source.cameraId = round % 100;
    source.server = "bench";
    source.saveDir = dir.c_str();
    RecordStream stream;
    stream.width = 352;
    stream.height = 288;
    stream.codecType = QZ_CODEC_H264;
    if (!control.Begin(source, stream)) Usage("cannot create a recording in --dir");
    const std::string path = members.writer->GetFilePath();
    const auto t = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p) {
      for (size_t i = 0; i < frames.size(); ++i) {
        control.HandOff(frames[i].data(), frames[i].size(), records[i].head, stream);
      }
    }
    bestWriter = std::min(bestWriter, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    if (members.writer == nullptr || path != members.writer->GetFilePath()) Usage("the recording left its file");
    control.Stop();
    writerBytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
  };
  auto runPlain = [&] {
    const std::string path = dir + "/plain.bin";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto t = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    for (int p = 0; p < passes; ++p) {
      for (auto& f : frames) bytes += static_cast<uint64_t>(write(fd, f.data(), f.size()));
    }
    bestPlain = std::min(bestPlain, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    fdatasync(fd);
    close(fd);
    plainBytes = bytes;
    std::filesystem::remove(path);
  };
  // Rounds take turns, in alternating order, so that a change of load on
  // the machine falls on both sides; the best round of each counts.
  for (int round = 0; round < 9; ++round) {
    if (round % 2) {
      runWriter(round);
      runPlain();
    } else {
      runPlain();
      runWriter(round);
    }
  }
  const double writerRate = static_cast<double>(writerBytes) / bestWriter;
  const double plainRate = static_cast<double>(plainBytes) / bestPlain;
  std::printf("writer %.0f MB/s, plain write loop %.0f MB/s: ratio %.2f (goal >= 0.9)\n", writerRate / 1e6,
              plainRate / 1e6, writerRate / plainRate);
}

}  // namespace

int main(int argc, char** argv) {
  int channels = 64;
  double seconds = 10;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage("every option takes a value");
    const std::string v = argv[++i];
    if (a == "--channels") channels = std::atoi(v.c_str());
    else if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--dir") dir = v;
    else Usage("unknown option");
  }
  if (channels < 1 || channels > 64 || seconds <= 0) Usage("bad value");
  bool ownDir = dir.empty();
  if (ownDir) {
    char tmpl[] = "/tmp/record_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) Usage("no temporary folder");
    dir = tmpl;
  }
  if (dir[0] != '/' || dir.size() > 63) Usage("--dir must be absolute and at most 63 bytes");

  unsigned port = 0;
  const pid_t server = StartServer(&port);
  if (server < 0) Usage("the simulated DVR did not start");
  signal(SIGPIPE, SIG_IGN);
  g_realWritev = core::Sys().writev;
  g_realWrite = core::Sys().write;
  core::Sys().writev = CountingWritev;
  core::Sys().write = CountingWrite;

  CreateDecoderLock();
  // A display that nothing is drawn on: the clients decode without preview.
  gfx::Window window(352, 288, nullptr, gfx::Backend::Memory);
  auto render = std::make_unique<CVideoRender>(&window, 0);
  std::vector<std::unique_ptr<CMp4StreamClient>> clients;
  for (int i = 0; i < channels; ++i) {
    clients.push_back(std::make_unique<CMp4StreamClient>());
    CMp4StreamClient& c = *clients.back();
    if (!c.InitClient(render.get(), "127.0.0.1", static_cast<int>(port), i, i, 0, MAIN_STREAM)) {
      Usage("InitClient");
    }
    c.SetPreviewVideoFlag(0);  // decode, no display
    c.SetRecordSaveDir(dir.c_str());
    if (!c.OnConnect() || !c.OnRun() || !c.OnPlay()) Usage("a client did not start");
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Window live = Measure(seconds);
  for (auto& c : clients) c->BeginRecord();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Window recording = Measure(seconds);
  for (auto& c : clients) c->OnStop();
  clients.clear();
  render.reset();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  core::Sys().writev = g_realWritev;
  core::Sys().write = g_realWrite;

  // Every channel sends 25 pictures and 25 audio frames a second.
  const double videoFrames = 25.0 * seconds * channels;
  std::printf("%d channels, %.0f s each way, recordings in %s\n", channels, seconds, dir.c_str());
  std::printf("live: %.1f %% of a core; recording: %.1f %%; recording adds %.1f %% of a core (goal <= 10 %%)\n",
              100 * live.cpu / seconds, 100 * recording.cpu / seconds, 100 * (recording.cpu - live.cpu) / seconds);
  std::printf("write calls per video frame: %.2f writev (audio frames included: 1 each), %.3f write\n",
              recording.writevs / videoFrames / 2, recording.writes / videoFrames);
  std::printf("allocations per video frame: recording %.3f, live %.3f (goal: no more)\n",
              recording.allocations / videoFrames, live.allocations / videoFrames);
  CompareWithPlainWrites(dir);
  if (ownDir) std::filesystem::remove_all(dir);
  return 0;
}
