// The playback client against recording files: good ones holding real H.264
// and MPEG-4 pictures, and bad ones made by hand (no records, cut records,
// lying lengths and sizes, kinds that do not occur). The play thread's pacing
// waits are recorded and, unless a test wants them, skipped; pictures are
// read back from the display's channel surface.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostMessages.h"
#include "Mp4PlaybackClient.h"
#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/AudioGlobals.h"
#include "audio/HiVoiceDecode.h"
#include "audio/MuLaw.h"
#include "display/Font_Number.h"
#include "dvf_fixture.h"
#include "h264_fixture.h"
#include "live_client_fixture.h"
#include "mpeg4_fixture.h"
#include "msg/msg_target.h"
#include "video_render_fixture.h"
#include "wave/wave.h"

namespace {

using dvftest::DvfSpec;
using dvftest::MakeRecord;
using livetest::Clock;
using livetest::MsSince;
using livetest::WaitFor;

// One display for these tests, 16 channels on the memory presenter.
CVideoRender* Display() {
  static vrtest::Screen screen(704, 576, 16);
  return screen.render.get();
}

// The host's message window: the screens of the playback-end messages.
class EndWindow {
 public:
  EndWindow()
      : target_([this](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
          if (message == MSG_PLAYBACK_END) {
            std::lock_guard<std::mutex> lock(mu_);
            ends_.push_back(static_cast<int>(lParam));
          }
          return 0;
        }) {}
  HWND Handle() { return &target_; }
  std::vector<int> Ends() {
    target_.Flush();
    std::lock_guard<std::mutex> lock(mu_);
    return ends_;
  }

 private:
  std::mutex mu_;
  std::vector<int> ends_;
  msg::MsgTarget target_;  // last: its dispatcher ends before the fields go
};

// A playback client whose pacing waits are recorded (and skipped unless
// `realWaits`). Before each wait, and once more after the end, it reads back
// the picture drawn last. With `gated` the first wait holds until Release().
class WatchedPlayback : public CMp4PlaybackClient {
 public:
  ~WatchedPlayback() override { OnStop(); }

  using CMp4PlaybackClient::GetSleepTime;

  bool realWaits = false;  // set before OnPlay
  bool gated = false;      // set before OnPlay

  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    gated = false;
    cv_.notify_all();
  }
  bool WaitingAtGate() {
    std::lock_guard<std::mutex> lock(mu_);
    return atGate_;
  }
  std::vector<DWORD> Waits() {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }
  // The CPU time of the play thread, in ms, while it runs (after its first
  // wait).
  double PlayThreadCpuMs() {
    clockid_t clock;
    {
      std::lock_guard<std::mutex> lock(mu_);
      clock = playClock_;
    }
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  }
  std::vector<std::vector<unsigned char>> Pictures() {
    std::lock_guard<std::mutex> lock(mu_);
    return pictures_;
  }
  // After the play thread ended: the last picture joins the others.
  void TakeLastPicture() { Capture(); }

 protected:
  bool PaceWait(DWORD ms) override {
    Capture();
    {
      std::unique_lock<std::mutex> lock(mu_);
      pthread_getcpuclockid(pthread_self(), &playClock_);
      waits_.push_back(ms);
      atGate_ = gated;
      cv_.wait(lock, [this] { return !gated || m_StopToken.StopRequested(); });
      atGate_ = false;
    }
    if (realWaits) return CMp4PlaybackClient::PaceWait(ms);
    return !m_StopToken.StopRequested();
  }

 private:
  void Capture() {
    if (GetVideoData() == nullptr || !GetDisplayFalg()) return;
    std::vector<unsigned char> p = vrtest::ReadSurface(Display()->m_pSurface[GetScreenID()],
                                                       static_cast<int>(GetVideoWidth()),
                                                       static_cast<int>(GetVideoHeigth()));
    std::lock_guard<std::mutex> lock(mu_);
    pictures_.push_back(std::move(p));
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool atGate_ = false;
  std::vector<DWORD> waits_;
  std::vector<std::vector<unsigned char>> pictures_;
  clockid_t playClock_ = CLOCK_THREAD_CPUTIME_ID;  // guarded by mu_
};

// Writes `spec` to a file of `dir` and starts `c` on it; OnPlay's result.
int Start(WatchedPlayback& c, const dvftest::TempDir& dir, const DvfSpec& spec, EndWindow* window = nullptr,
          int screen = 2) {
  const std::string path = dir.File("clip.dvf");
  dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
  if (!c.InitClient(Display(), path.c_str(), screen)) return -1;
  if (window) c.SetMsgWndHandel(window->Handle());
  return c.OnPlay();
}

const H264Stream& Cif() {
  static const H264Stream s = LoadH264Stream("cif_baseline", 352, 288);
  return s;
}

// The CIF fixture's pictures as video records 40 ms apart, from 2026-01-01
// 00:00:00.000.
dvrsim::Records CifRecords() {
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  std::vector<BYTE> bytes;
  for (const auto& u : Cif().units) bytes.insert(bytes.end(), u.begin(), u.end());
  return dvrsim::SplitH264(bytes, o);
}

dvrsim::Record Video(size_t picture, DWORD timeStamp) {
  return MakeRecord(FRAME_KIND_VIDEO, timeStamp, Cif().units.at(picture));
}

// The stamp the client draws for a record.
std::string StampOf(const _FRAME_HEAD& head) {
  const _PACKED_DATE_TIME t = UnpackDateTime(head.dwDateTime);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d.%d", t.nYear - 2000, t.nMonth, t.nDay, t.nHour,
                t.nMinute, t.nSecond, int(head.wMilliSecond));
  return text;
}

