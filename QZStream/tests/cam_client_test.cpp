// The network camera client against simulated cameras on their own loopback
// addresses: the login and its replies, the stream connection, the decode
// loop and its pacing, the report of a lost camera, the motion check step
// by step, and motion-triggered recording from scripted motion periods.
//
// Each test has a loopback address of its own, as the login port is fixed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostMessages.h"
#include "camera_address.h"
#include "QZCamStreamClient.h"
#include "core/file.h"
#include "gfx/d3d9.h"
#include "live/MicrosecondTime.h"
#include "client/Pacing.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "log/DebugLog.h"
#include "record_fixture.h"
#include "watched_client.h"

namespace {

using livetest::Fixture;
using livetest::Render;
using livetest::WaitFor;

std::string ReadText(const std::string& path) {
  std::string text;
  core::ReadWholeFile(path, &text);
  return text;
}

// The debug log of a test goes to a folder of its own.
struct LogInTempDir {
  rectest::TempDir dir;
  vrtest::ScopedCurrentDir cwd{dir.path()};
};

std::string Address(int n) { return camtest::CameraAddress(25, n); }

// A camera serving the CIF fixture; the stream listens on 8001.
dvrsim::CameraConfig Camera(int n, bool live = false) {
  dvrsim::CameraConfig c;
  c.address = Address(n);
  c.port = 8000;
  c.stream = livetest::CifServer();
  c.stream.delivery.loop = live;
  c.stream.delivery.paced = live;
  return c;
}

// The client's protected parts that the tests look at.
class CamProbe : public CQZCamStreamClient {
 public:
  ~CamProbe() override { OnStop(); }
  int Check(int motion, int key) { return BeginMontion(motion, key); }
  // As a successful OnRun leaves it: a recording may begin.
  void MarkStarted() { m_bStarted = 1; }
  void BeginRecord() override {
    ++begins;
    CQZCamStreamClient::BeginRecord();
  }
  // Counted once the stop has cleared the record flag, so that a test that
  // sets the flag again on seeing the count is not undone by the stop.
  void StopRecord() override {
    CQZCamStreamClient::StopRecord();
    ++stops;
  }
  void SetHour(int day, int hour, char mode) { m_szSchedule[day * SCHEDULE_HOURS + hour] = mode; }
  void SetHasBegun(int v) { m_bHasBeginRecor = v; }
  _MICRO_TIME Pre() { return m_pretime; }
  _MICRO_TIME Cur() { return m_curtime; }
  int Montion() { return m_bMontion; }
  const char* Password() { return m_szPassword; }
  std::atomic<int> begins{0};
  std::atomic<int> stops{0};
};

bool Start(CQZCamStreamClient& c, const std::string& address, HWND wnd = nullptr, int record = 0,
           const std::string& saveDir = "", int motion = 1) {
  if (!c.InitClient(Render(), address.c_str(), 8000, 4, 1, record, MAIN_STREAM)) return false;
  c.SetMontionFlag(motion);
  c.SetUserAndPassword("admin", "secret");
  c.SetMsgWndHandel(wnd);
  if (!saveDir.empty()) c.SetRecordSaveDir(saveDir.c_str());
  return c.OnValidateUser() && c.OnConnect() && c.OnRun() && c.OnPlay();
}

// ---- Login ----------------------------------------------------------------

TEST(IntegrationCamLogin, LoginMessageCutsUserAndPassword) {
  LogInTempDir log;
  dvrsim::CameraSim cam(Camera(1));
  ASSERT_TRUE(cam.Start());
  CamProbe c;
  ASSERT_EQ(c.InitClient(nullptr, Address(1).c_str(), 8000, 0, 1, 0, MAIN_STREAM), 1);
  struct Case {
    const char* user;
    const char* password;
    const char* sentUser;  // 16 bytes, zero padded
    const char* sentPassword;
  } cases[] = {
      {"abcdefghijklmnopqrst", "12345678", "abcdefghijklmnop", "12345678"},
      {"admin", "123456789", "admin", "12345678"},
      {"", "", "", ""},
  };
  for (const Case& k : cases) {
    c.SetUserAndPassword(k.user, k.password);
    EXPECT_EQ(c.OnValidateUser(), 1) << k.user;
    EXPECT_EQ(c.GetSocket(), INVALID_SOCKET) << "the login leaves no connection open";
  }
  auto logins = cam.Logins();
  ASSERT_EQ(logins.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    char user[LOGIN_USER_SIZE] = {}, password[LOGIN_PASSWORD_SIZE] = {};
    std::memcpy(user, cases[i].sentUser, std::strlen(cases[i].sentUser));
    std::memcpy(password, cases[i].sentPassword, std::strlen(cases[i].sentPassword));
    EXPECT_EQ(logins[i].wLength, 30);
    EXPECT_EQ(logins[i].dwZero, 0u);
    EXPECT_EQ(std::memcmp(logins[i].szUser, user, sizeof user), 0) << i;
    EXPECT_EQ(std::memcmp(logins[i].szPassword, password, sizeof password), 0) << i;
  }
}

// Replies of every length and shape; the result is what byte 6 says.
TEST(IntegrationCamLogin, RepliesDecideByByteSix) {
  LogInTempDir log;
  using dvrsim::LoginAnswer;
  struct Case {
    const char* name;
    LoginAnswer answer;
    size_t length;
    size_t piece;
    int expect;
  } cases[] = {
      {"6 bytes", LoginAnswer::kAccepted, 6, 0, 0},
      {"7 bytes", LoginAnswer::kAccepted, 7, 0, 1},
      {"256 bytes", LoginAnswer::kAccepted, 256, 0, 1},
      {"300 bytes", LoginAnswer::kAccepted, 300, 0, 1},
      {"in pieces of 2", LoginAnswer::kAccepted, 32, 2, 1},
      {"byte 6 not 1", LoginAnswer::kRefused, 32, 0, 0},
      {"half an answer, then close", LoginAnswer::kShort, 32, 0, 0},
      {"close without a reply", LoginAnswer::kNone, 32, 0, 0},
  };
  int n = 2;
  for (const Case& k : cases) {
    dvrsim::CameraConfig cfg = Camera(n++);
    cfg.login = k.answer;
    cfg.loginReplyLength = k.length;
    cfg.loginReplyPiece = k.piece;
    cfg.loginPauseMs = k.piece ? 5 : 0;
    dvrsim::CameraSim cam(cfg);
    ASSERT_TRUE(cam.Start()) << k.name;
    CQZCamStreamClient c;
    ASSERT_EQ(c.InitClient(nullptr, cfg.address.c_str(), 8000, 0, 1, 0, MAIN_STREAM), 1);
    c.SetUserAndPassword("admin", "pw");
    EXPECT_EQ(c.OnValidateUser(), k.expect) << k.name;
    EXPECT_EQ(c.GetSocket(), INVALID_SOCKET) << k.name;
  }
}

TEST(IntegrationCamLogin, ClosedPortFailsAtOnce) {
  LogInTempDir log;
  CQZCamStreamClient c;
  ASSERT_EQ(c.InitClient(nullptr, Address(20).c_str(), 8000, 0, 1, 1, MAIN_STREAM), 1);
  const auto t = livetest::Clock::now();
  EXPECT_EQ(c.OnValidateUser(), 0);
  EXPECT_EQ(c.OnConnect(), 0);
  EXPECT_LT(livetest::MsSince(t), 4000) << "a refused connect is no 5 s wait";
  EXPECT_EQ(c.IsRecording(), 0) << "a failed OnConnect clears the record flag";
}

// The user name and the password never reach the debug log; the password
// is wiped when the client goes.
TEST(IntegrationCamLogin, CredentialsStayOutOfTheLogAndAreWiped) {
  rectest::TempDir dir;
  vrtest::ScopedCurrentDir cwd(dir.path());
  dvrsim::CameraSim cam(Camera(21));
  ASSERT_TRUE(cam.Start());
  alignas(CamProbe) unsigned char storage[sizeof(CamProbe)];
  auto* c = ::new (static_cast<void*>(storage)) CamProbe();
  ASSERT_EQ(c->InitClient(nullptr, Address(21).c_str(), 8000, 0, 1, 0, MAIN_STREAM), 1);
  c->SetUserAndPassword("operator7", "hunter22");
  EXPECT_EQ(c->OnValidateUser(), 1);
  const char* password = c->Password();
  c->~CamProbe();
  // Read as the bytes left in the storage (volatile: the object has ended,
  // and the compiler may not take them for unwritten).
  std::string left(8, '\0');
  const volatile char* bytes = password;
  for (size_t i = 0; i < left.size(); ++i) left[i] = bytes[i];
  EXPECT_EQ(left.find("hunter"), std::string::npos);
  const std::string log = ReadText(dir.path() + "/" + DEBUG_LOG_FILE);
  EXPECT_NE(log.find("ConnectToServer"), std::string::npos);
  EXPECT_EQ(log.find("operator7"), std::string::npos);
  EXPECT_EQ(log.find("hunter22"), std::string::npos);
}

TEST(SlowCamLogin, NoReplyEndsAtTheReceiveTimeOut) {
  LogInTempDir log;
  dvrsim::CameraConfig cfg = Camera(22);
  cfg.login = dvrsim::LoginAnswer::kNever;
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  CQZCamStreamClient c;
  ASSERT_EQ(c.InitClient(nullptr, cfg.address.c_str(), 8000, 0, 1, 0, MAIN_STREAM), 1);
  const auto t = livetest::Clock::now();
  EXPECT_EQ(c.OnValidateUser(), 0);
  const long ms = livetest::MsSince(t);
  EXPECT_GE(ms, 7500);
  EXPECT_LT(ms, 12000);
}

// A camera that drips its reply, one byte every 3 s, would have all 7 bytes
// out after 18 s; the whole reply has one 8 s deadline, so the login gives
// up at 8 s (the bound allows one more drip for a loaded machine).
TEST(IntegrationCamLogin, DrippedReplyEndsAtOneDeadline) {
  LogInTempDir log;
  dvrsim::CameraConfig cfg = Camera(23);
  cfg.loginReplyLength = 32;
  cfg.loginReplyPiece = 1;
  cfg.loginPauseMs = 3000;
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  CQZCamStreamClient c;
  ASSERT_EQ(c.InitClient(nullptr, cfg.address.c_str(), 8000, 0, 1, 0, MAIN_STREAM), 1);
  const auto t = livetest::Clock::now();
  EXPECT_EQ(c.OnValidateUser(), 0) << "the reply was not complete within 8 s";
  EXPECT_LT(livetest::MsSince(t), 8000 + 3000);
  EXPECT_EQ(c.GetSocket(), INVALID_SOCKET);
}

// ---- Decode loop ------------------------------------------------------------

TEST(CamPacing, SleepAfterThePicture) {
  struct Case {
    DWORD interval, elapsed;
    LONG waiting;
    DWORD sleep;
  } cases[] = {
      {40, 12, 1, 28}, {40, 12, 3, 27}, {40, 12, 6, 0}, {40, 12, 0, 28},  // 12 of 40 ms spent: by ring fill
      {40, 35, 1, 0},  {40, 34, 1, 6},  {40, 30, 2, 0}, {40, 29, 5, 10},  // the margins of 5 and 10
      {40, 0xFFFFFFF0u, 1, 0},                                           // unsigned: a huge elapsed time
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CamPacingSleep(k.interval, k.elapsed, k.waiting), k.sleep)
        << k.interval << " " << k.elapsed << " " << k.waiting;
  }
  struct Interval {
    DWORD last, t;
    int rate;
    DWORD expect;
  } intervals[] = {
      {0, 40, 1, 40},   {0, 400, 1, 400}, {0, 401, 1, 40}, {0, 500, 1, 40}, {0, 0, 1, 40},
      {100, 50, 1, 40}, {0, 300, 2, 150}, {0, 80, 0, 80},  {0, 80, -3, 80},
  };
  for (const Interval& k : intervals) {
    EXPECT_EQ(PacingIntervalUpTo(k.last, k.t, k.rate, 400), k.expect) << k.t << " rate " << k.rate;
  }
}

