// Random sequences of the host's calls, as a host program makes them, over
// every client kind, the shared display and the host's message windows, from
// two to four host threads, against simulated DVRs and cameras (healthy and
// faulty) that a child process serves on loopback.
//
// An input decodes into a bounded sequence of calls (see Decode); each host
// thread runs its share. Clients sit in shared slots: any host thread may call
// any client, one call at a time (the slot's lock); the factory manager, the
// schedule database and the display's channel sizes are called under one host
// lock, as from the host's one thread. After each call, and once the threads
// are done, the fuzzer checks:
//   - the call returned within kCallDeadlineMs (a watchdog thread);
//   - no exception left it;
//   - IsRecording is 0 once the host's StopRecord (or OnStop) returned, until
//     the host asks for a recording again; and while it says 1 (sampled all
//     along, and until each recording grew once the host threads were done)
//     its files grow within kGrowGraceMs (more where the peer stalls);
//   - a window hears only clients the host gave it: nothing once the host
//     took it back (the queue flushed since), nothing once the client was
//     freed, nothing of a destroyed window's clients at a new window;
//   - once every client is freed and every window destroyed, the process's
//     threads and descriptors come back to where they were (within
//     kSettleMs).
// A violation prints the decoded sequence and aborts (libFuzzer keeps the
// input). So does a sanitizer report. `--seed=N` on the command line runs
// the input made from seed N once and exits (the seed corpus holds some of
// those inputs); QZ_HOST_FUZZ_PRINT=1 prints every input's sequence.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QZStream.h"
#include "camera_address.h"
#include "dvrsim/mpeg4_source.h"
#include "dvrsim/server.h"
#include "live/LiveClientTimings.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "record_fixture.h"
#include "video_render_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kCallDeadlineMs = 30000;
constexpr long kStreamIoTimeoutMs = 3000;
constexpr long kReconnectMs = 50;
constexpr long kGrowGraceMs = 2500;
constexpr long kSettleMs = 20000;
constexpr size_t kMaxCalls = 40;
constexpr int kSlots = 4;
constexpr int kWindows = 3;

long NowMs() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// ---- The simulated peers ----------------------------------------------------

// The peers a client can be made for; the child process serves them.
enum Peer {
  kDvrH264,        // healthy H.264 DVR, paced, without end
  kDvrMpeg4,       // healthy MPEG-4 DVR
  kDvrClosing,     // closes each connection after 30 records
  kDvrResetting,   // resets each connection after 30 records
  kDvrStalling,    // sends nothing more after 20 records
  kDvrSilent,      // never answers the request
  kDvrRefusing,    // refuses connections
  kFileServer,     // serves recording files by name
  kFileResetting,  // the same, resetting after 40 records
  kDvrPeers,
  kCamera = kDvrPeers,  // healthy camera
  kCameraClosing,       // closes after 30 records
  kCameraRefusing,      // refuses the login
  kPeerCount
};

uint16_t g_port[kDvrPeers];
std::string g_cameraAddress[3];
std::string g_root;      // the fuzzer's folder (and current folder)
std::string g_playFile;  // a short closed recording, for playback
pid_t g_serverChild = -1;
int g_serverPipe = -1;

dvrsim::ServerConfig LiveConfig() {
  dvrsim::ServerConfig c = livetest::CifServer();
  c.delivery.loop = true;
  c.delivery.paced = true;
  return c;
}

// Runs the peers until the parent goes (its end of `pipe` closes); writes
// the DVR ports first. Never returns.
[[noreturn]] void ServePeers(int out, int in) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::unique_ptr<dvrsim::StreamServer>> servers;
  std::vector<std::unique_ptr<dvrsim::CameraSim>> cameras;
  for (int p = 0; p < kDvrPeers; ++p) {
    dvrsim::ServerConfig c = LiveConfig();
    std::string error;
    switch (p) {
      case kDvrMpeg4:
        dvrsim::LoadMpeg4Dvr(std::string(QZ_CODEC_FIXTURES_DIR) + "/decode_cif_q3.m4v",
                             dvrsim::MediaOptions(), &c, &error);
        c.delivery.loop = c.delivery.paced = true;
        break;
      case kDvrClosing:
        c.faults.closeAfter = 30;
        break;
      case kDvrResetting:
        c.faults.resetAfter = 30;
        break;
      case kDvrStalling:
        c.faults.stallAfter = 20;
        break;
      case kDvrSilent:
        c.faults.neverAnswer = true;
        break;
      case kDvrRefusing:
        c.faults.refuse = true;
        break;
      case kFileServer:
      case kFileResetting:
        c = dvrsim::ServerConfig();
        c.fileFolder = g_root + "/served";
        if (p == kFileResetting) c.faults.resetAfter = 40;
        break;
      default:
        break;
    }
    servers.push_back(std::make_unique<dvrsim::StreamServer>(c));
    if (!servers.back()->Start(&error)) {
      fprintf(stderr, "host_calls_fuzzer: peer %d: %s\n", p, error.c_str());
      _exit(1);
    }
    g_port[p] = servers.back()->Port();
  }
  for (int k = 0; k < 3; ++k) {
    dvrsim::CameraConfig cam;
    cam.address = g_cameraAddress[k];
    cam.stream = LiveConfig();
    cam.stream.reply.width[0] = cam.stream.reply.width[1] = 352;
    cam.stream.reply.height[0] = cam.stream.reply.height[1] = 288;
    if (k == 1) cam.stream.faults.closeAfter = 30;
    if (k == 2) cam.login = dvrsim::LoginAnswer::kRefused;
    cameras.push_back(std::make_unique<dvrsim::CameraSim>(cam));
    std::string error;
    if (!cameras.back()->Start(&error)) {
      fprintf(stderr, "host_calls_fuzzer: camera %d: %s\n", k, error.c_str());
      _exit(1);
    }
  }
  if (write(out, g_port, sizeof g_port) != static_cast<ssize_t>(sizeof g_port)) _exit(1);
  char c;
  while (read(in, &c, 1) > 0) {
  }
  for (auto& s : servers) s->Stop();
  for (auto& s : cameras) s->Stop();
  _exit(0);
}