// ---- Pacing ------------------------------------------------------------------

// Without audio the pictures follow their time stamps (the audio's part is
// played through files below).
TEST(PlaybackPacing, SleepTimeTable) {
  struct Case {
    const char* name;
    DWORD last, now;
    int rate;
    DWORD want;
  } cases[] = {
      {"FortyApart", 1000, 1040, 1, 40},
      {"RateTwoHalves", 1000, 1040, 2, 20},
      {"FiveSecondJump", 1000, 6000, 1, 40},
      {"Backwards", 1000, 960, 1, 40},
      {"SameStampWaitsNothing", 1000, 1000, 1, 0},
      {"FourHundredStands", 1000, 1400, 1, 400},
      {"AboveFourHundred", 1000, 1401, 1, 40},
      {"WrapsForward", 0xFFFFFFF0u, 0x10, 1, 32},
      {"RateZeroDividesByOne", 1000, 1080, 0, 80},
      {"NegativeRateDividesByOne", 1000, 1080, -4, 80},
  };
  for (const Case& c : cases) {
    WatchedPlayback p;
    p.SetScreenID(2);
    p.SetPlayRate(1);
    p.GetSleepTime(c.last);
    p.SetPlayRate(c.rate);
    EXPECT_EQ(c.want, p.GetSleepTime(c.now)) << c.name;
  }
}

// ---- Setting up --------------------------------------------------------------

TEST(PlaybackClient, InitClientRefusesWhatItCannotKeep) {
  WatchedPlayback p;
  EXPECT_EQ(0, p.InitClient(nullptr, "/tmp/a.dvf", 1));
  EXPECT_EQ(0, p.InitClient(Display(), nullptr, 1));
  EXPECT_EQ(0, p.InitClient(Display(), ("/" + std::string(259, 'a')).c_str(), 1)) << "260 characters";
  const std::string longest = "/" + std::string(258, 'a');
  EXPECT_EQ(1, p.InitClient(Display(), longest.c_str(), 1));
  EXPECT_EQ(longest, p.GetFilePath());
  EXPECT_EQ(1, p.GetScreenID());
}

TEST(PlaybackClient, OnPlayRefusesFilesItCannotShow) {
  struct Case {
    const char* name;
    size_t cutAt;
    WORD width, height;
  } cases[] = {
      {"HeadOneByteShort", FILE_HEAD_SIZE - 1, 352, 288},
      {"EmptyFile", 0, 352, 288},
      {"NoWidth", SIZE_MAX, 0, 288},
      {"OddWidthNoDecoder", SIZE_MAX, 351, 288},
      {"WiderThanTheDecoder", SIZE_MAX, 5000, 288},
  };
  for (const Case& c : cases) {
    dvftest::TempDir dir;
    WatchedPlayback p;
    EndWindow window;
    DvfSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.cutAt = c.cutAt;
    spec.records = {Video(0, 0)};
    EXPECT_EQ(0, Start(p, dir, spec, &window)) << c.name;
    EXPECT_NE(2, p.GetPlayState()) << c.name;
    EXPECT_TRUE(window.Ends().empty()) << c.name;
  }
  WatchedPlayback missing;
  EXPECT_EQ(1, missing.InitClient(Display(), "/nonexistent/clip.dvf", 2));
  EXPECT_EQ(0, missing.OnPlay());
}