// The last picture may stay inside the decoder: nothing follows it.
std::vector<std::string> Prefix(const std::vector<std::string>& v, size_t n) {
  return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// A camera client that reads back the YUY2 of its tile after each picture.
using TileWatchedCam = livetest::TileWatched<CQZCamStreamClient>;

// The stream's records in random pieces, audio between the pictures: every
// picture in the tile is FFmpeg's decode of the fixture.
TEST(IntegrationCamClient, TileHoldsTheFixturesFramesAndAudioIsDropped) {
  LogInTempDir log;
  vrtest::Screen screen(704, 576, 16);
  ASSERT_EQ(screen.created, gfx::D3D_OK);
  dvrsim::CameraConfig cfg = Camera(30);
  cfg.stream.delivery.mode = dvrsim::Chunking::kRandom;
  cfg.stream.delivery.maxChunk = 5000;
  cfg.stream.delivery.replyPiece = 1000;
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  TileWatchedCam c;
  ASSERT_EQ(c.InitClient(screen.render.get(), cfg.address.c_str(), 8000, 5, 1, 0, MAIN_STREAM), 1);
  c.SetPreviewVideoFlag(1);
  ASSERT_EQ(c.OnValidateUser(), 1);
  ASSERT_EQ(c.OnConnect(), 1);
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  const size_t n = Fixture().md5s.size();
  ASSERT_TRUE(WaitFor([&] { return c.Md5s().size() >= n - 1; }, 20000)) << c.Md5s().size();
  c.OnStop();
  EXPECT_EQ(c.Md5s(), Prefix(Fixture().md5s, c.Md5s().size()));
  ASSERT_EQ(cam.Stream().Requests().size(), 1u);
  const std::vector<BYTE> expected = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(cam.Stream().Requests()[0], expected);
}

// A camera that closes is reported once, after its recording was closed and
// announced, and the client does not come back.
TEST(IntegrationCamClient, LossIsReportedWithoutReconnect) {
  LogInTempDir log;
  msg::RecordingTarget host;
  dvrsim::CameraConfig cfg = Camera(31);
  cfg.stream.faults.closeAfter = 20;
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  CQZCamStreamClient c;
  ASSERT_TRUE(Start(c, cfg.address, &host, 1, log.dir.path(), 0));
  auto lost = [&] {
    host.Flush();
    size_t k = 0;
    for (const auto& m : host.Messages()) k += m.message == MSG_SERVER_LOST && m.lParam == 4;
    return k;
  };
  // The play state falls before the message is sent: wait for the message.
  ASSERT_TRUE(WaitFor([&] { return lost() >= 1u; }));
  EXPECT_EQ(c.GetPlayState(), PLAY_STOPPED);
  EXPECT_EQ(c.IsRecording(), 0);
  ASSERT_GE(host.Messages().size(), 2u);
  EXPECT_EQ(host.Messages()[0].message, static_cast<UINT>(MSG_RECORD_FILE_CLOSED));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lost(), 1u);
  EXPECT_EQ(cam.Stream().Connections(), 1);
  c.OnStop();
}