// ---- What the checks count ---------------------------------------------------

int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}
int Threads() { return CountEntries("/proc/self/task"); }
int Descriptors() { return CountEntries("/proc/self/fd") - 1; }  // less opendir's own

std::string ListOf(const char* dir, bool links) {
  std::string out;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string(dir) + "/" + e->d_name;
      char text[512] = {};
      if (links) {
        if (readlink(path.c_str(), text, sizeof text - 1) < 0) continue;
      } else if (FILE* f = fopen((path + "/comm").c_str(), "r")) {
        if (fgets(text, sizeof text, f) == nullptr) text[0] = 0;
        fclose(f);
        if (char* nl = strchr(text, '\n')) *nl = 0;
      }
      out += std::string("  ") + e->d_name + " " + text + "\n";
    }
    closedir(d);
  }
  return out;
}

// Bytes of every recording file below `dir`.
uintmax_t RecordedBytes(const std::string& dir) {
  uintmax_t n = 0;
  std::error_code ec;
  for (const auto& f : rectest::DvfFiles(dir)) {
    const uintmax_t size = std::filesystem::file_size(f, ec);
    if (!ec) n += size;
  }
  return n;
}

// ---- The decoded sequence ------------------------------------------------------

enum Op {
  kCreate,
  kInit,
  kConnect,
  kRun,
  kPlay,
  kStop,
  kBeginRecord,
  kStopRecord,
  kIsRecording,
  kSetWindow,
  kVideoSize,
  kFree,
  kWindowCreate,
  kWindowDestroy,
  kGlobalData,
  kRecordFlag,
  kWait,
  kStart,
  kOpCount
};
const char* const kOpNames[] = {"Create",
                                "InitClient",
                                "OnConnect",
                                "OnRun",
                                "OnPlay",
                                "OnStop",
                                "BeginRecord",
                                "StopRecord",
                                "IsRecording",
                                "SetMsgWndHandel",
                                "SetVideoSize/RecreateChannel",
                                "Free",
                                "window create",
                                "window destroy",
                                "InitDllGlobalData",
                                "SetRecordFlag",
                                "wait",
                                "InitClient, OnConnect, OnRun, OnPlay"};

struct Call {
  int thread;
  Op op;
  int slot;  // client slot, or window for the window calls
  int arg;
};

const char* const kKindNames[] = {"DVR live H.264",
                                  "DVR live MPEG-4",
                                  "DVR live closing",
                                  "DVR live resetting",
                                  "DVR live stalling",
                                  "DVR live silent",
                                  "DVR live refused",
                                  "remote file",
                                  "remote file resetting",
                                  "camera",
                                  "camera closing",
                                  "camera refusing the login",
                                  "playback"};
constexpr int kKinds = kPeerCount + 1;
// What a slot's byte makes, weighted towards the healthy peers.
constexpr int kKindOfByte[] = {kDvrH264,       kDvrH264,        kDvrH264,       kDvrMpeg4,  kDvrMpeg4,
                               kDvrClosing,    kDvrResetting,   kDvrStalling,   kDvrSilent, kDvrRefusing,
                               kFileServer,    kFileServer,     kFileResetting, kCamera,    kCamera,
                               kCameraClosing, kCameraRefusing, kPeerCount,     kPeerCount};