TEST(PlaybackClient, SecondOnPlayIsRefused) {
  dvftest::TempDir dir;
  WatchedPlayback p;
  EndWindow window;
  DvfSpec spec;
  spec.records = {Video(0, 0)};
  p.gated = true;
  ASSERT_EQ(1, Start(p, dir, spec, &window));
  EXPECT_EQ(0, p.OnPlay());
  p.Release();
  ASSERT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }));
  EXPECT_EQ(0, p.OnPlay()) << "not after the end either";
}

TEST(PlaybackClient, GetFileNameTakesTheTextAfterTheLastBackslash) {
  struct Case {
    const char* path;
    std::u16string want;
  } cases[] = {
      {"D:\\Realtime file\\10.0.0.5\\14-05-06.dvf", u"14-05-06.dvf"},
      {"\\\xe5\xbd\x95\xe5\x83\x8f.dvf", u"\u5f55\u50cf.dvf"},
      {"ends\\", u""},
      {"/no/backslash.dvf", u"untouched"},
  };
  for (const Case& c : cases) {
    WatchedPlayback p;
    char16_t name[260] = u"untouched";
    p.GetFileName(c.path, reinterpret_cast<unsigned short*>(name));
    EXPECT_EQ(c.want, std::u16string(name)) << c.path;
  }
  WatchedPlayback p;
  p.GetFileName(nullptr, nullptr);
}

// ---- Files that end, lie or break off -----------------------------------------

// Every file plays to its end: the thread ends with state 0, the rate and
// total time reset and (where the file ends in place of a record) one
// MSG_PLAYBACK_END for the screen.
TEST(PlaybackClient, BadFilesTable) {
  const dvrsim::Record v0 = Video(0, 0), v1 = Video(1, 40), v2 = Video(2, 80);
  const size_t head = FILE_HEAD_SIZE, rec0 = FRAME_HEAD_SIZE + v0.payload.size(),
               rec1 = FRAME_HEAD_SIZE + v1.payload.size();
  struct Case {
    const char* name;
    dvrsim::Records records;
    size_t cutAt;
    WORD width;
    size_t waits;     // video records whose head was read
    DWORD lastStamp;  // GetCurrentStartTime at the end
  } cases[] = {
      {"NoRecords", {}, SIZE_MAX, 352, 0, 0},
      {"ThreeGoodRecords", {v0, v1, v2}, SIZE_MAX, 352, 3, 80},
      {"CutHead", {v0, v1, v2}, head + rec0 + rec1 + 7, 352, 2, 40},
      {"CutPayloadEndsWithTheMessage", {v0, v1, v2}, head + rec0 + rec1 + FRAME_HEAD_SIZE + 100, 352, 3, 80},
      {"UnknownKindSkippedByLength", {v0, MakeRecord(5, 7777, std::vector<BYTE>(300, 0x42)), v1}, SIZE_MAX, 352, 2,
       40},
      {"LengthAboveTheBuffer", {v0, MakeRecord(FRAME_KIND_VIDEO, 40, std::vector<BYTE>(10), 1622017), v1}, SIZE_MAX,
       352, 2, 40},
      {"LengthFillsTheBuffer", {v0, MakeRecord(FRAME_KIND_VIDEO, 40, std::vector<BYTE>(1622016, 0)), v2}, SIZE_MAX,
       352, 3, 80},
      {"LongAudioSkippedByLength", {v0, MakeRecord(FRAME_KIND_AUDIO, 500, std::vector<BYTE>(3000, 0xFF)), v1},
       SIZE_MAX, 352, 2, 40},
      {"ShortAudio", {v0, MakeRecord(FRAME_KIND_AUDIO, 500, std::vector<BYTE>(100, 0xFF)), v1}, SIZE_MAX, 352, 2,
       40},
      {"CutAudio", {v0, MakeRecord(FRAME_KIND_AUDIO, 500, std::vector<BYTE>(1024, 0xFF))}, head + rec0 + 500, 352, 1,
       500},
      {"NarrowerThanTheStamp", {v0, v1, v2}, SIZE_MAX, 192, 3, 80},
      {"WiderThanItsPictures", {v0, v1, v2}, SIZE_MAX, 704, 3, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvftest::TempDir dir;
    WatchedPlayback p;
    EndWindow window;
    DvfSpec spec;
    spec.width = c.width;
    spec.duration = 80;
    spec.records = c.records;
    spec.cutAt = c.cutAt;
    p.SetPlayRate(3);
    ASSERT_EQ(1, Start(p, dir, spec, &window, 4));
    EXPECT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }));
    EXPECT_EQ(std::vector<int>{4}, window.Ends());
    EXPECT_EQ(0, p.GetPlayState());
    EXPECT_EQ(1, p.GetPlayRate());
    EXPECT_EQ(0u, p.GetPlayTotalTime());
    p.OnStop();
    EXPECT_EQ(c.waits, p.Waits().size());
    EXPECT_EQ(c.lastStamp, p.GetCurrentStartTime());
  }
}