// A set-up that no longer holds ends the recording begun on it: a new stream
// connection (it has had no stream request) and a later OnRun that fails
// each close and announce the file, and the client is not started. After
// the new connection, OnRun sends the request on it and OnPlay records again.
TEST(IntegrationCamClient, NewConnectionOrFailedRunEndsTheRecording) {
  LogInTempDir log;
  struct Case {
    const char* name;
    int camera;
    bool reconnect;  // else the camera closes after its reply and OnRun runs again
  } cases[] = {{"OnConnect again", 32, true}, {"a failed OnRun", 33, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    dvrsim::CameraConfig cfg = Camera(k.camera, true);  // key frames go on: a taken name is retried
    if (!k.reconnect) cfg.stream.faults.closeAfter = 0;
    dvrsim::CameraSim cam(cfg);
    ASSERT_TRUE(cam.Start());
    rectest::TempDir save;
    msg::RecordingTarget host;
    CamProbe c;
    ASSERT_EQ(c.InitClient(Render(), cfg.address.c_str(), 8000, 4, 1, 0, MAIN_STREAM), 1);
    c.SetMontionFlag(0);  // records every frame
    c.SetMsgWndHandel(&host);
    c.SetRecordSaveDir(save.path().c_str());
    ASSERT_EQ(c.OnValidateUser(), 1);
    ASSERT_EQ(c.OnConnect(), 1);
    ASSERT_EQ(c.OnRun(), 1);
    c.BeginRecord();
    ASSERT_EQ(c.IsRecording(), 1);
    EXPECT_EQ(k.reconnect ? c.OnConnect() : c.OnRun(), k.reconnect ? 1 : 0);
    EXPECT_EQ(c.IsRecording(), 0);
    EXPECT_EQ(c.HasStartClient(), 0);
    EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), 1u);
    EXPECT_EQ(c.OnPlay(), 0);
    if (k.reconnect) {
      ASSERT_EQ(c.OnRun(), 1);
      EXPECT_EQ(cam.Stream().Requests().size(), 2u);
      ASSERT_EQ(c.OnPlay(), 1);
      EXPECT_TRUE(WaitFor([&] { return c.IsRecording() == 1; }, 20000));
    }
    c.OnStop();
    EXPECT_EQ(c.IsRecording(), 0);
  }
}