// What a call's operation bits make, weighted towards the calls that start
// clients, record and let them run.
constexpr Op kOpOfBits[32] = {
    kCreate,        kInit,        kConnect,     kRun,        kPlay,       kStop,        kStop,
    kBeginRecord,   kBeginRecord, kBeginRecord, kStopRecord, kStopRecord, kIsRecording, kSetWindow,
    kSetWindow,     kSetWindow,   kVideoSize,   kVideoSize,  kFree,       kFree,        kWindowCreate,
    kWindowDestroy, kGlobalData,  kRecordFlag,  kWait,       kWait,       kWait,        kStart,
    kStart,         kStart,       kStart,       kStart};

struct Sequence {
  int threads = 2;
  int kinds[kSlots] = {};  // the client kind a slot's first call makes, unless Create made one
  std::vector<Call> calls;
};

// Byte 0: host threads (2..4); a byte for each slot's kind. Then three bytes
// a call: its thread and operation, its slot (or window), its argument.
Sequence Decode(const uint8_t* data, size_t size) {
  Sequence s;
  if (size < 1 + kSlots) return s;
  s.threads = 2 + data[0] % 3;
  for (int i = 0; i < kSlots; ++i)
    s.kinds[i] = kKindOfByte[data[1 + i] % (sizeof kKindOfByte / sizeof kKindOfByte[0])];
  for (size_t i = 1 + kSlots; i + 3 <= size && s.calls.size() < kMaxCalls; i += 3) {
    Call c;
    c.thread = (data[i] >> 5) % s.threads;
    c.op = kOpOfBits[data[i] & 31];
    c.slot = data[i + 1] % (c.op == kWindowCreate || c.op == kWindowDestroy ? kWindows : kSlots);
    c.arg = data[i + 2];
    s.calls.push_back(c);
  }
  return s;
}

std::string Describe(const Sequence& s) {
  std::string out =
      std::to_string(s.threads) + " host threads, " + std::to_string(s.calls.size()) + " calls;";
  for (int i = 0; i < kSlots; ++i)
    out += std::string(" slot ") + std::to_string(i) + ": " + kKindNames[s.kinds[i]];
  out += "\n";
  for (const Call& c : s.calls) {
    char line[160];
    snprintf(line, sizeof line, "  thread %d: %s %s %d arg %d\n", c.thread, kOpNames[c.op],
             c.op == kWindowCreate || c.op == kWindowDestroy ? "window" : "slot", c.slot, c.arg);
    out += line;
  }
  return out;
}

// What the run reached, told at its end.
std::atomic<long> g_plays{0}, g_recordings{0}, g_messages{0};

bool g_print = false;  // every input's sequence, and the slow calls
std::mutex g_reportLock;
std::string g_current;  // the running input's description

[[noreturn]] void Fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(g_reportLock);
  fprintf(stderr, "host_calls_fuzzer: VIOLATION: %s\nsequence: %s", what.c_str(), g_current.c_str());
  fflush(stderr);
  abort();
}

void OnSanitizerDeath() {
  fprintf(stderr, "host_calls_fuzzer: sequence at the report: %s", g_current.c_str());
}

// ---- The watchdog ------------------------------------------------------------

struct Watch {
  std::atomic<long> since{0};  // 0: not in a call
  std::atomic<const char*> name{nullptr};
  std::atomic<int> slot{0};
};
Watch g_watch[6];  // the host threads, the sampler and the final phase

void Watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int t = 0; t < 6; ++t) {
      const long since = g_watch[t].since.load();
      if (since != 0 && NowMs() - since > kCallDeadlineMs) {
        Fail(std::string(g_watch[t].name.load()) + " of slot " + std::to_string(g_watch[t].slot.load()) +
             " on host thread " + std::to_string(t) + " has not returned within " +
             std::to_string(kCallDeadlineMs) + " ms");
      }
    }
  }
}

// Watches one call of host thread `t`; an exception that leaves it fails.
template <class F>
auto Guarded(int t, const char* name, int slot, F f) -> decltype(f()) {
  g_watch[t].name = name;
  g_watch[t].slot = slot;
  g_watch[t].since = NowMs();
  try {
    auto r = f();
    const long took = NowMs() - g_watch[t].since.exchange(0);
    if (g_print && took >= 300)
      fprintf(stderr, "host_calls_fuzzer: %s of slot %d took %ld ms\n", name, slot, took);
    return r;
  } catch (const std::exception& e) {
    Fail(std::string("exception from ") + name + ": " + e.what());
  } catch (...) {
    Fail(std::string("exception from ") + name);
  }
}

// ---- Windows and clients ----------------------------------------------------------

struct Client;

// The clients' identities and which window each may speak to; guarded by
// g_bindLock (taken alone, also inside window handlers).
std::mutex g_bindLock;

class Window;

struct Identity {
  int screen = -1;
  std::string saveDir;
  // The windows the client may message: the one it has, and the one it had
  // until that one's queue was flushed.
  std::set<const Window*> speaksTo;
};
std::vector<std::shared_ptr<Identity>> g_identities;  // every client of the input, freed or not