// ---- Pictures ------------------------------------------------------------------

// Plays the recording at `path` to its end and returns every picture drawn
// (read back from the channel).
std::vector<std::vector<unsigned char>> PlayFile(const std::string& path) {
  WatchedPlayback p;
  EndWindow window;
  EXPECT_EQ(1, p.InitClient(Display(), path.c_str(), 2));
  p.SetMsgWndHandel(window.Handle());
  EXPECT_EQ(1, p.OnPlay());
  EXPECT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }, 20000));
  p.OnStop();
  p.TakeLastPicture();
  return p.Pictures();
}

// The CIF `records` as the project's writer records them.
std::string Recorded(const dvftest::TempDir& dir, const dvrsim::Records& records, qz_codec_id codec) {
  rectest::ClockScope clock;
  return rectest::MakeDvfFile(dir.path(), rectest::Cif(codec), records, &clock.clock);
}

// Each picture shown is FFmpeg's decode of its record with the record's date
// and time stamped at x = width - 200, y = 10.
TEST(IntegrationPlayback, H264PicturesAreFfmpegsWithTheRecordsTime) {
  const auto ref = FfmpegH264Yuy2(Cif());
  ASSERT_EQ(Cif().md5s.size(), ref.size()) << "the ffmpeg program decodes the fixture";
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(Cif().md5s[i], Md5Hex(ref[i].data(), ref[i].size()));
  const dvrsim::Records records = CifRecords();
  dvftest::TempDir dir;
  const auto shown = PlayFile(Recorded(dir, records, QZ_CODEC_H264));
  ASSERT_EQ(ref.size(), shown.size());
  CFont_Number font;
  for (size_t i = 0; i < shown.size(); ++i) {
    std::vector<unsigned char> want = ref[i];
    font.DrawString(StampOf(records[i].head).c_str(), want.data(), 152, 10, 352, 288);
    EXPECT_TRUE(want == shown[i]) << "picture " << i << " stamp " << StampOf(records[i].head);
  }
  EXPECT_EQ("26/01/01 00:00:00.360", StampOf(records[9].head));
}

// A file whose head says 192 columns: the CIF pictures are shown cropped to
// their left 192 columns, with the stamp at x = 0.
TEST(IntegrationPlayback, NarrowPictureGetsTheStampAtItsLeftEdge) {
  const auto ref = FfmpegH264Yuy2(Cif());
  ASSERT_FALSE(ref.empty());
  const dvrsim::Records records = CifRecords();
  dvftest::TempDir dir;
  DvfSpec spec;
  spec.width = 192;
  spec.records = records;
  const std::string path = dir.File("narrow.dvf");
  dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
  const auto shown = PlayFile(path);
  ASSERT_EQ(ref.size(), shown.size());
  CFont_Number font;
  for (size_t i = 0; i < shown.size(); ++i) {
    std::vector<unsigned char> want(192 * 288 * 2);
    for (int y = 0; y < 288; ++y) std::memcpy(&want[y * 384], &ref[i][y * 704], 384);
    font.DrawString(StampOf(records[i].head).c_str(), want.data(), 0, 10, 192, 288);
    EXPECT_TRUE(want == shown[i]) << "picture " << i;
  }
}

// MPEG-4 through the codec of our own: within the codec's bound of FFmpeg's
// decode outside the stamp; inside it the stamp's glyphs are inked.
TEST(IntegrationPlayback, Mpeg4PicturesAreFfmpegsWithTheRecordsTime) {
  const std::string path = mp4test::CodecFixture("decode_cif_q3.m4v");
  const mp4test::Mpeg4Stream s = mp4test::LoadMpeg4Stream(path, 352, 288);
  const mp4test::FfmpegReference ref(s);
  ASSERT_EQ(s.records.size(), ref.faani.size());
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  std::string error;
  const dvrsim::Records records = dvrsim::LoadMpeg4(path, o, &error);
  ASSERT_EQ(s.records.size(), records.size()) << error;
  dvftest::TempDir dir;
  const auto shown = PlayFile(Recorded(dir, records, QZ_CODEC_MPEG4));
  ASSERT_EQ(records.size(), shown.size());
  CFont_Number font;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Where the stamp inks, the shown picture holds one of the two inks;
    // then the stamp's box is masked and the rest compared.
    std::vector<unsigned char> ink(352 * 288 * 2, 128);
    font.DrawString(StampOf(records[i].head).c_str(), ink.data(), 152, 10, 352, 288);
    mp4test::Picture ours = shown[i];
    int wrongInk = 0;
    for (int y = 10; y < 22; ++y)
      for (int x = 152; x < 352; ++x) {
        const size_t at = (static_cast<size_t>(y) * 352 + x) * 2;
        if (ink[at] != 128 && ours[at] != 5 && ours[at] != 250) ++wrongInk;
        ours[at] = ref.faani[i][at];
      }
    EXPECT_EQ(0, wrongInk) << "picture " << i;
    mp4test::ExpectLikeFfmpeg(ours, ref, i, s.types[i]);
  }
}