// ---- Motion ----------------------------------------------------------------

// 2026-03-02 is a Monday (day 1); 12:00:00.000 UTC = local time here.
constexpr int64_t kNoon = 1772452800000;

struct MotionStep {
  int64_t atMs;  // after noon
  int motion, key;
  int setHasBegun;  // -1: leave it (else what the writer would have set)
  int result;
  int begins, stops;  // calls so far
  std::vector<std::string> logs;  // the lines this step writes
};

struct MotionCase {
  const char* name;
  char hour12, hour13;  // the schedule of the two hours
  bool hostBegins;      // OnPlay began recording at noon
  std::vector<MotionStep> steps;
};

// The lines of the debug log after `from` bytes, without their time prefix.
std::vector<std::string> LogLinesFrom(const std::string& path, size_t from) {
  const std::string text = ReadText(path);
  std::vector<std::string> lines;
  size_t at = from;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    lines.push_back(line.size() > 15 ? line.substr(15) : line);
    at = end + 2;
  }
  return lines;
}

TEST(CamMotion, StepsOfTheMotionCheck) {
  const std::string kBegin = std::string(LOG_BEGIN_RECORD).substr(0, std::strlen(LOG_BEGIN_RECORD) - 2);
  const std::string kStop = std::string(LOG_STOP_RECORD).substr(0, std::strlen(LOG_STOP_RECORD) - 2);
  const MotionCase cases[] = {
      {"motion within 10 whole seconds keeps, 11 stop", 'M', 'M', false,
       {{900, 1, 1, -1, 1, 1, 0, {"Flag =1,m_bHasBeginRecor=0", kBegin, "Reserve =------------1"}},
        {10990, 0, 0, 1, 1, 1, 0, {"Reserve =-----------0", "m_curtime- m_pretime=10"}},
        {11000, 0, 0, -1, 0, 1, 1, {"Reserve =-----------0", "m_curtime- m_pretime=11", kStop}}}},
      {"motion before a key frame", 'M', 'M', false,
       {{500, 1, 0, -1, 0, 0, 0, {"Flag =0,m_bHasBeginRecor=0"}},
        {20000, 0, 0, -1, 1, 0, 0, {"Reserve =-----------0", "m_curtime- m_pretime=0"}}}},
      {"motion byte 2 is no motion", 'M', 'M', false,
       {{0, 1, 1, -1, 1, 1, 0, {"Flag =1,m_bHasBeginRecor=0", kBegin, "Reserve =------------1"}},
        {30000, 2, 0, 1, 0, 1, 1, {"Reserve =-----------2", "m_curtime- m_pretime=30", kStop}}}},
      {"an hour not marked right after OnPlay", 'N', 'N', true, {{40, 0, 1, -1, 0, 1, 1, {kStop}}}},
      {"a motion hour ends while recording", 'M', 'N', false,
       {{3595000, 1, 1, -1, 1, 1, 0, {"Flag =1,m_bHasBeginRecor=0", kBegin, "Reserve =------------1"}},
        {3600500, 0, 0, 1, 1, 1, 0, {}},
        {3700000, 1, 1, -1, 1, 1, 0, {}}}},
  };
  for (const MotionCase& k : cases) {
    SCOPED_TRACE(k.name);
    rectest::TempDir dir;
    vrtest::ScopedCurrentDir cwd(dir.path());
    rectest::ClockScope time(kNoon);
    ResetMicrosecondTimeBase();
    CamProbe c;
    ASSERT_EQ(c.InitClient(nullptr, Address(99).c_str(), 8000, 0, 1, 1, MAIN_STREAM), 1);
    c.MarkStarted();
    c.SetRecordSaveDir(dir.path().c_str());
    EXPECT_EQ(c.Montion(), 1) << "motion mode is on from the start";
    c.SetHour(1, 12, k.hour12);
    c.SetHour(1, 13, k.hour13);
    const std::string log = dir.path() + "/" + DEBUG_LOG_FILE;
    if (k.hostBegins) {
      c.BeginRecord();
      EXPECT_EQ(c.Pre().dwSeconds, 0u);
      EXPECT_EQ(c.Cur().dwSeconds, kNoon / 1000);
    }
    for (const MotionStep& s : k.steps) {
      SCOPED_TRACE(s.atMs);
      time.clock.AdvanceMs(static_cast<uint64_t>(kNoon + s.atMs - time.clock.UnixMs()));
      if (s.setHasBegun >= 0) c.SetHasBegun(s.setHasBegun);
      const size_t before = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
      const _MICRO_TIME pre = c.Pre();
      EXPECT_EQ(c.Check(s.motion, s.key), s.result);
      EXPECT_EQ(c.begins.load(), s.begins);
      EXPECT_EQ(c.stops.load(), s.stops);
      EXPECT_EQ(LogLinesFrom(log, before), s.logs);
      if (s.result == 0 && s.stops > 0 && c.stops == s.stops) {
        EXPECT_EQ(c.IsRecording(), 0);
        EXPECT_EQ(c.Pre().dwSeconds, 0u) << "a stop clears both times";
        EXPECT_EQ(c.Cur().dwSeconds, 0u);
      } else if (s.motion == 1 && s.key != 1 && s.setHasBegun < 1) {
        EXPECT_EQ(c.Pre().dwSeconds, pre.dwSeconds) << "only the check's time moves";
        EXPECT_EQ(c.Cur().dwSeconds, static_cast<DWORD>((kNoon + s.atMs) / 1000));
      }
    }
    c.OnStop();
    EXPECT_EQ(c.Montion(), 0) << "OnStop ends motion mode";
  }
}