class Window : public msg::MsgTarget {
 public:
  explicit Window(bool answerStop)
      : msg::MsgTarget([this](HWND, UINT m, WPARAM w, LPARAM l) { return Handle(m, w, l); }),
        answerStop_(answerStop) {}
  ~Window() override { Shutdown(); }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool answerStop_;  // answers a closed recording with StopRecord, as some hosts do
};

struct Client {
  std::mutex lock;
  int kind = -1;  // Peer, or kPeerCount for playback; -1: empty slot
  CStreamClient* stream = nullptr;
  CPlaybackClient* playback = nullptr;
  std::shared_ptr<Identity> id;
  bool recordOff = true;  // the host's StopRecord or OnStop stands
};
Client g_clients[kSlots];

// The host's windows, under one lock (taken after a slot's).
// A window is made in the lowest free one of a few cells, so that a new
// window takes the memory (the handle) of one destroyed before, as an
// allocator without a quarantine would give it.
alignas(Window) unsigned char g_windowCells[kWindows][sizeof(Window)];
bool g_cellTaken[kWindows];
struct FreeWindowCell {
  void operator()(Window* w) const {
    w->~Window();
    for (int i = 0; i < kWindows; ++i) {
      if (static_cast<void*>(g_windowCells[i]) == static_cast<void*>(w)) g_cellTaken[i] = false;
    }
  }
};
using WindowPtr = std::unique_ptr<Window, FreeWindowCell>;
WindowPtr MakeWindow(bool answerStop) {
  for (int i = 0; i < kWindows; ++i) {
    if (!g_cellTaken[i]) {
      g_cellTaken[i] = true;
      return WindowPtr(new (g_windowCells[i]) Window(answerStop));
    }
  }
  return nullptr;  // not reached: no more windows than cells
}

std::mutex g_windowsLock;  // also guards the cells
WindowPtr g_windows[kWindows];

int g_kinds[kSlots];    // the input's slot kinds
std::mutex g_hostLock;  // the factory manager, the database, the display's sizes
std::unique_ptr<vrtest::Screen> g_screen;
int g_inputNumber = 0;

LRESULT Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  std::string dir;
  int screen = -1;
  if (message == MSG_RECORD_FILE_CLOSED) {
    const auto* info = reinterpret_cast<const _RECORD_FILE_INFO*>(wParam);
    dir.assign(info->szFilePath, strnlen(info->szFilePath, sizeof info->szFilePath));
  } else {
    screen = static_cast<int>(lParam);
  }
  ++g_messages;
  std::shared_ptr<Identity> sender;
  {
    std::lock_guard<std::mutex> lock(g_bindLock);
    bool known = false;
    for (const auto& id : g_identities) {
      const bool match = message == MSG_RECORD_FILE_CLOSED
                             ? dir.compare(0, id->saveDir.size(), id->saveDir) == 0
                             : id->screen == screen;
      if (!match) continue;
      known = true;
      if (id->speaksTo.count(this) != 0) sender = id;
    }
    if (sender == nullptr) {
      Fail("message " + std::to_string(message) + " (" +
           (dir.empty() ? "screen " + std::to_string(screen) : dir) + ") reached a window that " +
           (known ? "its client was not given, or was taken back" : "no client has"));
    }
  }
  if (answerStop_ && message == MSG_RECORD_FILE_CLOSED) {
    for (Client& c : g_clients) {
      std::unique_lock<std::mutex> lock(c.lock, std::try_to_lock);  // never wait for a host thread here
      if (lock.owns_lock() && c.id == sender && c.stream != nullptr) {
        c.stream->StopRecord();
        c.recordOff = true;
      }
    }
  }
  return 0;
}

// Once the host gave `c` the window `w` (null: none): what the client sent
// the windows it had before is heard (their queues flushed), then they are
// taken from it. g_windowsLock held.
void TakeBackOthers(Client& c, const Window* w) {
  std::set<const Window*> before;
  {
    std::lock_guard<std::mutex> lock(g_bindLock);
    before = c.id->speaksTo;
  }
  for (auto& window : g_windows) {
    if (window != nullptr && window.get() != w && before.count(window.get()) != 0) window->Flush(10000);
  }
  std::lock_guard<std::mutex> lock(g_bindLock);
  c.id->speaksTo.clear();
  if (w != nullptr) c.id->speaksTo.insert(w);
}

