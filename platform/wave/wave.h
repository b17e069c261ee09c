// Wave audio output and input: the waveOut* / waveIn* subset that the audio
// player and its talk-back capture use, with the Windows names, flags,
// messages and result codes.
//
// Every open device has one device thread. It delivers the device's callbacks
// (WOM_OPEN, WOM_DONE, WOM_CLOSE; WIM_OPEN, WIM_DATA, WIM_CLOSE) one at a
// time, in the order the events happened; a callback never runs on the
// caller's thread and never two at once for one device. A callback may call
// waveOutWrite / waveInAddBuffer but not Reset or Close on its own device.
//
// Headers are handed back in the order they were written. waveOutReset and
// waveInReset return every queued header (WHDR_DONE set, WHDR_INQUEUE clear)
// and return only after the callbacks for them have run. waveOutClose and
// waveInClose deliver the close message and join the device thread: no
// callback of the device runs after they return.
//
// Backends, chosen when a device is opened:
//   none    no driver: every open fails with MMSYSERR_NODRIVER
//   clock   consumes output at the format's real-time rate and keeps the
//           bytes it played; fills input buffers with silence at that rate
//   manual  nothing moves until a test completes headers by hand
//   sdl     the default sound device through SDL2
// SetBackend picks one; without a choice the environment variable QZ_AUDIO
// (none | clock | manual | sdl) does; otherwise SDL is used when its device
// opens, and none when it does not (or when no sound server and no playback
// device is there at all: then SDL is not even started).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/compat.h"

namespace wave {

typedef uintptr_t DWORD_PTR;
typedef UINT MMRESULT;
typedef struct HWAVEOUT__* HWAVEOUT;
typedef struct HWAVEIN__* HWAVEIN;

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device ids and open flags.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x00000001;

// Callback messages; dwParam1 of WOM_DONE and WIM_DATA is the WAVEHDR*.
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;

// Header flags.
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;        // 1 or 2
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;      // nChannels * wBitsPerSample / 8
  WORD wBitsPerSample;   // 8 (unsigned) or 16 (signed, little-endian)
  WORD cbSize;
};

// A buffer handed to a device. The device owns dwFlags, dwBytesRecorded and
// the data while WHDR_INQUEUE is set; the caller owns the rest, and all of it
// once the header has come back.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

typedef void (*WaveOutCallback)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                DWORD_PTR param2);
typedef void (*WaveInCallback)(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2);

// `callback` is a WaveOutCallback (WaveInCallback) cast to DWORD_PTR when
// `flags` has CALLBACK_FUNCTION. On failure *device is set to null.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
// WAVERR_UNPREPARED for a header not prepared; WAVERR_STILLPLAYING for a
// header that is already queued (it is not queued twice).
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);
// WAVERR_STILLPLAYING while headers are queued; MMSYSERR_HANDLEBUSY when
// called from the device's own callback.
MMRESULT waveOutClose(HWAVEOUT device);

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
// Stops filling; the buffers stay queued.
MMRESULT waveInStop(HWAVEIN device);
// Stops and returns every queued buffer (with what it holds so far).
MMRESULT waveInReset(HWAVEIN device);
MMRESULT waveInClose(HWAVEIN device);

enum class Backend { Auto, None, Clock, Manual, Sdl };

// Chooses the backend of devices opened from now on; Auto goes back to the
// environment and the device probe.
void SetBackend(Backend backend);
// The choice in force: the explicit one, else QZ_AUDIO's, else Auto.
Backend SelectedBackend();
// The backend a device opened now would try: the choice in force, with Auto
// settled by looking for a sound device (Sdl when one is in view, None
// otherwise). Looks, opens nothing. Opening an Sdl device takes the sound
// system's locks and may load modules: code that runs under the dynamic
// loader's lock (a library's load and unload steps) must not open one.
Backend BackendToOpen();
// The backend a device runs on (None for a handle that is not open).
Backend DeviceBackend(HWAVEOUT device);
Backend DeviceBackend(HWAVEIN device);

// What a device has done since it was opened (any backend).
struct DeviceStats {
  uint64_t written = 0;     // headers accepted by Write / AddBuffer
  uint64_t refused = 0;     // Write / AddBuffer calls refused
  uint64_t completed = 0;   // headers handed back
  uint64_t callbacks = 0;   // callbacks delivered
};
bool GetStats(HWAVEOUT device, DeviceStats* stats);
bool GetStats(HWAVEIN device, DeviceStats* stats);

// Callbacks of any device running at this moment, process-wide.
int CallbacksRunning();

// Waits until every event of the device has been delivered and no callback
// of it is running. False on time-out or for a handle that is not open.
bool WaitCallbacks(HWAVEOUT device, DWORD ms);
bool WaitCallbacks(HWAVEIN device, DWORD ms);

// The output devices open at this moment, in no particular order (for a
// host or test that did not open them itself).
std::vector<HWAVEOUT> OpenOutputs();

// The headers queued at a device, oldest first.
std::vector<const WAVEHDR*> Queued(HWAVEOUT device);
std::vector<const WAVEHDR*> Queued(HWAVEIN device);

namespace manual {
// Hands the oldest queued output header back (WOM_DONE). False when none is
// queued or the device is not a manual one.
bool CompleteOldest(HWAVEOUT device);
// Fills the oldest queued input buffer with up to `size` bytes of `data` and
// hands it back (WIM_DATA). False when none is queued, the device is not
// started or is not a manual one.
bool FillOldest(HWAVEIN device, const void* data, DWORD size);
}  // namespace manual

namespace clock {
// The bytes a clock device has played so far, in order.
std::vector<uint8_t> Played(HWAVEOUT device);
}  // namespace clock

}  // namespace wave