// Each motion test's folder (also the current one, for the debug log) and a
// test clock at noon, with the motion check's clock taken from it.
class IntegrationCamMotion : public ::testing::Test {
 protected:
  IntegrationCamMotion() { ResetMicrosecondTimeBase(); }

  rectest::TempDir dir;
  vrtest::ScopedCurrentDir cwd{dir.path()};
  rectest::ClockScope time{kNoon};
};

// A camera whose motion comes and goes: every motion period leaves one file
// that begins with a key frame and passes the independent check. The host
// sets the record flag again after each stop; without it nothing starts.
TEST_F(IntegrationCamMotion, OneFilePerMotionPeriod) {
  dvrsim::CameraConfig cfg = Camera(40, true);
  const int video = static_cast<int>(Fixture().md5s.size());
  // Motion over one pass of the fixture (it opens with its key frame), none
  // over the next.
  cfg.stream.delivery.motion = {{video, 1}, {video, 0}};
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  CamProbe c;
  ASSERT_EQ(c.InitClient(Render(), cfg.address.c_str(), 8000, 4, 1, 0, MAIN_STREAM), 1);
  c.SetRecordSaveDir(dir.path().c_str());
  for (int h = 0; h < 24; ++h) c.SetHour(1, h, SCHEDULE_MONTION);
  ASSERT_TRUE(c.OnValidateUser() && c.OnConnect() && c.OnRun());
  for (int h = 0; h < 24; ++h) c.SetHour(1, h, SCHEDULE_MONTION);  // OnRun read an empty schedule
  ASSERT_EQ(c.OnPlay(), 1);
  // The client's time runs 100 times faster than the camera's.
  std::atomic<bool> ticking{true};
  std::thread ticker([&] {
    while (ticking) {
      time.clock.AdvanceMs(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const int periods = 3;
  for (int p = 0; p < periods; ++p) {
    c.SetRecordFlag(1);
    ASSERT_TRUE(WaitFor([&] { return c.begins == p + 1; }, 20000)) << p;
    ASSERT_TRUE(WaitFor([&] { return c.stops == p + 1; }, 20000)) << p;
  }
  // Stopped for lack of motion: later motion periods start nothing.
  const int sent = cam.Stream().RecordsSent();
  ASSERT_TRUE(WaitFor([&] { return cam.Stream().RecordsSent() > sent + 3 * video; }, 30000));
  EXPECT_EQ(c.begins.load(), periods);
  ticking = false;
  ticker.join();
  c.OnStop();
  const auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), static_cast<size_t>(periods));
  for (const auto& f : files) {
    dvfcheck::Options o;
    o.firstRecordKey = true;
    const dvfcheck::Report r = dvfcheck::CheckFile(f, o);
    for (const auto& p : r.problems) ADD_FAILURE() << f << ": " << p;
    for (const auto& p : dvfcheck::CheckPath(f, dir.path(), dvfcheck::Layout::kCamera)) ADD_FAILURE() << p;
    EXPECT_GT(r.videoRecords, 0u);
  }
}

// Motion from the first frame of a recording that OnPlay began: the motion
// key frame's BeginRecord, in the same second, goes on in OnPlay's file. No
// empty file is announced and the first group of pictures is recorded.
TEST_F(IntegrationCamMotion, MotionAtTheStartRecordsItsFirstGroup) {
  msg::RecordingTarget host;
  dvrsim::CameraConfig cfg = Camera(41);
  const int video = static_cast<int>(Fixture().md5s.size());
  cfg.stream.delivery.motion = {{video, 1}};
  dvrsim::CameraSim cam(cfg);
  ASSERT_TRUE(cam.Start());
  CamProbe c;
  ASSERT_EQ(c.InitClient(Render(), cfg.address.c_str(), 8000, 4, 1, 1, MAIN_STREAM), 1);
  c.SetRecordSaveDir(dir.path().c_str());
  c.SetMsgWndHandel(&host);
  ASSERT_TRUE(c.OnValidateUser() && c.OnConnect() && c.OnRun());
  for (int h = 0; h < 24; ++h) c.SetHour(1, h, SCHEDULE_MONTION);
  ASSERT_EQ(c.OnPlay(), 1);
  const int records = static_cast<int>(cfg.stream.streams[0].size());
  ASSERT_TRUE(WaitFor([&] { return cam.Stream().RecordsSent() >= records; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return c.begins == 2; }));
  dvfcheck::Options open;
  open.closed = false;
  WaitFor([&] {
    const auto files = rectest::DvfFiles(dir.path());
    return files.size() == 1 && dvfcheck::CheckFile(files[0], open).videoRecords == static_cast<size_t>(video);
  });
  c.OnStop();
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), 1u);
  const auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  dvfcheck::Options o;
  o.firstRecordKey = true;
  const dvfcheck::Report r = dvfcheck::CheckFile(files[0], o);
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.videoRecords, static_cast<size_t>(video)) << "every picture from the first key frame on";
}