// The host's thread `t` frees the client of `c` (its lock held).
void FreeClient(int t, Client& c, int slot) {
  if (c.kind < 0) return;
  CFactoryManager* m = CFactoryManager::GetFactoryManager();
  {
    std::lock_guard<std::mutex> host(g_hostLock);
    if (c.stream != nullptr)
      Guarded(t, "FreeStreamClient", slot, [&] { return m->FreeStreamClient(c.stream), 0; });
    if (c.playback != nullptr)
      Guarded(t, "FreePlaybackClient", slot, [&] { return m->FreePlaybackClient(c.playback), 0; });
  }
  {
    std::lock_guard<std::mutex> lock(g_windowsLock);
    TakeBackOthers(c, nullptr);
  }
  c.stream = nullptr;
  c.playback = nullptr;
  c.kind = -1;
  c.recordOff = true;
}

// IsRecording after a host call on `c`: 0 while the host's stop stands.
void CheckRecording(int t, Client& c, int slot, const char* after) {
  if (c.stream == nullptr) return;
  const int r = Guarded(t, "IsRecording", slot, [&] { return c.stream->IsRecording(); });
  if (r != 0 && r != 1) Fail("IsRecording gave " + std::to_string(r));
  if (r == 1) ++g_recordings;
  if (r == 1 && c.recordOff)
    Fail(std::string("IsRecording 1 after ") + after + " on slot " + std::to_string(slot) +
         ", though the host's StopRecord or OnStop stands");
}

constexpr int kSizes[][2] = {{352, 288}, {176, 144}, {128, 96}, {704, 576}, {16, 16}, {720, 576}};

void ClientCall(int t, Client& c, int slot, const Call& call);

void RunCall(int t, const Call& call) {
  if (call.op == kWait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(call.arg));
    return;
  }
  if (call.op == kWindowCreate || call.op == kWindowDestroy) {
    WindowPtr& window = g_windows[call.slot % kWindows];
    std::lock_guard<std::mutex> lock(g_windowsLock);
    if (call.op == kWindowCreate && window == nullptr) {
      window = MakeWindow(call.arg & 1);
    } else if (call.op == kWindowDestroy && window != nullptr) {
      // Destroyed as it stands: a client that still has it must not reach
      // the window made next (whatever memory it takes).
      {
        std::lock_guard<std::mutex> bind(g_bindLock);
        for (const auto& id : g_identities) id->speaksTo.erase(window.get());
      }
      window.reset();
    }
    return;
  }
  if (call.op == kGlobalData) {
    std::lock_guard<std::mutex> host(g_hostLock);
    const std::string db = (call.arg & 1) ? g_root + "/schedule.db" : g_root + "/missing/folder/schedule.db";
    Guarded(t, "InitDllGlobalData", -1, [&] { return InitDllGlobalData(db.c_str()); });
    return;
  }

  const int slot = call.slot % kSlots;
  Client& c = g_clients[slot];
  std::lock_guard<std::mutex> lock(c.lock);
  CFactoryManager* m = CFactoryManager::GetFactoryManager();
  if (call.op == kCreate || (c.kind < 0 && call.op != kFree)) {
    if (c.kind >= 0) return;
    const int kind = call.op == kCreate ? call.arg % kKinds : g_kinds[slot];
    {
      std::lock_guard<std::mutex> host(g_hostLock);
      if (kind == kPeerCount) {
        c.playback =
            Guarded(t, "CreateDVRPlaybackClient", slot, [&] { return m->CreateDVRPlaybackClient(); });
      } else if (kind >= kCamera) {
        c.stream = Guarded(t, "CreateQZCamStreamClient", slot, [&] { return m->CreateQZCamStreamClient(); });
      } else if (kind == kFileServer || kind == kFileResetting) {
        c.stream =
            Guarded(t, "CreateDVRFileStreamClient", slot, [&] { return m->CreateDVRFileStreamClient(); });
      } else {
        c.stream = Guarded(t, "CreateDVRStreamClient", slot, [&] { return m->CreateDVRStreamClient(); });
      }
    }
    if (c.stream == nullptr && c.playback == nullptr) return;
    c.kind = kind;
    c.id = std::make_shared<Identity>();
    c.id->saveDir = g_root + "/in" + std::to_string(g_inputNumber) + "/c" + std::to_string(slot) + "-" +
                    std::to_string(reinterpret_cast<uintptr_t>(c.id.get())) + "/";
    std::filesystem::create_directories(c.id->saveDir);
    {
      std::lock_guard<std::mutex> bind(g_bindLock);
      g_identities.push_back(c.id);
    }
    if (call.op == kCreate) return;
  }
  if (c.kind < 0) return;
  if (call.op != kStart) {
    ClientCall(t, c, slot, call);
    return;
  }
  for (Op op : {kInit, kConnect, kRun, kPlay}) {
    Call step = call;
    step.op = op;
    ClientCall(t, c, slot, step);
  }
}