// With the display flag cleared, pictures are decoded but neither stamped
// nor drawn, and pacing goes on.
TEST(PlaybackClient, DisplayFlagOffDecodesWithoutDrawing) {
  dvftest::TempDir dir;
  WatchedPlayback p;
  EndWindow window;
  DvfSpec spec;
  spec.records = CifRecords();
  p.gated = true;
  ASSERT_EQ(1, Start(p, dir, spec, &window, 6));
  ASSERT_TRUE(WaitFor([&] { return p.WaitingAtGate(); }));
  p.SetDisplayFlag(0);
  const std::vector<unsigned char> before = vrtest::ReadSurface(Display()->m_pSurface[6], 352, 288);
  p.Release();
  ASSERT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }));
  p.OnStop();
  EXPECT_NE(nullptr, p.GetVideoData());
  EXPECT_EQ(spec.records.size(), p.Waits().size());
  EXPECT_TRUE(p.Pictures().empty());
  EXPECT_TRUE(before == vrtest::ReadSurface(Display()->m_pSurface[6], 352, 288));
}

// ---- Pause and single step ---------------------------------------------------------

// Paused, the thread reads nothing and burns no core; a single step plays
// one record (here an audio record, whose device time is then the current
// start time) and pauses again.
TEST(PlaybackClient, PauseReadsNothingAndSingleStepPlaysOneRecord) {
  dvftest::TempDir dir;
  WatchedPlayback p;
  EndWindow window;
  DvfSpec spec;
  spec.records = {Video(0, 0), MakeRecord(FRAME_KIND_AUDIO, 777, std::vector<BYTE>(1024, 0xFF)), Video(1, 40),
                  Video(2, 80)};
  p.gated = true;
  ASSERT_EQ(1, Start(p, dir, spec, &window));
  ASSERT_TRUE(WaitFor([&] { return p.WaitingAtGate(); }, 30000));
  p.SetPlayState(1);
  p.Release();
  // The play thread's own CPU time: a thread that spins takes what share of
  // a core it gets, whatever the load; a paused one next to none of the
  // time that passed.
  const double cpu = p.PlayThreadCpuMs();
  const auto paused = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - paused).count();
  EXPECT_LT(p.PlayThreadCpuMs() - cpu, wallMs / 3) << "a paused thread must not spin";
  EXPECT_EQ(0u, p.GetCurrentStartTime());
  EXPECT_EQ(1u, p.Waits().size());

  p.SetPlayState(4);
  ASSERT_TRUE(WaitFor([&] { return p.GetPlayState() == 1; }, 30000));
  EXPECT_EQ(777u, p.GetCurrentStartTime());
  p.SetPlayState(4);
  ASSERT_TRUE(WaitFor([&] { return p.GetPlayState() == 1; }, 30000));
  EXPECT_EQ(40u, p.GetCurrentStartTime());
  EXPECT_EQ(2u, p.Waits().size());
  p.SetPlayState(2);
  EXPECT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }, 30000));
}

// ---- Audio ------------------------------------------------------------------------------

// What reached the wave device: the bytes of every queued buffer.
std::vector<std::vector<unsigned char>> Queued(CAPlay& player) {
  std::vector<std::vector<unsigned char>> out;
  const int n = CAPlay::kBufferCount - player.m_nFreeCount.load();
  for (int i = 0; i < n; ++i)
    out.emplace_back(player.m_AudioBuf[i], player.m_AudioBuf[i] + player.m_WaveHdr[i].dwBufferLength);
  return out;
}

std::vector<unsigned char> MuLawSamples(const std::vector<BYTE>& bytes) {
  std::vector<unsigned char> out;
  for (BYTE b : bytes) {
    const int16_t s = MuLawToLinear(b);
    out.push_back(static_cast<unsigned char>(s & 0xFF));
    out.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
  }
  return out;
}

std::vector<BYTE> Ramp(size_t n, int step) {
  std::vector<BYTE> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * step);
  return b;
}

