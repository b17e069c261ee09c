/*
 * Tests the wave module's waveOut and waveIn calls against each backend it can select: none,
 * clock, manual and SDL. Each test opens a device through the WaveTest fixture, which passes
 * Recorder::Out or Recorder::In as the callback and the fixture's Recorder as the instance value.
 * Recorder then logs every message, header and calling thread, and notes whether two callbacks
 * ever overlapped. Prepare owns the buffers and headers for output tests; the device holds
 * pointers into them, so they must outlive it. TearDown puts the backend choice back to automatic
 * after each test.
 */
#include "wave/wave.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace wave {
namespace {

// Standard WAVEFORMATEX field order: 16-bit mono at 8000 Hz gives a block align of 1 * 16 / 8 = 2
// and a byte rate of 8000 * 2 = 16000. The refusal cases below break exactly one of these
// relations.
WAVEFORMATEX Pcm16Mono8k() { return {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0}; }

// Records every callback with the thread it ran on, and whether two ever ran
// at once.
struct Recorder {
  // One callback as seen by Add; header is the message's first parameter read as a WAVEHDR
  // pointer.
  struct Call {
    UINT message;
    const WAVEHDR* header;
    std::thread::id thread;
  };
  // Guards calls, since callbacks arrive on device threads while the test thread reads.
  std::mutex m;
  std::vector<Call> calls;
  // Number of callbacks inside Add right now; above one means two ran at once.
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};

  // A nonzero value before the increment means another callback is still inside. The 200 µs sleep
  // widens that window so concurrent delivery is likely to be caught rather than slip between
  // checks.
  void Add(UINT message, DWORD_PTR p1) {
    if (active.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      std::lock_guard<std::mutex> lock(m);
      calls.push_back({message, reinterpret_cast<const WAVEHDR*>(p1), std::this_thread::get_id()});
    }
    active.fetch_sub(1);
  }
  // Copies under the lock so the caller gets a consistent snapshot while callbacks may still be
  // arriving.
  std::vector<UINT> Messages() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<UINT> out;
    for (const Call& c : calls) out.push_back(c.message);
    return out;
  }
  std::vector<const WAVEHDR*> Headers(UINT message) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<const WAVEHDR*> out;
    for (const Call& c : calls) if (c.message == message) out.push_back(c.header);
    return out;
  }
  // The instance argument is the Recorder address passed to waveOutOpen, so each device reports to
  // its own fixture.
  static void Out(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    reinterpret_cast<Recorder*>(instance)->Add(message, p1);
  }
  static void In(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    reinterpret_cast<Recorder*>(instance)->Add(message, p1);
  }
};