// A call of client `c` (its lock held).
void ClientCall(int t, Client& c, int slot, const Call& call) {
  CStreamClient* s = c.stream;
  const bool camera = c.kind >= kCamera && c.kind < kPeerCount;
  switch (call.op) {
    case kInit: {
      // Screen: the slot's own, or (arg bit 0) the screen of the next slot, which
      // that slot's client may be drawing.
      const int screen = (call.arg & 1) ? (slot + 1) % kSlots : slot;
      const int record = (call.arg >> 1) & 1;
      const _STREAM_ID_ stream = (call.arg & 4) ? SUB_STREAM : MAIN_STREAM;
      CVideoRender* render = g_screen->render.get();
      int r = 0;
      if (c.playback != nullptr) {
        r = Guarded(t, "InitClient", slot,
                    [&] { return c.playback->InitClient(render, g_playFile.c_str(), screen); });
      } else if (camera) {
        r = Guarded(t, "InitClient", slot, [&] {
          return s->InitClient(render, g_cameraAddress[c.kind - kCamera].c_str(), 8000, screen, 1, record,
                               stream);
        });
        s->SetUserAndPassword("admin", "pw");
        s->SetMontionFlag(0);
      } else if (c.kind == kFileServer || c.kind == kFileResetting) {
        auto* f = static_cast<CMp4FileStreamClient*>(s);
        r = Guarded(t, "InitClient", slot, [&] {
          return f->InitClient(render, "127.0.0.1", g_port[c.kind], screen, 1 + slot, record);
        });
        f->SetMp4FilePath((call.arg & 8) ? "rec\\short.dvf" : "rec\\long.dvf");
      } else {
        r = Guarded(t, "InitClient", slot, [&] {
          return s->InitClient(render, "127.0.0.1", g_port[c.kind], screen, 1 + slot, record, stream);
        });
      }
      if (r == 1) {
        std::lock_guard<std::mutex> bind(g_bindLock);
        c.id->screen = screen;
      }
      if (r == 1 && record) c.recordOff = false;
      if (s != nullptr) {
        s->SetRecordSaveDir(c.id->saveDir.c_str());
        s->SetPreviewVideoFlag((call.arg >> 4) & 1);
      }
      if (c.playback != nullptr) c.playback->SetPreviewVideoFlag(1);
      break;
    }
    case kConnect:
      if (s == nullptr) break;
      if (camera && (call.arg & 1)) Guarded(t, "OnValidateUser", slot, [&] { return s->OnValidateUser(); });
      Guarded(t, "OnConnect", slot, [&] { return s->OnConnect(); });
      break;
    case kRun:
      if (s != nullptr) Guarded(t, "OnRun", slot, [&] { return s->OnRun(); });
      break;
    case kPlay:
      if (s != nullptr && Guarded(t, "OnPlay", slot, [&] { return s->OnPlay(); }) == 1) ++g_plays;
      if (c.playback != nullptr && Guarded(t, "OnPlay", slot, [&] { return c.playback->OnPlay(); }) == 1)
        ++g_plays;
      break;
    case kStop:
      if (s != nullptr) {
        Guarded(t, "OnStop", slot, [&] { return s->OnStop(); });
        c.recordOff = true;
      }
      if (c.playback != nullptr) Guarded(t, "OnStop", slot, [&] { return c.playback->OnStop(); });
      break;
    case kBeginRecord:
      if (s == nullptr) break;
      c.recordOff = false;
      if (call.arg & 1) {
        Guarded(t, "BeginRecord(int)", slot, [&] { return s->BeginRecord(call.arg >> 1), 0; });
      } else {
        Guarded(t, "BeginRecord", slot, [&] { return s->BeginRecord(), 0; });
      }
      break;
    case kStopRecord:
      if (s == nullptr) break;
      if (call.arg & 1) {
        Guarded(t, "StopRecord(int)", slot, [&] { return s->StopRecord(call.arg >> 1), 0; });
      } else {
        Guarded(t, "StopRecord", slot, [&] { return s->StopRecord(), 0; });
      }
      c.recordOff = true;
      break;
    case kRecordFlag:
      if (s == nullptr) break;
      Guarded(t, "SetRecordFlag", slot, [&] { return s->SetRecordFlag(call.arg & 1), 0; });
      if (call.arg & 1) c.recordOff = false;
      break;
    case kIsRecording:
      break;  // checked below
    case kSetWindow: {
      std::lock_guard<std::mutex> windows(g_windowsLock);
      const int which = call.arg % (kWindows + 1);
      if (which < kWindows && g_windows[which] == nullptr) g_windows[which] = MakeWindow(call.arg & 8);
      Window* w = which < kWindows ? g_windows[which].get() : nullptr;
      if (w != nullptr) {
        std::lock_guard<std::mutex> bind(g_bindLock);
        c.id->speaksTo.insert(w);
      }
      HWND h = w;
      if (s != nullptr) Guarded(t, "SetMsgWndHandel", slot, [&] { return s->SetMsgWndHandel(h), 0; });
      if (c.playback != nullptr)
        Guarded(t, "SetMsgWndHandel", slot, [&] { return c.playback->SetMsgWndHandel(h), 0; });
      TakeBackOthers(c, w);
      break;
    }
    case kVideoSize: {
      // The display's size of the client's screen, as a host prepares a
      // screen while other clients may draw on it.
      std::lock_guard<std::mutex> host(g_hostLock);
      const int screen = c.id->screen >= 0 ? c.id->screen : slot;
      const auto& size = kSizes[(call.arg >> 2) % (sizeof kSizes / sizeof kSizes[0])];
      CVideoRender* r = g_screen->render.get();
      if ((call.arg & 3) != 2)
        Guarded(t, "SetVideoSize", slot, [&] { return r->SetVideoSize(size[0], size[1], screen); });
      if ((call.arg & 3) != 1)
        Guarded(t, "RecreateChannel", slot, [&] { return r->RecreateChannel(screen); });
      break;
    }
    case kFree:
      FreeClient(t, c, slot);
      return;
    default:
      break;
  }
  CheckRecording(t, c, slot, kOpNames[call.op]);
}

