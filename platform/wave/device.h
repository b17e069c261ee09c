// Inside the wave layer: one open device, its queue, its event queue and the
// engine (backend) that moves its buffers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/thread.h"
#include "wave/wave.h"

namespace wave {
namespace detail {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

struct Device;

// What a backend does with the buffers of one device. Every method but
// Shutdown is called with the device's lock held, from any thread.
class Engine {
 public:
  virtual ~Engine() = default;
  // `header` was just appended to the device's queue.
  virtual void OnQueuedLocked(Device& device, WAVEHDR* header) {}
  // Input only: filling starts or stops.
  virtual void OnStartLocked(Device& device) {}
  virtual void OnStopLocked(Device& device) {}
  // Every queued header is about to be handed back.
  virtual void OnResetLocked(Device& device) {}
  // Runs on the device thread: hands back what is finished by `now` and gives
  // the time it wants to run again (TimePoint::max() for "when woken").
  virtual TimePoint StepLocked(Device& device, TimePoint now) { return TimePoint::max(); }
  // After the device thread has ended; no lock held.
  virtual void Shutdown() {}
  // The output bytes played so far, for backends that keep them.
  virtual std::vector<uint8_t> PlayedLocked() const { return {}; }
};

struct Event {
  UINT message;
  WAVEHDR* header;
};

struct Device {
  bool input = false;
  Backend backend = Backend::None;
  WAVEFORMATEX format{};
  WaveOutCallback outCallback = nullptr;
  WaveInCallback inCallback = nullptr;
  DWORD_PTR instance = 0;

  std::mutex m;
  std::condition_variable cv;        // any change below; notify_all
  std::deque<WAVEHDR*> queue;        // guarded by m: queued headers, oldest first
  std::deque<Event> events;          // guarded by m: callbacks not yet delivered
  bool delivering = false;           // guarded by m: a callback is running
  bool closing = false;              // guarded by m: the close message is queued
  bool started = false;              // guarded by m: input is filling
  DeviceStats stats;                 // guarded by m
  std::unique_ptr<Engine> engine;    // set before the thread starts
  core::WorkerThread thread;

  void* Handle() { return this; }
  // Hands the oldest queued header back and queues its callback.
  void CompleteOldestLocked();
  // Microseconds that `bytes` take at the format's rate.
  int64_t DurationUs(DWORD bytes) const;
};

// Backends other than the trivial ones.
std::unique_ptr<Engine> MakeClockEngine(bool input);
std::unique_ptr<Engine> MakeManualEngine();
// Whether a sound server or a playback device is there for SDL to open
// (or SDL was told its driver). Looks, opens nothing: the automatic choice
// runs at library load, where starting SDL's threads could deadlock.
bool SoundDeviceVisible();
// Null when SDL has no device to open.
std::unique_ptr<Engine> OpenSdlEngine(bool input, const WAVEFORMATEX& format);

}  // namespace detail
}  // namespace wave