// Waits, bounded, for a condition that another thread makes true.
template <typename F>
bool Eventually(F condition, int ms = 5000) {
  // Polls about once a millisecond; the last check after the loop still counts a condition that
  // became true during the final sleep.
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class WaveTest : public ::testing::Test {
 protected:
  // Stops the backend forced by one test from carrying into the next.
  void TearDown() override { SetBackend(Backend::Auto); }

  HWAVEOUT OpenOut(Backend backend) {
    SetBackend(backend);
    HWAVEOUT h = nullptr;
    WAVEFORMATEX f = Pcm16Mono8k();
    // EXPECT rather than ASSERT, so the handle is returned even when opening fails; callers check
    // it with ASSERT_NE.
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Recorder::Out),
                          reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    return h;
  }

  HWAVEIN OpenIn(Backend backend) {
    SetBackend(backend);
    HWAVEIN h = nullptr;
    WAVEFORMATEX f = Pcm16Mono8k();
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Recorder::In),
                         reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    return h;
  }

  void Prepare(HWAVEOUT h, size_t count, DWORD length) {
    // Replaces any earlier buffers, so this must not run again while a device still holds the old
    // headers.
    bufs.assign(count, std::vector<char>(length));
    hdrs.assign(count, WAVEHDR{});
    for (size_t i = 0; i < count; ++i) {
      // Fills a recognisable pattern, byte value i * 16 + j truncated to char; buffer 1, byte 2
      // holds 18. Played output is compared against these bytes.
      for (DWORD j = 0; j < length; ++j) bufs[i][j] = static_cast<char>(i * 16 + j);
      hdrs[i].lpData = bufs[i].data();
      hdrs[i].dwBufferLength = length;
      // An ASSERT failure here leaves only Prepare, not the calling test.
      ASSERT_EQ(waveOutPrepareHeader(h, &hdrs[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }

  Recorder rec;
  std::vector<std::vector<char>> bufs;
  std::vector<WAVEHDR> hdrs;
};

TEST_F(WaveTest, BackendComesFromCallThenEnvironment) {
  // getenv's pointer may not survive the setenv calls below, so the value is copied into keep
  // first.
  const char* saved = std::getenv("QZ_AUDIO");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* env;
    Backend expected;
  } cases[] = {{"none", Backend::None}, {"clock", Backend::Clock}, {"manual", Backend::Manual},
               {"sdl", Backend::Sdl},   {"bogus", Backend::Auto}};
  for (const Case& c : cases) {
    setenv("QZ_AUDIO", c.env, 1);
    EXPECT_EQ(SelectedBackend(), c.expected) << c.env;
    // The automatic choice is settled by what the machine has.
    if (c.expected == Backend::Auto) {
      EXPECT_NE(BackendToOpen(), Backend::Auto) << c.env;
    } else {
      EXPECT_EQ(BackendToOpen(), c.expected) << c.env;
    }
  }
  // An explicit SetBackend takes precedence over QZ_AUDIO.
  SetBackend(Backend::Manual);
  setenv("QZ_AUDIO", "none", 1);
  EXPECT_EQ(SelectedBackend(), Backend::Manual);
  EXPECT_EQ(BackendToOpen(), Backend::Manual);
  if (saved) setenv("QZ_AUDIO", keep.c_str(), 1); else unsetenv("QZ_AUDIO");
}

TEST_F(WaveTest, NoneBackendHasNoDriver) {
  SetBackend(Backend::None);
  // Preset to a non-null value so the test proves a failed open writes null back.
  HWAVEOUT out = reinterpret_cast<HWAVEOUT>(1);
  WAVEFORMATEX f = Pcm16Mono8k();
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(out, nullptr);
  HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(in, nullptr);
  WAVEHDR h{};
  // With no device, calls on a null handle report an invalid handle rather than a missing driver.
  EXPECT_EQ(waveOutWrite(nullptr, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveTest, OpenRefusesBadArguments) {
  // Manual is chosen so that a failure comes from argument checks, not from a missing device.
  SetBackend(Backend::Manual);
  struct Case {
    const char* what;
    UINT id;
    WAVEFORMATEX format;
    DWORD flags;
    MMRESULT expected;
  } cases[] = {
      {"device id", 3, Pcm16Mono8k(), CALLBACK_NULL, MMSYSERR_BADDEVICEID},
      {"format tag", WAVE_MAPPER, {2, 1, 8000, 16000, 2, 16, 0}, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"bits", WAVE_MAPPER, {WAVE_FORMAT_PCM, 1, 8000, 24000, 3, 24, 0}, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"block align", WAVE_MAPPER, {WAVE_FORMAT_PCM, 1, 8000, 16000, 1, 16, 0}, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"byte rate", WAVE_MAPPER, {WAVE_FORMAT_PCM, 1, 8000, 8000, 2, 16, 0}, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"callback kind", WAVE_MAPPER, Pcm16Mono8k(), 0x00050000, MMSYSERR_INVALFLAG},
      {"no function", WAVE_MAPPER, Pcm16Mono8k(), CALLBACK_FUNCTION, MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    HWAVEOUT h = nullptr;
    // Every refused open must leave the handle null.
    EXPECT_EQ(waveOutOpen(&h, c.id, &c.format, 0, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
  }
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
}

TEST_F(WaveTest, ManualDeviceReturnsHeadersInWriteOrderOnItsOwnThread) {
  HWAVEOUT h = OpenOut(Backend::Manual);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DeviceBackend(h), Backend::Manual);
  Prepare(h, 3, 64);
  for (auto& hdr : hdrs) ASSERT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  // Queued lists headers in write order; the manual device holds them until the test completes
  // them.
  EXPECT_EQ(Queued(h), (std::vector<const WAVEHDR*>{&hdrs[0], &hdrs[1], &hdrs[2]}));
  EXPECT_TRUE(hdrs[0].dwFlags & WHDR_INQUEUE);

  // A queued header is neither queued again nor unprepared.
  EXPECT_EQ(waveOutWrite(h, &hdrs[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hdrs[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // Prepared neither through waveOutPrepareHeader nor by its zero flags, so the write is refused.
  WAVEHDR unprepared{bufs[0].data(), 64, 0, 0, 0, 0, nullptr, 0};
  EXPECT_EQ(waveOutWrite(h, &unprepared, sizeof unprepared), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);

  // Each call hands back the oldest queued header; delivery happens on the device thread, so
  // WaitCallbacks is needed before inspecting rec.
  ASSERT_TRUE(manual::CompleteOldest(h));
  ASSERT_TRUE(manual::CompleteOldest(h));
  ASSERT_TRUE(WaitCallbacks(h, 5000));
  EXPECT_EQ(rec.Headers(WOM_DONE), (std::vector<const WAVEHDR*>{&hdrs[0], &hdrs[1]}));
  // A completed header carries WHDR_DONE with WHDR_INQUEUE cleared.
  EXPECT_EQ(hdrs[0].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

  // Reset hands back the rest and returns after its callbacks ran.
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // Checked without waiting: reset must deliver hdrs[2]'s callback before it returns.
  EXPECT_EQ(rec.Headers(WOM_DONE), (std::vector<const WAVEHDR*>{&hdrs[0], &hdrs[1], &hdrs[2]}));
  EXPECT_TRUE(Queued(h).empty());
  DeviceStats stats;
  ASSERT_TRUE(GetStats(h, &stats));
  EXPECT_EQ(stats.written, 3u);
  EXPECT_EQ(stats.refused, 2u);
  EXPECT_EQ(stats.completed, 3u);

  for (auto& hdr : hdrs) EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // The open and close messages frame the three completions.
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  // A closed handle is no longer accepted.
  EXPECT_EQ(waveOutWrite(h, &hdrs[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_FALSE(rec.overlapped);
  // Callbacks are expected on a device thread, never on the calling one.
  for (const auto& call : rec.calls) EXPECT_NE(call.thread, std::this_thread::get_id());
}

TEST_F(WaveTest, ClockDevicePlaysBuffersBackToBackAndKeepsThem) {
  HWAVEOUT h = OpenOut(Backend::Clock);
  ASSERT_NE(h, nullptr);
  Prepare(h, 4, 160);  // 5 ms each
  for (auto& hdr : hdrs) ASSERT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  // The clock device completes on its own timing, so the test polls instead of completing headers
  // itself.
  ASSERT_TRUE(Eventually([&] { return rec.Headers(WOM_DONE).size() == 4; }));
  EXPECT_EQ(rec.Headers(WOM_DONE), (std::vector<const WAVEHDR*>{&hdrs[0], &hdrs[1], &hdrs[2], &hdrs[3]}));
  std::vector<uint8_t> expected;
  for (auto& b : bufs) expected.insert(expected.end(), b.begin(), b.end());
  // Played holds every byte the device consumed; the four buffers must appear back to back in
  // write order.
  EXPECT_EQ(clock::Played(h), expected);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_FALSE(rec.overlapped);
}

TEST_F(WaveTest, CloseJoinsTheDeviceThread) {
  HWAVEOUT h = OpenOut(Backend::Manual);
  Prepare(h, 8, 32);
  for (auto& hdr : hdrs) ASSERT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  // Eight completions are requested but their callbacks may still be pending when Close starts.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(manual::CompleteOldest(h));
  // No wait for the callbacks: Close delivers them and the close message
  // before it returns.
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(CallbacksRunning(), 0);
  std::vector<UINT> messages = rec.Messages();
  // One open, eight completions and one close make ten messages.
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages.back(), static_cast<UINT>(WOM_CLOSE));
  // Waits a little so a callback delivered after Close returned would show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rec.Messages().size(), 10u);
}

TEST_F(WaveTest, InputBuffersComeBackFilledInOrder) {
  HWAVEIN h = OpenIn(Backend::Manual);
  ASSERT_NE(h, nullptr);
  std::vector<char> a(16), b(16);
  // Input headers are prepared and added in order; ha is filled first.
  WAVEHDR ha{a.data(), 16, 0, 0, 0, 1, nullptr, 0}, hb{b.data(), 16, 0, 0, 0, 1, nullptr, 0};
  for (WAVEHDR* hdr : {&ha, &hb}) {
    ASSERT_EQ(waveInPrepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const char data[20] = "0123456789abcdefghi";
  // Filling before waveInStart is refused, so no data is lost into an unstarted device.
  EXPECT_FALSE(manual::FillOldest(h, data, 10));  // not started
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  // The expectations below show these 20 bytes filling only the oldest buffer, capped at its 16
  // bytes; hb receives none of them.
  ASSERT_TRUE(manual::FillOldest(h, data, 20));
  // Reset returns both buffers, including hb with nothing recorded, before it returns.
  ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.Headers(WIM_DATA), (std::vector<const WAVEHDR*>{&ha, &hb}));
  EXPECT_EQ(ha.dwBytesRecorded, 16u);
  EXPECT_EQ(std::memcmp(a.data(), data, 16), 0);
  EXPECT_EQ(hb.dwBytesRecorded, 0u);
  for (WAVEHDR* hdr : {&ha, &hb}) EXPECT_EQ(waveInUnprepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WIM_OPEN, WIM_DATA, WIM_DATA, WIM_CLOSE}));
}

TEST_F(WaveTest, ClockInputRecordsSilence) {
  HWAVEIN h = OpenIn(Backend::Clock);
  ASSERT_NE(h, nullptr);
  // Prefilled with 'x' so that zeros afterwards can only come from the device.
  std::vector<char> a(160, 'x');
  WAVEHDR ha{a.data(), 160, 0, 0, 0, 1, nullptr, 0};
  ASSERT_EQ(waveInPrepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(Eventually([&] { return rec.Headers(WIM_DATA).size() == 1; }));
  EXPECT_EQ(ha.dwBytesRecorded, 160u);
  EXPECT_EQ(a, std::vector<char>(160, 0));
  ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace wave

namespace wave {
namespace {

// SDL's dummy driver consumes audio like a sound card that nobody hears.
// Opening it leaves the process's handling of SIGINT and SIGTERM as it was.
TEST_F(WaveTest, SdlDeviceHandsBuffersBackAsItPlays) {
  // Set before opening so SDL picks the dummy driver instead of real hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct sigaction before[2], after[2];
  sigaction(SIGINT, nullptr, &before[0]);
  sigaction(SIGTERM, nullptr, &before[1]);
  HWAVEOUT h = OpenOut(Backend::Sdl);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DeviceBackend(h), Backend::Sdl);
  sigaction(SIGINT, nullptr, &after[0]);
  sigaction(SIGTERM, nullptr, &after[1]);
  // Compares each signal's handler before and after the open.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << (i ? "SIGTERM" : "SIGINT");
  Prepare(h, 3, 320);  // 10 ms each
  for (auto& hdr : hdrs) ASSERT_EQ(waveOutWrite(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  ASSERT_TRUE(Eventually([&] { return rec.Headers(WOM_DONE).size() == 3; }));
  EXPECT_EQ(rec.Headers(WOM_DONE), (std::vector<const WAVEHDR*>{&hdrs[0], &hdrs[1], &hdrs[2]}));
  // A header that has come back may be written again without a new prepare.
  ASSERT_EQ(waveOutWrite(h, &hdrs[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // Reset must deliver the callback for the rewritten header before it returns.
  EXPECT_EQ(rec.Headers(WOM_DONE).size(), 4u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace wave
