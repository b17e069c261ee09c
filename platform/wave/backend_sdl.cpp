// The SDL2 backend: the default sound device. Output is pushed into SDL's
// queue as it is written; a buffer comes back when SDL has taken all of its
// bytes. Input is pulled from SDL's capture queue into the oldest buffer.
#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "wave/device.h"

namespace wave {
namespace detail {
namespace {

// SDL's init and quit are not thread-safe.
std::mutex g_sdlMutex;

constexpr auto kPoll = std::chrono::milliseconds(5);

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// SDL starts threads of its own (device hot-plug) that outlive a closed
// device and may load modules; SDL therefore stays initialised and loaded
// for the rest of the process once a device was tried. Quitting its audio
// when a library that uses this layer unloads would join the scanning
// thread under the loader's lock, which that thread may be waiting for.
void InitSdlAudioOnce() {
  static bool pinned = false;
  if (!pinned) {
    dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NODELETE);
    pinned = true;
  }
}

class SdlEngine : public Engine {
 public:
  SdlEngine(bool input, SDL_AudioDeviceID id) : input_(input), id_(id) {}

  void OnQueuedLocked(Device& d, WAVEHDR* header) override {
    if (input_) return;
    SDL_QueueAudio(id_, header->lpData, header->dwBufferLength);
    pushed_ += header->dwBufferLength;
    ends_.push_back(pushed_);
  }

  void OnStartLocked(Device& d) override { SDL_PauseAudioDevice(id_, 0); }
  void OnStopLocked(Device& d) override { SDL_PauseAudioDevice(id_, 1); }

  void OnResetLocked(Device& d) override {
    if (!input_) {
      SDL_ClearQueuedAudio(id_);
      pushed_ = 0;
      ends_.clear();
    }
  }

  TimePoint StepLocked(Device& d, TimePoint now) override {
    if (input_) {
      if (!d.started) return TimePoint::max();
      while (!d.queue.empty()) {
        WAVEHDR* header = d.queue.front();
        DWORD room = header->dwBufferLength - header->dwBytesRecorded;
        header->dwBytesRecorded += SDL_DequeueAudio(id_, header->lpData + header->dwBytesRecorded, room);
        if (header->dwBytesRecorded < header->dwBufferLength) break;
        d.CompleteOldestLocked();
      }
      return now + kPoll;
    }
    uint64_t taken = pushed_ - SDL_GetQueuedAudioSize(id_);
    while (!ends_.empty() && ends_.front() <= taken && !d.queue.empty()) {
      ends_.pop_front();
      d.CompleteOldestLocked();
    }
    return d.queue.empty() ? TimePoint::max() : now + kPoll;
  }

  void Shutdown() override {
    std::lock_guard<std::mutex> lock(g_sdlMutex);
    SDL_CloseAudioDevice(id_);
  }

 private:
  const bool input_;
  const SDL_AudioDeviceID id_;
  uint64_t pushed_ = 0;          // output bytes handed to SDL since the last reset
  std::deque<uint64_t> ends_;    // per queued output buffer: pushed_ after it
};

}  // namespace

bool SoundDeviceVisible() {
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
  std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR")
                                                        : "/run/user/" + std::to_string(getuid());
  if (Exists(runtime + "/pulse/native") || Exists(runtime + "/pipewire-0")) return true;
  bool found = false;
  if (DIR* dir = opendir("/dev/snd")) {
    while (dirent* entry = readdir(dir)) {
      size_t n = std::strlen(entry->d_name);
      if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && n > 4 && entry->d_name[n - 1] == 'p') found = true;
    }
    closedir(dir);
  }
  return found;
}

namespace {

struct OpenRequest {
  bool input;
  SDL_AudioSpec want;
  SDL_AudioDeviceID id;  // 0 until opened
};

int SDLCALL RunOpen(void* data) {
  auto* request = static_cast<OpenRequest*>(data);
  // SDL would otherwise take SIGINT and SIGTERM for its event queue, and the
  // process would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec have{};
  request->id = SDL_OpenAudioDevice(nullptr, request->input ? 1 : 0, &request->want, &have, 0);
  return 0;
}

}  // namespace

std::unique_ptr<Engine> OpenSdlEngine(bool input, const WAVEFORMATEX& format) {
  std::lock_guard<std::mutex> lock(g_sdlMutex);
  InitSdlAudioOnce();
  OpenRequest request{input, {}, 0};
  request.want.freq = static_cast<int>(format.nSamplesPerSec);
  request.want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  request.want.channels = static_cast<Uint8>(format.nChannels);
  request.want.samples = 1024;
  // SDL keeps per-thread state (its error text) that it frees only for the
  // threads it made itself, so the start and the open run on one of those.
  SDL_Thread* opener = SDL_CreateThread(RunOpen, "wave-open", &request);
  if (opener == nullptr) return nullptr;
  SDL_WaitThread(opener, nullptr);
  if (request.id == 0) return nullptr;
  // Output plays as soon as bytes are queued; input waits for waveInStart.
  if (!input) SDL_PauseAudioDevice(request.id, 0);
  return std::make_unique<SdlEngine>(input, request.id);
}

}  // namespace detail
}  // namespace wave