// Sixteen cameras, each on its own address, log in, stream, record and stop
// together.
TEST(IntegrationCamClientThreads, SixteenCamerasLogInStreamRecordAndStop) {
  rectest::TempDir dir;
  vrtest::ScopedCurrentDir cwd(dir.path());
  constexpr int kCameras = 16;
  std::vector<std::unique_ptr<dvrsim::CameraSim>> cams;
  std::vector<std::unique_ptr<CQZCamStreamClient>> clients;
  for (int i = 0; i < kCameras; ++i) {
    cams.push_back(std::make_unique<dvrsim::CameraSim>(Camera(50 + i, true)));
    ASSERT_TRUE(cams.back()->Start());
    clients.push_back(std::make_unique<CQZCamStreamClient>());
    clients.back()->SetMontionFlag(0);
  }
  std::vector<std::thread> hosts;
  std::atomic<int> started{0};
  for (int i = 0; i < kCameras; ++i) {
    hosts.emplace_back([&, i] {
      CQZCamStreamClient& c = *clients[i];
      if (!c.InitClient(Render(), Address(50 + i).c_str(), 8000, i, 1, 1, MAIN_STREAM)) return;
      c.SetRecordSaveDir(dir.path().c_str());
      c.SetUserAndPassword("admin", "pw");
      if (c.OnValidateUser() && c.OnConnect() && c.OnRun() && c.OnPlay()) ++started;
    });
  }
  for (auto& t : hosts) t.join();
  ASSERT_EQ(started.load(), kCameras);
  for (auto& cam : cams) {
    ASSERT_TRUE(WaitFor([&] { return cam->Stream().RecordsSent() > 30; }, 20000));
  }
  hosts.clear();
  for (int i = 0; i < kCameras; ++i) hosts.emplace_back([&, i] { clients[i]->OnStop(); });
  for (auto& t : hosts) t.join();
  const auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(files.size(), static_cast<size_t>(kCameras));
  for (const auto& f : files) EXPECT_TRUE(dvfcheck::CheckFile(f, dvfcheck::Options()).ok()) << f;
}

}  // namespace