// IsRecording and the recorded bytes of every client, while the host threads
// run and until each client that records has grown its file once they are
// done: a client that says 1 grows its file within the grace (longer where
// the peer itself stalls or drops the stream).
std::atomic<bool> g_hostsDone{false};
constexpr int kSampler = 4;
constexpr int kFinal = 5;

void Sample() {
  struct State {
    const Identity* who = nullptr;
    long since = 0;
    uintmax_t bytes = 0;
    bool settled = false;  // not recording, or grown, since the hosts were done
  } state[kSlots];
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    const bool done = g_hostsDone.load();
    bool settled = true;
    for (int i = 0; i < kSlots; ++i) {
      Client& c = g_clients[i];
      std::unique_lock<std::mutex> lock(c.lock, std::try_to_lock);
      if (!lock.owns_lock()) {
        settled = false;
        continue;
      }
      State& st = state[i];
      const long now = NowMs();
      if (c.stream == nullptr) {
        st = State();
        continue;
      }
      const uintmax_t bytes = RecordedBytes(c.id->saveDir);
      if (st.who != c.id.get()) {
        st = State();
        st.who = c.id.get();
        st.since = now;
        st.bytes = bytes;
      }
      CheckRecording(kSampler, c, i, "the host's last call");
      const bool healthy =
          c.kind == kDvrH264 || c.kind == kDvrMpeg4 || c.kind == kFileServer || c.kind == kCamera;
      const long grace = healthy ? kGrowGraceMs : kGrowGraceMs + kStreamIoTimeoutMs + kReconnectMs;
      if (Guarded(kSampler, "IsRecording", i, [&] { return c.stream->IsRecording(); }) == 0) {
        st.since = now;
        st.bytes = bytes;
        if (done) st.settled = true;
      } else if (bytes != st.bytes) {
        st.since = now;
        st.bytes = bytes;
        if (done) st.settled = true;
      } else if (now - st.since > grace) {
        Fail("IsRecording 1 on slot " + std::to_string(i) + " (" + kKindNames[c.kind] +
             ") while its files have not grown for " + std::to_string(now - st.since) + " ms");
      }
      settled = settled && st.settled;
    }
    if (done && settled) return;
  }
}

// An input's calls stop once it has run this long (a silent peer makes each
// OnRun wait for the stream time-out), so that every input stays short.
constexpr long kInputBudgetMs = 8000;
long g_inputStart = 0;

void RunHostThread(int t, const Sequence& s) {
  for (const Call& c : s.calls) {
    if (NowMs() - g_inputStart > kInputBudgetMs) return;
    if (c.thread == t) RunCall(t, c);
  }
}

// ---- Setup -----------------------------------------------------------------

int g_baseThreads = 0, g_baseDescriptors = 0;

