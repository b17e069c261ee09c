/*
 * Implements the waveOut and waveIn calls on top of a registry of shared Device objects, each
 * served by its own device thread. Every public call first finds its handle by handle and
 * direction, then works under that device's mutex. The engine moves headers from the queue to the
 * event list through CompleteOldestLocked, and RunDevice delivers those events one callback at a
 * time with the lock released. Open queues the open message and starts the thread before
 * registering the handle. Close queues the close message, unregisters, joins the thread, and only
 * then shuts the engine down.
 */
#include "wave/wave.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/init_order.h"
#include "wave/device.h"

namespace wave {
namespace detail {

// Callers hold m and have checked that the queue is not empty. Only the two state bits change, so
// WHDR_PREPARED and the other flags survive. The callback is only queued here; RunDevice delivers
// it later on the device thread.
void Device::CompleteOldestLocked() {
  WAVEHDR* header = queue.front();
  queue.pop_front();
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  events.push_back({input ? WIM_DATA : WOM_DONE, header});
  ++stats.completed;
  cv.notify_all();
}

// Multiplies before dividing to keep precision. For example, 4410 bytes of 16-bit mono at 44100 Hz
// (88200 bytes/s) gives 4410 * 1000000 / 88200 = 50000 µs. ValidFormat ensures the divisor is at
// least 1000.
int64_t Device::DurationUs(DWORD bytes) const {
  return static_cast<int64_t>(bytes) * 1000000 / format.nAvgBytesPerSec;
}

}  // namespace detail

namespace {

using detail::Device;
using detail::TimePoint;

// Raised and lowered around every Deliver, whatever the device, and read by CallbacksRunning.
std::atomic<int> g_callbacksRunning{0};
std::atomic<Backend> g_backend{Backend::Auto};

std::mutex g_registryMutex;

// The open devices by handle, guarded by g_registryMutex. Devices are
// opened and closed from load-time and unload-time code too: the map is
// made before and destroyed after those steps, so a library that closes
// its devices at unload leaves nothing behind. A device still open at exit
// keeps the map (and its thread) as they are: destroying it would join a
// device thread that nothing ends.
using DeviceMap = std::unordered_map<void*, std::shared_ptr<Device>>;
// Because the map sits in an anonymous union, the compiler neither builds nor destroys it. The
// constructor builds it explicitly, and the destructor destroys it only when no device is left.
struct DeviceRegistry {
  DeviceRegistry() : map() {}
  ~DeviceRegistry() {
    if (map.empty()) map.~DeviceMap();
  }
  union {
    DeviceMap map;
  };
};
DeviceRegistry g_devices QZ_PLATFORM_INIT;
DeviceMap& Devices() { return g_devices.map; }

// Returns a shared_ptr, so the device outlives a concurrent Close for the length of this call. A
// handle opened for the other direction counts as not found, so an input handle passed to a
// waveOut call fails with MMSYSERR_INVALHANDLE.
std::shared_ptr<Device> Find(void* handle, bool input) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = Devices().find(handle);
  if (it == Devices().end() || it->second->input != input) return nullptr;
  return it->second;
}

void Unregister(void* handle) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Devices().erase(handle);
}

// Runs without the device lock. With CALLBACK_NULL nothing is called, but the event still counts
// as delivered. param1 is 0 for the open and close messages.
void Deliver(Device& d, const detail::Event& event) {
  g_callbacksRunning.fetch_add(1, std::memory_order_acq_rel);
  DWORD_PTR header = reinterpret_cast<DWORD_PTR>(event.header);
  if (d.input) {
    if (d.inCallback) d.inCallback(static_cast<HWAVEIN>(d.Handle()), event.message, d.instance, header, 0);
  } else if (d.outCallback) {
    d.outCallback(static_cast<HWAVEOUT>(d.Handle()), event.message, d.instance, header, 0);
  }
  g_callbacksRunning.fetch_sub(1, std::memory_order_acq_rel);
}