// Six voice frames of 168 bytes (N = 82) from silence, step `step`, and 16
// bytes of filler: one audio record of a recording of codec type 1.
std::vector<BYTE> VoiceRecord(BYTE step) {
  std::vector<BYTE> p(1024, 0);
  for (size_t b = 0; b < 6; ++b) {
    p[b * 168 + 1] = 0x01;  // frame word 0x0100
    p[b * 168 + 2] = 82;
    p[b * 168 + 6] = static_cast<BYTE>(step + b);
    for (size_t i = 8; i < 168; ++i) p[b * 168 + i] = static_cast<BYTE>(i * 7 + b);
  }
  return p;
}

class PlaybackAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program links the library statically: no attach step made
    // the process's voice decoder.
    if (g_pHiVoiceDecode == nullptr) {
      CreateAudioGlobals();
      ownGlobals_ = true;
    }
    wave::SetBackend(wave::Backend::Manual);  // queued buffers stay queued
    player.OpenPlayback(1);
    wave::SetBackend(wave::Backend::Auto);
  }
  void TearDown() override {
    player.Close();
    if (ownGlobals_) FreeAudioGlobals();
  }
  // Plays the records of a file of `codec` on screen 3 at `rate` with the
  // audio of `listened` heard through `to` (the fixture's player when null);
  // the pacing waits of the video records.
  std::vector<DWORD> Play(BYTE codec, dvrsim::Records records, int listened, CAPlay* to = nullptr,
                          int rate = 1) {
    dvftest::TempDir dir;
    DvfSpec spec;
    spec.codecType = codec;
    spec.records = std::move(records);
    const std::string path = dir.File("clip.dvf");
    dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
    return PlayPath(path, listened, to, rate);
  }
  std::vector<DWORD> PlayPath(const std::string& path, int listened, CAPlay* to = nullptr, int rate = 1) {
    WatchedPlayback p;
    EndWindow window;
    int heard = listened;
    p.SetAudioCodec(&codec_);
    p.SetAudioPlay(to != nullptr ? to : &player);
    p.SetListenScreenID(&heard);
    EXPECT_EQ(1, p.InitClient(Display(), path.c_str(), 3));
    p.SetMsgWndHandel(window.Handle());
    p.SetPlayRate(rate);
    EXPECT_EQ(1, p.OnPlay());
    EXPECT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }));
    p.OnStop();
    return p.Waits();
  }
  CAPlay player;

 private:
  CACodec codec_;
  bool ownGlobals_ = false;
};

// µ-law recordings: each record plays min(length, 1,024) samples as one
// block and the rest of a longer record is skipped.
TEST_F(PlaybackAudio, MuLawRecordsPlayUpTo1024BytesByTheirLength) {
  const std::vector<BYTE> a = Ramp(1024, 1), b = Ramp(500, 3), c = Ramp(3000, 5), d = Ramp(1024, 7);
  Play(0,
       {MakeRecord(FRAME_KIND_AUDIO, 1, a), MakeRecord(FRAME_KIND_AUDIO, 2, b), MakeRecord(FRAME_KIND_AUDIO, 3, c),
        MakeRecord(FRAME_KIND_AUDIO, 4, d)},
       3);
  const auto q = Queued(player);
  ASSERT_EQ(4u, q.size());
  EXPECT_TRUE(MuLawSamples(a) == q[0]);
  EXPECT_TRUE(MuLawSamples(b) == q[1]);
  EXPECT_TRUE(MuLawSamples(std::vector<BYTE>(c.begin(), c.begin() + 1024)) == q[2]);
  EXPECT_TRUE(MuLawSamples(d) == q[3]) << "the record after a long one is read from its head";
}