void TellReach() {
  fprintf(stderr, "host_calls_fuzzer: %d inputs; %ld OnPlay calls gave 1, %ld IsRecording 1, %ld messages\n",
          g_inputNumber, g_plays.load(), g_recordings.load(), g_messages.load());
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void SetUp() {
  signal(SIGPIPE, SIG_IGN);
  atexit(TellReach);
  char dir[] = "/tmp/qz_host_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  g_root = dir;
  if (chdir(g_root.c_str()) != 0) abort();
  // Addresses of this process alone, so that fuzzing jobs run side by side.
  for (int k = 0; k < 3; ++k) g_cameraAddress[k] = camtest::CameraAddress(100 + getpid() % 150, 1 + k);

  // The served recordings: ten passes of the fixture and one.
  dvrsim::Records one = livetest::FixtureRecords(0), ten;
  for (int i = 0; i < 10; ++i) ten.insert(ten.end(), one.begin(), one.end());
  {
    rectest::ClockScope time;
    std::filesystem::create_directories(g_root + "/served/rec");
    std::filesystem::rename(rectest::MakeDvfFile(g_root + "/made", rectest::Cif(), ten, &time.clock),
                            g_root + "/served/rec/long.dvf");
    g_playFile = g_root + "/served/rec/short.dvf";
    std::filesystem::rename(rectest::MakeDvfFile(g_root + "/made", rectest::Cif(), one, &time.clock),
                            g_playFile);
  }

  // The peers, in a child process begun before any thread: their threads
  // and descriptors are not the library's.
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) abort();
  g_serverChild = fork();
  if (g_serverChild < 0) abort();
  if (g_serverChild == 0) {
    close(up[0]);
    close(down[1]);
    ServePeers(up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  if (read(up[0], g_port, sizeof g_port) != static_cast<ssize_t>(sizeof g_port)) {
    fprintf(stderr, "host_calls_fuzzer: the simulated peers did not start\n");
    exit(1);
  }
  close(up[0]);
  g_serverPipe = down[1];
  fcntl(g_serverPipe, F_SETFD, FD_CLOEXEC);

  SetReconnectWaitMs(kReconnectMs);
  SetStreamIoTimeoutMs(kStreamIoTimeoutMs);
  if (InitDllGlobalData((g_root + "/schedule.db").c_str()) != 1) abort();
  if (CFactoryManager::GetFactoryManager()->InitFactoryManager() != 1) abort();
  g_screen = std::make_unique<vrtest::Screen>(704, 576, 16);
  __sanitizer_set_death_callback(OnSanitizerDeath);
  std::thread(Watchdog).detach();
  g_print = getenv("QZ_HOST_FUZZ_PRINT") != nullptr;
}

void TakeBaseline() {
  g_baseThreads = Threads();
  g_baseDescriptors = Descriptors();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Counted at each input's start: libFuzzer opens descriptors of its own
  // between inputs.
  TakeBaseline();
  const Sequence s = Decode(data, size);
  {
    std::lock_guard<std::mutex> lock(g_reportLock);
    g_current = Describe(s);
  }
  if (g_print) fprintf(stderr, "host_calls_fuzzer: input %d: %s", g_inputNumber, g_current.c_str());

  std::copy(s.kinds, s.kinds + kSlots, g_kinds);
  g_inputStart = NowMs();
  std::vector<std::thread> hosts;
  for (int t = 0; t < s.threads; ++t) hosts.emplace_back(RunHostThread, t, std::cref(s));

  g_hostsDone = false;
  std::thread sampler(Sample);
  for (auto& h : hosts) h.join();
  g_hostsDone = true;
  sampler.join();

  // The host frees what is left, and takes its windows back.
  for (int i = 0; i < kSlots; ++i) {
    std::lock_guard<std::mutex> lock(g_clients[i].lock);
    FreeClient(kFinal, g_clients[i], i);
  }
  {
    std::lock_guard<std::mutex> lock(g_windowsLock);
    for (auto& w : g_windows) w.reset();
  }
  {
    std::lock_guard<std::mutex> bind(g_bindLock);
    g_identities.clear();
  }

  // Threads and descriptors come back.
  const long t0 = NowMs();
  while ((Threads() > g_baseThreads || Descriptors() > g_baseDescriptors) && NowMs() - t0 < kSettleMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Threads() > g_baseThreads || Descriptors() > g_baseDescriptors) {
    Fail("after the last Free: " + std::to_string(Threads()) + " threads (" + std::to_string(g_baseThreads) +
         " before), " + std::to_string(Descriptors()) + " descriptors (" + std::to_string(g_baseDescriptors) +
         " before)\nthreads:\n" + ListOf("/proc/self/task", false) + "descriptors:\n" +
         ListOf("/proc/self/fd", true));
  }
  std::error_code ec;
  std::filesystem::remove_all(g_root + "/in" + std::to_string(g_inputNumber), ec);
  ++g_inputNumber;
  return 0;
}

// `--seed=N` (which libFuzzer leaves alone): runs the input made from N once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetUp();
  for (int i = 1; i < *argc; ++i) {
    if (strncmp((*argv)[i], "--seed=", 7) != 0) continue;
    uint64_t x = strtoull((*argv)[i] + 7, nullptr, 10);
    std::vector<uint8_t> input(1 + kSlots + 3 * kMaxCalls);
    for (uint8_t& b : input) {  // splitmix64
      x += 0x9E3779B97F4A7C15ull;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      b = static_cast<uint8_t>(z ^ (z >> 31));
    }
    fprintf(stderr, "host_calls_fuzzer: seed %s\n", (*argv)[i] + 7);
    g_print = true;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    fprintf(stderr, "host_calls_fuzzer: seed %s passed\n", (*argv)[i] + 7);
    exit(0);
  }
  return 0;
}