// The device thread: callbacks in event order, one at a time; between them
// the engine moves the buffers.
void RunDevice(Device* d) {
  // The lock is held at all times except while a callback runs.
  std::unique_lock<std::mutex> lock(d->m);
  for (;;) {
    // Pending events are drained before closing is checked, so the close message, which is queued
    // last, is always delivered before the thread ends.
    if (!d->events.empty()) {
      detail::Event event = d->events.front();
      d->events.pop_front();
      d->delivering = true;
      lock.unlock();
      Deliver(*d, event);
      lock.lock();
      d->delivering = false;
      ++d->stats.callbacks;
      d->cv.notify_all();
      continue;
    }
    if (d->closing) break;
    TimePoint next = d->engine->StepLocked(*d, detail::SteadyClock::now());
    // When the step handed headers back, their callbacks run before the thread sleeps.
    if (!d->events.empty()) continue;
    if (next == TimePoint::max()) {
      // Any notify_all on cv, such as from Queue, SetStarted or Close, wakes the thread to step
      // again.
      d->cv.wait(lock);
    } else {
      // A spurious or early wake is harmless, because the loop steps again and recomputes the
      // deadline.
      d->cv.wait_until(lock, next);
    }
  }
}

// A null or unknown name gives Auto, so a misspelled QZ_AUDIO falls back to the device probe.
Backend ParseBackend(const char* name) {
  if (!name) return Backend::Auto;
  if (std::strcmp(name, "none") == 0) return Backend::None;
  if (std::strcmp(name, "clock") == 0) return Backend::Clock;
  if (std::strcmp(name, "manual") == 0) return Backend::Manual;
  if (std::strcmp(name, "sdl") == 0) return Backend::Sdl;
  return Backend::Auto;
}

// Each field must agree exactly. For example, 16-bit stereo at 44100 Hz needs nBlockAlign 4 and
// nAvgBytesPerSec 176400.
bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