// Recordings of codec type 1 hold voice frames: the six whole 168-byte
// blocks of a record (here as the project's writer stores a frame of six)
// are decoded as the live loop decodes them.
TEST_F(PlaybackAudio, VoiceRecordsAreDecodedBlockByBlock) {
  std::vector<BYTE> voice = VoiceRecord(3);
  voice.resize(6 * 168);
  dvftest::TempDir dir;
  PlayPath(Recorded(dir, {MakeRecord(FRAME_KIND_AUDIO, 1, voice)}, QZ_CODEC_H264), 3);
  const auto q = Queued(player);
  ASSERT_EQ(6u, q.size());
  for (size_t b = 0; b < 6; ++b) {
    unsigned short frame[84];
    std::memcpy(frame, &voice[b * 168], sizeof frame);
    short samples[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 0;
    ASSERT_EQ(0, g_pHiVoiceDecode->DecodeFrame(frame, samples, &count, 168));
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    EXPECT_TRUE(std::vector<unsigned char>(bytes, bytes + count * 2) == q[b]) << "block " << b;
  }
}

// Audio of a screen that is not listened to is skipped unread; the pictures
// go on.
TEST_F(PlaybackAudio, AnotherScreensAudioIsSkipped) {
  const auto waits = Play(1, {Video(0, 0), MakeRecord(FRAME_KIND_AUDIO, 1, VoiceRecord(1)), Video(1, 40)}, 7);
  EXPECT_EQ(2u, waits.size());
  EXPECT_TRUE(Queued(player).empty());
}

// How a player was opened: on the device that keeps what is queued, on the
// headless backend chosen by the host, or on the one QZ_AUDIO names.
enum class Sound { kDevice, kNoneChosen, kNoneInEnvironment };

void OpenPlayer(CAPlay& player, Sound sound) {
  const char* before = std::getenv("QZ_AUDIO");
  const std::string kept = before != nullptr ? before : "";
  if (sound == Sound::kNoneInEnvironment) setenv("QZ_AUDIO", "none", 1);
  wave::SetBackend(sound == Sound::kDevice       ? wave::Backend::Manual
                   : sound == Sound::kNoneChosen ? wave::Backend::None
                                                 : wave::Backend::Auto);
  player.OpenPlayback(1);
  wave::SetBackend(wave::Backend::Auto);
  if (before != nullptr) {
    setenv("QZ_AUDIO", kept.c_str(), 1);
  } else {
    unsetenv("QZ_AUDIO");
  }
}

// The pictures follow the audio only while this screen's audio reaches a
// device that plays: then, with fewer than 5 buffers queued at rate 1, an
// interval of 20 ms or more loses 20 ms and a shorter one gains a third.
// Otherwise (another screen listened to, no sound device, voice frames that
// give no samples, the device's queue filled) the time stamps alone pace.
TEST_F(PlaybackAudio, PicturesFollowTheAudioOnlyWhileItPlays) {
  const std::vector<BYTE> muLaw = Ramp(1024, 1);
  std::vector<BYTE> twoVoiceFrames = VoiceRecord(2);
  twoVoiceFrames.resize(2 * 168);
  const std::vector<DWORD> stamps = {0, 40, 60, 75};
  const std::vector<DWORD> byStamps = {0, 40, 20, 15}, byAudio = {0, 20, 0, 20};
  struct Case {
    const char* name;
    Sound sound;
    BYTE codec;
    std::vector<BYTE> audio;
    int audioRecords;
    int listened;
    int rate;
    std::vector<DWORD> want;
  } cases[] = {
      {"MuLawHeard", Sound::kDevice, 0, muLaw, 1, 3, 1, byAudio},
      {"VoiceHeard", Sound::kDevice, 1, twoVoiceFrames, 1, 3, 1, byAudio},
      {"AnotherScreenListenedTo", Sound::kDevice, 0, muLaw, 1, 7, 1, byStamps},
      {"NoneBackendChosen", Sound::kNoneChosen, 0, muLaw, 1, 3, 1, byStamps},
      {"NoneInQZ_AUDIO", Sound::kNoneInEnvironment, 0, muLaw, 1, 3, 1, byStamps},
      {"VoiceFramesGiveNoSamples", Sound::kDevice, 1, std::vector<BYTE>(1024, 0), 1, 3, 1, byStamps},
      {"FiveBuffersQueued", Sound::kDevice, 0, muLaw, 5, 3, 1, byStamps},
      {"RateTwo", Sound::kDevice, 0, muLaw, 1, 3, 2, {0, 20, 10, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto heardBy = std::make_unique<CAPlay>();
    OpenPlayer(*heardBy, c.sound);
    dvrsim::Records records;
    for (int i = 0; i < c.audioRecords; ++i)
      records.push_back(MakeRecord(FRAME_KIND_AUDIO, static_cast<DWORD>(900 + i), c.audio));
    for (size_t i = 0; i < stamps.size(); ++i) records.push_back(Video(i, stamps[i]));
    EXPECT_EQ(c.want, Play(c.codec, records, c.listened, heardBy.get(), c.rate));
    heardBy->Close();
  }
}

// ---- Threads ------------------------------------------------------------------------------

// A long clip: the CIF pictures over and over, 40 ms apart.
dvrsim::Records LongClip(int rounds) {
  dvrsim::Records out;
  const dvrsim::Records one = CifRecords();
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < one.size(); ++i) {
      dvrsim::Record rec = one[i];
      rec.head.dwTimeStamp = static_cast<DWORD>((r * one.size() + i) * 40);
      out.push_back(rec);
    }
  return out;
}

// OnStop and destruction come while the play thread sleeps between
// pictures (real 400 ms waits), decodes (waits skipped) or is paused; each
// returns (within the 1,000 ms a stop may take, with room for a loaded
// machine), and the thread never runs on after.
TEST(IntegrationPlaybackThreads, StopOrDestroyWhereverThePlayThreadIs) {
  dvftest::TempDir dir;
  const std::string slowPath = dir.File("slow.dvf"), fastPath = dir.File("fast.dvf");
  DvfSpec slow;
  for (int i = 0; i < 5; ++i) slow.records.push_back(Video(i, static_cast<DWORD>(i * 400)));
  dvftest::WriteBytes(slowPath, dvftest::DvfBytes(slow));
  DvfSpec fast;
  fast.records = LongClip(20);
  dvftest::WriteBytes(fastPath, dvftest::DvfBytes(fast));

  enum Where { kSleeping, kDecoding, kPaused };
  for (Where where : {kSleeping, kDecoding, kPaused}) {
    for (bool destroy : {false, true}) {
      for (int delayMs : {0, 3, 17, 60}) {
        SCOPED_TRACE(std::to_string(where) + (destroy ? " destroy " : " stop ") + std::to_string(delayMs));
        auto p = std::make_unique<WatchedPlayback>();
        p->realWaits = where == kSleeping;
        ASSERT_EQ(1, p->InitClient(Display(), where == kSleeping ? slowPath.c_str() : fastPath.c_str(), 8));
        ASSERT_EQ(1, p->OnPlay());
        if (where == kPaused) p->SetPlayState(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto t = Clock::now();
        if (destroy) {
          p.reset();
        } else {
          EXPECT_EQ(1, p->OnStop());
          EXPECT_EQ(0, p->GetPlayState());
          p->SetPlayState(2);  // does not start it again
        }
        EXPECT_LT(MsSince(t), 5000);
      }
    }
  }
}

// The host reads the picture, its size, the time and the play state while
// the play thread decodes and draws: the picture is null until the first one
// is decoded and never null again, the time never goes back.
TEST(IntegrationPlaybackThreads, HostReadsThePictureWhileAFilePlays) {
  dvftest::TempDir dir;
  DvfSpec spec;
  spec.records = LongClip(5);
  WatchedPlayback p;
  EndWindow window;
  ASSERT_EQ(1, Start(p, dir, spec, &window, 9));
  bool pictured = false;
  DWORD lastStamp = 0;
  const auto t = Clock::now();
  while (p.GetPlayState() != PLAY_STOPPED && MsSince(t) < 20000) {
    const unsigned char* picture = p.GetVideoData();
    if (pictured) {
      ASSERT_NE(nullptr, picture);
    }
    pictured = picture != nullptr;
    EXPECT_EQ(352u, p.GetVideoWidth());
    const DWORD stamp = p.GetCurrentStartTime();
    ASSERT_GE(stamp, lastStamp);
    lastStamp = stamp;
    p.GetPlayTotalTime();
  }
  ASSERT_TRUE(WaitFor([&] { return window.Ends().size() == 1; }));
  p.OnStop();
  EXPECT_NE(nullptr, p.GetVideoData());
  EXPECT_EQ(spec.records.size(), p.Waits().size());
}

// Sixteen clips on one display at once, each to its end.
TEST(IntegrationPlaybackThreads, SixteenClientsOnOneDisplay) {
  dvftest::TempDir dir;
  const std::string path = dir.File("clip.dvf");
  DvfSpec spec;
  spec.records = LongClip(3);
  dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
  EndWindow window;
  std::vector<std::unique_ptr<WatchedPlayback>> clients;
  for (int screen = 0; screen < 16; ++screen) {
    clients.push_back(std::make_unique<WatchedPlayback>());
    ASSERT_EQ(1, clients.back()->InitClient(Display(), path.c_str(), screen));
    clients.back()->SetMsgWndHandel(window.Handle());
  }
  for (auto& c : clients) ASSERT_EQ(1, c->OnPlay());
  ASSERT_TRUE(WaitFor([&] { return window.Ends().size() == 16; }, 60000));
  std::vector<int> ends = window.Ends();
  std::sort(ends.begin(), ends.end());
  for (int screen = 0; screen < 16; ++screen) EXPECT_EQ(screen, ends[screen]);
  for (auto& c : clients) {
    c->OnStop();
    EXPECT_EQ(spec.records.size(), c->Waits().size());
  }
}

}  // namespace