MMRESULT Open(bool input, void** out, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
              DWORD_PTR instance, DWORD flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  // Cleared first, so every failure below leaves the caller's handle null.
  if (out) *out = nullptr;
  // A format query may pass no handle pointer.
  if ((!out && !query) || !format) return MMSYSERR_INVALPARAM;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (kind == CALLBACK_FUNCTION && callback == 0) return MMSYSERR_INVALPARAM;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;

  Backend backend = BackendToOpen();
  if (backend == Backend::None) return MMSYSERR_NODRIVER;
  // A query still reports MMSYSERR_NODRIVER when no backend is available, but it never creates a
  // device or starts SDL.
  if (query) return MMSYSERR_NOERROR;

  auto device = std::make_shared<Device>();
  device->input = input;
  device->format = *format;
  device->instance = instance;
  if (kind == CALLBACK_FUNCTION) {
    if (input) {
      device->inCallback = reinterpret_cast<WaveInCallback>(callback);
    } else {
      device->outCallback = reinterpret_cast<WaveOutCallback>(callback);
    }
  }
  switch (backend) {
    case Backend::Clock: device->engine = detail::MakeClockEngine(input); break;
    case Backend::Manual: device->engine = detail::MakeManualEngine(); break;
    // Past the None check, BackendToOpen only returns Clock, Manual or Sdl, so this case is Sdl.
    default:
      device->engine = detail::OpenSdlEngine(input, *format);
      backend = Backend::Sdl;
      break;
  }
  if (!device->engine) return MMSYSERR_NODRIVER;
  device->backend = backend;
  // Queued before the thread starts, so the open message is always the device's first callback.
  device->events.push_back({input ? WIM_OPEN : WOM_OPEN, nullptr});
  Device* raw = device.get();
  // The raw pointer stays valid because the registry, or a Find result, holds a reference until
  // Close has joined the thread.
  if (!device->thread.Start([raw] { RunDevice(raw); })) {
    device->engine->Shutdown();
    return MMSYSERR_NOMEM;
  }
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The handle only becomes findable here, after the thread is running.
    Devices()[raw->Handle()] = device;
  }
  *out = raw->Handle();
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(void* handle, bool input, WAVEHDR* header, UINT size) {
  auto d = Find(handle, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  // A null lpData is accepted only for an empty buffer. Preparing a header that is already
  // prepared just sets the flag again.
  if (!header || size < sizeof(WAVEHDR) || (!header->lpData && header->dwBufferLength > 0)) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard<std::mutex> lock(d->m);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(void* handle, bool input, WAVEHDR* header, UINT size) {
  auto d = Find(handle, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(d->m);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Queue(void* handle, bool input, WAVEHDR* header, UINT size) {
  auto d = Find(handle, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lock(d->m);
  MMRESULT result = MMSYSERR_NOERROR;
  if (!header || size < sizeof(WAVEHDR)) {
    result = MMSYSERR_INVALPARAM;
  } else if (!(header->dwFlags & WHDR_PREPARED)) {
    result = WAVERR_UNPREPARED;
  } else if (header->dwFlags & WHDR_INQUEUE) {
    result = WAVERR_STILLPLAYING;
  } else if (d->closing) {
    result = MMSYSERR_INVALHANDLE;
  }
  // Every refusal, including one on a closing device, is counted in stats.
  if (result != MMSYSERR_NOERROR) {
    ++d->stats.refused;
    return result;
  }
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  // SdlEngine appends input at dwBytesRecorded, so the count must start at zero for each queued
  // buffer.
  if (input) header->dwBytesRecorded = 0;
  d->queue.push_back(header);
  ++d->stats.written;
  // The engine is told after the push, so the clock engine sees a queue size of 1 for the first
  // header and starts its timer.
  d->engine->OnQueuedLocked(*d, header);
  d->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT Reset(void* handle, bool input) {
  auto d = Find(handle, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::unique_lock<std::mutex> lock(d->m);
  if (input && d->started) {
    d->started = false;
    // Filling stops before the buffers are returned, so no engine writes into a header while it is
    // being handed back.
    d->engine->OnStopLocked(*d);
  }
  // Runs before the headers are completed, so the SDL engine drops the output bytes it has already
  // queued.
  d->engine->OnResetLocked(*d);
  while (!d->queue.empty()) d->CompleteOldestLocked();
  // From the device's own callback the returns cannot be waited for.
  if (!d->thread.IsCurrentThread()) {
    // Waits for the callbacks of the returned headers; RunDevice notifies after each callback.
    d->cv.wait(lock, [&] { return d->events.empty() && !d->delivering; });
  }
  return MMSYSERR_NOERROR;
}

MMRESULT Close(void* handle, bool input) {
  auto d = Find(handle, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  // From the device's own callback, Join would wait on its own thread.
  if (d->thread.IsCurrentThread()) return MMSYSERR_HANDLEBUSY;
  {
    std::lock_guard<std::mutex> lock(d->m);
    // Queued headers must come back first, for example through Reset.
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
    if (d->closing) return MMSYSERR_INVALHANDLE;
    if (input && d->started) {
      d->started = false;
      d->engine->OnStopLocked(*d);
    }
    d->closing = true;
    d->events.push_back({input ? WIM_CLOSE : WOM_CLOSE, nullptr});
    d->cv.notify_all();
  }
  // Unregistered before the join, so new calls with this handle fail; the local shared_ptr keeps
  // the device alive until the end.
  Unregister(handle);
  d->thread.Join();
  // Runs after the device thread has ended, with no lock held, as Engine::Shutdown requires.
  d->engine->Shutdown();
  return MMSYSERR_NOERROR;
}

bool Stats(void* handle, bool input, DeviceStats* stats) {
  auto d = Find(handle, input);
  if (!d || !stats) return false;
  std::lock_guard<std::mutex> lock(d->m);
  *stats = d->stats;
  return true;
}

bool WaitIdle(void* handle, bool input, DWORD ms) {
  auto d = Find(handle, input);
  // On the device thread, delivering stays true during its own callback, so the wait could only
  // time out.
  if (!d || d->thread.IsCurrentThread()) return false;
  std::unique_lock<std::mutex> lock(d->m);
  return d->cv.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return d->events.empty() && !d->delivering; });
}

std::vector<const WAVEHDR*> QueuedOf(void* handle, bool input) {
  auto d = Find(handle, input);
  if (!d) return {};
  std::lock_guard<std::mutex> lock(d->m);
  return std::vector<const WAVEHDR*>(d->queue.begin(), d->queue.end());
}

MMRESULT SetStarted(void* handle, bool started) {
  auto d = Find(handle, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lock(d->m);
  // Engines are told only about real changes, so starting twice calls OnStartLocked once.
  if (d->started != started) {
    d->started = started;
    if (started) {
      d->engine->OnStartLocked(*d);
    } else {
      d->engine->OnStopLocked(*d);
    }
    d->cv.notify_all();
  }
  return MMSYSERR_NOERROR;
}

Backend BackendOf(void* handle, bool input) {
  auto d = Find(handle, input);
  return d ? d->backend : Backend::None;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  return Open(false, reinterpret_cast<void**>(device), deviceId, format, callback, instance, flags);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  return Prepare(device, false, header, size);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  return Unprepare(device, false, header, size);
}
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) { return Queue(device, false, header, size); }
MMRESULT waveOutReset(HWAVEOUT device) { return Reset(device, false); }
MMRESULT waveOutClose(HWAVEOUT device) { return Close(device, false); }

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  return Open(true, reinterpret_cast<void**>(device), deviceId, format, callback, instance, flags);
}
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  return Prepare(device, true, header, size);
}
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  return Unprepare(device, true, header, size);
}
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size) { return Queue(device, true, header, size); }

MMRESULT waveInStart(HWAVEIN device) { return SetStarted(device, true); }
MMRESULT waveInStop(HWAVEIN device) { return SetStarted(device, false); }

MMRESULT waveInReset(HWAVEIN device) { return Reset(device, true); }
MMRESULT waveInClose(HWAVEIN device) { return Close(device, true); }

void SetBackend(Backend backend) { g_backend.store(backend); }

// An explicit SetBackend wins over QZ_AUDIO; either may leave Auto.
Backend SelectedBackend() {
  Backend chosen = g_backend.load();
  if (chosen != Backend::Auto) return chosen;
  return ParseBackend(std::getenv("QZ_AUDIO"));
}

// Auto is settled by looking for a sound device, without opening anything.
Backend BackendToOpen() {
  Backend backend = SelectedBackend();
  if (backend != Backend::Auto) return backend;
  return detail::SoundDeviceVisible() ? Backend::Sdl : Backend::None;
}

Backend DeviceBackend(HWAVEOUT device) { return BackendOf(device, false); }
Backend DeviceBackend(HWAVEIN device) { return BackendOf(device, true); }
bool GetStats(HWAVEOUT device, DeviceStats* stats) { return Stats(device, false, stats); }
bool GetStats(HWAVEIN device, DeviceStats* stats) { return Stats(device, true, stats); }
int CallbacksRunning() { return g_callbacksRunning.load(std::memory_order_acquire); }
bool WaitCallbacks(HWAVEOUT device, DWORD ms) { return WaitIdle(device, false, ms); }
bool WaitCallbacks(HWAVEIN device, DWORD ms) { return WaitIdle(device, true, ms); }
std::vector<const WAVEHDR*> Queued(HWAVEOUT device) { return QueuedOf(device, false); }
std::vector<const WAVEHDR*> Queued(HWAVEIN device) { return QueuedOf(device, true); }

std::vector<HWAVEOUT> OpenOutputs() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  std::vector<HWAVEOUT> out;
  for (const auto& [handle, device] : Devices()) {
    if (!device->input) out.push_back(static_cast<HWAVEOUT>(handle));
  }
  return out;
}

namespace manual {

// Other backends return false even when headers are queued.
bool CompleteOldest(HWAVEOUT device) {
  auto d = Find(device, false);
  if (!d || d->backend != Backend::Manual) return false;
  std::lock_guard<std::mutex> lock(d->m);
  if (d->queue.empty()) return false;
  d->CompleteOldestLocked();
  return true;
}

bool FillOldest(HWAVEIN device, const void* data, DWORD size) {
  auto d = Find(device, true);
  if (!d || d->backend != Backend::Manual) return false;
  std::lock_guard<std::mutex> lock(d->m);
  if (d->queue.empty() || !d->started) return false;
  WAVEHDR* header = d->queue.front();
  // Copies min(size, dwBufferLength) bytes. For example, 300 bytes into a 256-byte buffer records
  // 256 and drops the rest; a size of 0 returns an empty buffer and copies nothing.
  DWORD n = size < header->dwBufferLength ? size : header->dwBufferLength;
  if (n > 0) std::memcpy(header->lpData, data, n);
  header->dwBytesRecorded = n;
  d->CompleteOldestLocked();
  return true;
}

}  // namespace manual

namespace clock {

// Only the clock engine keeps its bytes; the manual and SDL engines use the default and return an
// empty vector.
std::vector<uint8_t> Played(HWAVEOUT device) {
  auto d = Find(device, false);
  if (!d) return {};
  std::lock_guard<std::mutex> lock(d->m);
  return d->engine->PlayedLocked();
}

}  // namespace clock
}  // namespace wave
