// The DVR live client against simulated DVRs on loopback: the protocol
// bytes, the stream reply, pictures decoded as FFmpeg decodes them, the
// stream switch, the reconnect, the server-lost report, the faults of a
// peer, and stops that come in at every awkward moment.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FactoryManager.h"
#include "HostMessages.h"
#include "Mp4StreamClient.h"
#include "audio/APlay.h"
#include "audio/AudioGlobals.h"
#include "dvrsim/records.h"
#include "dvrsim/server.h"
#include "gfx/d3d9.h"
#include "h264_fixture.h"
#include "library/ProcessGlobals.h"
#include "client/Pacing.h"
#include "live/LiveClientTimings.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "video_render_fixture.h"
#include "watched_client.h"
#include "wave/wave.h"
#include "wire/WireRecords.h"

namespace {

using namespace livetest;

// A client whose decode steps are watched: the MD5 of every new picture, and
// a step that can be made to throw.
class WatchedClient : public Watched<CMp4StreamClient> {
 public:
  ~WatchedClient() override { OnStop(); }
  int DecodeStream() override {
    if (throwOnStep.load()) throw std::runtime_error("decode step failed");
    const int r = Watched::DecodeStream();
    ++steps;
    return r;
  }
  LONG Waiting() { return m_nFrameCount.load(); }
  bool ReceiveEnded(DWORD ms) { return m_hRecvDone != nullptr && m_hRecvDone->Wait(ms); }
  BYTE Version() { return m_byFileVersion; }
  int CodecType() { return m_nCodecType; }
  int RecordFlag() { return m_bRecord; }
  DWORD Width(int s) { return m_dwVideoWidth[s]; }
  DWORD Height(int s) { return m_dwVideoHeight[s]; }

  std::atomic<bool> throwOnStep{false};
  std::atomic<int> steps{0};  // decode steps ended; written by the decode thread
};

// Starts `c` on the server's port as a host would, without a display.
bool StartClient(CMp4StreamClient& c, uint16_t port, HWND wnd = nullptr, int screen = 3, int camera = 7,
                 _STREAM_ID_ stream = MAIN_STREAM) {
  if (!c.InitClient(Render(), "127.0.0.1", port, screen, camera, 0, stream)) return false;
  c.SetPreviewVideoFlag(0);
  c.SetMsgWndHandel(wnd);
  return c.OnConnect() && c.OnRun() && c.OnPlay();
}

// Keeps the reconnect pause short for a scope.
class ShortReconnect {
 public:
  explicit ShortReconnect(DWORD ms) : previous_(SetReconnectWaitMs(ms)) {}
  ~ShortReconnect() { SetReconnectWaitMs(previous_); }

 private:
  DWORD previous_;
};

std::vector<std::string> Prefix(const std::vector<std::string>& v, size_t n) {
  return std::vector<std::string>(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

}  // namespace

// ---- Pure pacing -----------------------------------------------------------

TEST(Pacing, IntervalFromTimeStamps) {
  struct Case {
    DWORD last, t;
    int rate;
    DWORD want;
  } cases[] = {
      {1000, 1040, 1, 40},          // plain 25 fps
      {1000, 1100, 2, 50},          // rate 2 halves before the range test
      {1000, 1300, 2, 150},         // 300 ms at rate 2 is in range
      {1000, 1201, 1, 40},          // a jump past 200 ms
      {1000, 1000, 1, 40},          // no progress
      {1040, 1000, 1, 40},          // backwards
      {0xFFFFFFF0u, 0x10, 1, 32},   // across the wrap
      {1000, 1040, 0, 40},          // a rate below 1 divides by 1
      {1000, 1080, -3, 80},
  };
  for (const Case& c : cases) EXPECT_EQ(PacingInterval(c.last, c.t, c.rate), c.want) << c.last << " " << c.t;
}

TEST(Pacing, FillCorrectionWithFifteenSlots) {
  struct Case {
    DWORD s;
    LONG waiting;
    DWORD want;
  } cases[] = {
      {40, 2, 38}, {40, 3, 38}, {40, 4, 35}, {40, 5, 35}, {40, 6, 27},
      {40, 7, 27}, {40, 8, 20}, {40, 15, 20}, {1, 2, 1},  {4, 4, 4},
      {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FillCorrectedSleep(c.s, 15, c.waiting), c.want) << c.s << " " << c.waiting;
}

TEST(Pacing, AudioQueueCorrection) {
  EXPECT_EQ(AudioCorrectedInterval(40, 2, 1), 20u);
  EXPECT_EQ(AudioCorrectedInterval(20, 4, 1), 26u);  // 20 + 20 / 3
  EXPECT_EQ(AudioCorrectedInterval(40, 5, 1), 40u);  // enough queued
  EXPECT_EQ(AudioCorrectedInterval(40, 0, 2), 40u);  // only at rate 1
}

// ---- Life without a server -------------------------------------------------

TEST(DvrClientLife, WrongStateCallsAreRefusedOrHarmless) {
  WatchedClient c;
  EXPECT_EQ(c.InitClient(nullptr, "127.0.0.1", 1, 0, 0, 0, MAIN_STREAM), 0);
  EXPECT_EQ(c.InitClient(Render(), nullptr, 1, 0, 0, 0, MAIN_STREAM), 0);
  EXPECT_EQ(c.InitClient(Render(), "127.0.0.1", 1, 0, 0, 0, static_cast<_STREAM_ID_>(2)), 0);  // no such stream
  EXPECT_EQ(c.OnPlay(), 0);  // OnRun never succeeded
  EXPECT_EQ(c.OnStop(), 1);
  EXPECT_EQ(c.OnStop(), 1);  // nothing left to free
  EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  EXPECT_EQ(c.GetPreviewVideoFlag(), 0);
  EXPECT_EQ(c.GetPlayState(), 0);
  EXPECT_EQ(c.GetSocket(), INVALID_SOCKET);
  EXPECT_EQ(c.ReConnect(), 1);
}

TEST(DvrClientLife, ConnectFailuresClearTheRecordFlag) {
  WatchedClient c;
  // A refused port and a name that resolves nowhere.
  dvrsim::Listener closed;
  ASSERT_TRUE(closed.Open("127.0.0.1", 0, false));
  for (const char* host : {"127.0.0.1", "no-such-host.invalid"}) {
    ASSERT_EQ(c.InitClient(Render(), host, closed.Port(), 1, 1, 1, MAIN_STREAM), 1);
    EXPECT_EQ(c.RecordFlag(), 1);
    EXPECT_EQ(c.OnConnect(), 0) << host;
    EXPECT_EQ(c.RecordFlag(), 0);
    EXPECT_EQ(c.IsRecording(), 0);
    EXPECT_EQ(c.GetSocket(), INVALID_SOCKET);
  }
}

// ---- Protocol --------------------------------------------------------------

TEST(IntegrationDvrClient, RequestAndReplyInPiecesBySizeRule) {
  struct Case {
    BYTE device;
    DWORD subWidth, subHeight;
  } cases[] = {{161, 352, 288}, {160, 704, 576}, {29, 352, 288}, {30, 704, 576}};
  for (const Case& k : cases) {
    dvrsim::ServerConfig cfg;
    cfg.reply.deviceType = k.device;
    cfg.reply.version = 103;
    cfg.reply.codecType = 1;
    cfg.reply.markId = 0xA1B2C3D4u;
    cfg.delivery.replyPiece = 1000;
    cfg.delivery.pauseMs = 2;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    WatchedClient c;
    ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 2, 0x10005, 0, SUB_STREAM), 1);
    ASSERT_EQ(c.OnConnect(), 1);
    EXPECT_NE(c.GetSocket(), INVALID_SOCKET);
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    const std::vector<BYTE> want = {0, 0, 5, 0, 5, 0, 1, 0, 1, 0, 0, 0};
    EXPECT_EQ(server.Requests()[0], want);
    EXPECT_EQ(c.Width(0), 704u);
    EXPECT_EQ(c.Height(0), 576u);
    EXPECT_EQ(c.Width(1), k.subWidth) << int(k.device);
    EXPECT_EQ(c.Height(1), k.subHeight) << int(k.device);
    EXPECT_EQ(c.OnGetMarkID(), 0xA1B2C3D4u);
    EXPECT_EQ(c.Version(), 103);
    EXPECT_EQ(c.CodecType(), 1);
    c.OnStop();
  }
}

TEST(IntegrationDvrClient, StreamSwitchOnlyToDualStreamDevices) {
  for (BYTE device : {161, 160}) {
    dvrsim::StreamServer server(CifServer(device));
    ASSERT_TRUE(server.Start());
    WatchedClient c;
    ASSERT_TRUE(StartClient(c, server.Port()));
    c.SetStreamId(SUB_STREAM);
    c.SetStreamId(MAIN_STREAM);
    if (device == 161) {
      ASSERT_TRUE(WaitFor([&] { return server.Switches().size() == 2; }));
      EXPECT_EQ(server.Switches(), (std::vector<int>{1, 0}));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(server.Switches().empty());
    }
    EXPECT_EQ(c.GetStreamId(), MAIN_STREAM);  // only the pictures' stream bits move it
    c.OnStop();
  }
}

// Every picture equals FFmpeg's decode of the fixture, with 18-byte heads
// and with the 16-byte heads of version 103.
TEST(IntegrationDvrClient, PicturesAreTheFixturesFrames) {
  for (BYTE version : {104, 103}) {
    dvrsim::ServerConfig cfg = CifServer();
    cfg.reply.version = version;
    cfg.delivery.mode = dvrsim::Chunking::kRandom;
    cfg.delivery.minChunk = 1;
    cfg.delivery.maxChunk = 5000;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    WatchedClient c;
    ASSERT_TRUE(StartClient(c, server.Port()));
    const size_t n = Fixture().md5s.size();
    ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= n - 1; }, 20000)) << int(version) << " " << c.Pictures();
    c.OnStop();
    // The last picture may stay inside the decoder: nothing follows it.
    EXPECT_EQ(c.Md5s(), Prefix(Fixture().md5s, c.Pictures())) << int(version);
  }
}

namespace {

using TileWatchedClient = TileWatched<CMp4StreamClient>;

}  // namespace

// With the preview on, each picture is drawn into the client's channel: the
// surface of the tile holds FFmpeg's decode of the fixture, packed to YUY2,
// and the tile of the window shows a picture while a tile nobody draws stays
// blank.
TEST(IntegrationDvrClient, DrawnTileHoldsTheFixturesFrames) {
  vrtest::Screen screen(704, 576, 16);
  ASSERT_EQ(screen.created, gfx::D3D_OK);
  screen.Erase();
  dvrsim::ServerConfig cfg = CifServer();
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  TileWatchedClient c;
  ASSERT_EQ(c.InitClient(screen.render.get(), "127.0.0.1", server.Port(), 5, 1, 0, MAIN_STREAM), 1);
  c.SetPreviewVideoFlag(1);
  ASSERT_EQ(c.OnConnect(), 1);
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  const size_t n = Fixture().md5s.size();
  ASSERT_TRUE(WaitFor([&] { return c.Md5s().size() >= n - 1; }, 20000)) << c.Md5s().size();
  c.OnStop();
  EXPECT_EQ(c.Md5s(), Prefix(Fixture().md5s, c.Md5s().size()));
  auto colours = [&](int channel) {
    const gfx::RECT r = screen.render->m_rcTile[channel];
    std::vector<uint32_t> seen;
    for (int y = r.top; y < r.bottom; y += 3)
      for (int x = r.left; x < r.right; x += 3) seen.push_back(screen.window->Pixel(x, y));
    std::sort(seen.begin(), seen.end());
    return static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
  };
  EXPECT_GT(colours(5), 16u);
  EXPECT_EQ(colours(6), 1u);
}

// A dual-stream DVR whose pictures carry stream bits `bits`; with bits 1 the
// main stream is D1 and the pictures are CIF, the sub stream's size.
dvrsim::ServerConfig StreamBitsServer(BYTE bits) {
  dvrsim::ServerConfig cfg = CifServer(161);
  cfg.reply.width[0] = bits == 1 ? 704 : 352;
  cfg.reply.height[0] = bits == 1 ? 576 : 288;
  cfg.streams[0] = FixtureRecords(0);
  cfg.faults.streamBitsAt = 0;
  cfg.faults.streamBits = bits;
  return cfg;
}

// Stream bits 1 move the client to the sub stream's size before the picture
// is decoded; bits 2 and 3 name no stream and the picture stays on stream 0.
TEST(IntegrationDvrClient, PictureStreamBitsPickTheSize) {
  struct Case {
    BYTE bits;
    _STREAM_ID_ want;
  } cases[] = {{1, SUB_STREAM}, {2, MAIN_STREAM}, {3, MAIN_STREAM}};
  for (const Case& k : cases) {
    dvrsim::StreamServer server(StreamBitsServer(k.bits));
    ASSERT_TRUE(server.Start());
    WatchedClient c;
    ASSERT_TRUE(StartClient(c, server.Port()));
    ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 3; }, 20000)) << int(k.bits);
    EXPECT_EQ(c.GetStreamId(), k.want) << int(k.bits);
    EXPECT_EQ(c.GetVideoWidth(), 352u);
    c.OnStop();
    EXPECT_EQ(c.Md5s(), Prefix(Fixture().md5s, c.Pictures())) << int(k.bits);
  }
}

// ---- Loss and reconnect ----------------------------------------------------

// Faults of a playing server: an orderly close, a reset, a length beyond a
// slot, a head of garbage. Each takes the reconnect path with the identical
// request, and pictures flow again from the start of the stream.
TEST(IntegrationDvrClient, LossWhilePlayingReconnectsWithTheSameRequest) {
  ShortReconnect pause(50);
  enum Fault { kClose, kReset, kOversize, kGarbage };
  for (Fault f : {kClose, kReset, kOversize, kGarbage}) {
    dvrsim::ServerConfig cfg = CifServer();
    cfg.streams[0] = FixtureRecords(0);
    cfg.delivery.loop = true;
    cfg.delivery.paced = true;
    switch (f) {
      case kClose: cfg.faults.closeAfter = 4; break;
      case kReset: cfg.faults.resetAfter = 4; break;
      case kOversize: cfg.faults.lengthFaultAt = 4; break;
      case kGarbage:
        cfg.faults.lengthFaultAt = 4;
        cfg.faults.faultLength = 0xFFFFFFF0u;
        break;
    }
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    msg::RecordingTarget host;
    WatchedClient c;
    ASSERT_TRUE(StartClient(c, server.Port(), &host));
    ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 2; }, 10000)) << f;
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 2; })) << f;
    EXPECT_EQ(server.Requests()[0], server.Requests()[1]);
    const size_t before = c.Pictures();
    EXPECT_TRUE(WaitFor([&] { return c.Pictures() > before; }, 10000)) << f;
    EXPECT_EQ(c.GetPlayState(), 2);
    EXPECT_EQ(c.GetDisconnectFlag(), 0);
    c.OnStop();
    host.Flush();
    EXPECT_EQ(host.Count(), 0u) << f;  // no loss to report, and a stop reports nothing
    // Every picture of every connection is the fixture's, from its start.
    const std::vector<std::string> seen = c.Md5s();
    for (const std::string& m : seen) EXPECT_NE(std::find(Fixture().md5s.begin(), Fixture().md5s.end(), m), Fixture().md5s.end());
  }
}

// The records that waited in the ring when the connection was lost are
// dropped: with the pictures held back (paused), each connection's four
// records are all that ever wait.
TEST(IntegrationDvrClient, ReconnectStartsWithAnEmptyRing) {
  ShortReconnect pause(20);
  dvrsim::ServerConfig cfg = CifServer();
  cfg.streams[0] = FixtureRecords(0);
  cfg.faults.closeAfter = 4;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port()));
  c.SetPlayState(1);
  LONG most = 0;
  ASSERT_TRUE(WaitFor([&] {
    most = std::max(most, c.Waiting());
    return server.Connections() >= 4;
  }, 20000));
  for (int i = 0; i < 50; ++i) {
    most = std::max(most, c.Waiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(most, 4);
  EXPECT_GT(most, 0);
  EXPECT_EQ(c.GetPlayState(), 1);
  c.OnStop();
}

TEST(IntegrationDvrClient, LossWhileStoppedReportsServerLost) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.streams[0] = FixtureRecords(0);  // the ring holds them all: the receive side never waits for room
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  msg::RecordingTarget host;
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port(), &host, 9));
  ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 1; }, 10000));
  c.SetPlayState(0);  // the decode thread ends; the receive thread reads on
  server.Stop();
  ASSERT_TRUE(host.WaitForCount(1));
  auto m = host.Messages()[0];
  EXPECT_EQ(m.message, MSG_SERVER_LOST);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, 9);
  EXPECT_EQ(c.GetDisconnectFlag(), 1);
  EXPECT_EQ(c.GetClientState(), 1);
  EXPECT_EQ(server.Connections(), 1);
  c.OnStop();
}

TEST(IntegrationDvrClient, FailedReconnectReportsServerLost) {
  ShortReconnect pause(50);
  auto server = std::make_unique<dvrsim::StreamServer>(CifServer());
  ASSERT_TRUE(server->Start());
  msg::RecordingTarget host;
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server->Port(), &host, 4));
  ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 1; }, 10000));
  server.reset();  // closes the connection and the port
  ASSERT_TRUE(host.WaitForCount(1, 30000));
  EXPECT_EQ(host.Messages()[0].message, MSG_SERVER_LOST);
  EXPECT_EQ(host.Messages()[0].lParam, 4);
  EXPECT_EQ(c.GetDisconnectFlag(), 1);
  EXPECT_EQ(c.GetClientState(), 1);
  EXPECT_TRUE(c.ReceiveEnded(2000));
  c.OnStop();
}

namespace {

// The processor time each thread of this process has used so far, in clock
// ticks, by thread id (from /proc/self/task/TID/stat: user plus system).
std::map<int, long> ThreadCpuTicks() {
  std::map<int, long> ticks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it are fixed.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    ticks[std::stoi(task.path().filename().string())] = utime + stime;
  }
  return ticks;
}

}  // namespace

// While the client waits for a DVR that took the reconnect's request and
// never answers, neither of its threads uses the processor: the decode
// thread is parked on the hand-over, the receive thread in its receive.
TEST(IntegrationDvrClient, SilentServerDuringTheReconnectCostsNoProcessorTime) {
  ShortReconnect pause(20);
  dvrsim::ServerConfig cfg = CifServer();
  cfg.streams[0] = FixtureRecords(0);
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  cfg.faults.closeAfter = 4;
  cfg.faults.silentAfter = 1;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port()));
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 2; }, 10000));
  // What the first connection left in the ring is decoded before the window.
  ASSERT_TRUE(WaitFor([&] { return c.Waiting() == 0; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const std::map<int, long> before = ThreadCpuTicks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::map<int, long> after = ThreadCpuTicks();
  const double window = MsSince(start) / 1000.0 * static_cast<double>(sysconf(_SC_CLK_TCK));
  long total = 0;
  for (const auto& [tid, ticks] : after) {
    auto was = before.find(tid);
    const long used = ticks - (was == before.end() ? 0 : was->second);
    total += used;
    // A few percent of a core at most, for any thread.
    EXPECT_LE(used, window * 0.05) << "thread " << tid << " used " << used << " of " << window << " ticks";
  }
  EXPECT_LE(total, window * 0.1) << "the process used " << total << " of " << window << " ticks";
  EXPECT_EQ(server.Connections(), 2) << "the client still waits for the second reply";
  c.OnStop();
}

// ---- Stops -----------------------------------------------------------------

// Stop returns promptly whether the receive thread is blocked in a receive,
// waits to reconnect, or waits on a host whose handler is busy. The bound is
// loose on purpose: the design's 200 ms, with room for a loaded machine.
TEST(IntegrationDvrClientThreads, StopIsPromptWhereverTheThreadsWait) {
  enum Where { kReceive, kReconnectWait, kBusyHost };
  for (Where w : {kReceive, kReconnectWait, kBusyHost}) {
    ShortReconnect pause(60000);
    dvrsim::ServerConfig cfg = CifServer();
    cfg.streams[0] = FixtureRecords(0);
    if (w == kReceive) cfg.faults.stallAfter = 3;
    if (w == kReconnectWait) cfg.faults.closeAfter = 3;
    auto server = std::make_unique<dvrsim::StreamServer>(cfg);
    ASSERT_TRUE(server->Start());
    std::atomic<bool> inHandler{false};
    msg::RecordingTarget host([&](const msg::RecordingTarget::Message&) {
      inHandler = true;
      std::this_thread::sleep_for(std::chrono::seconds(4));
      return LRESULT{0};
    });
    WatchedClient c;
    ASSERT_TRUE(StartClient(c, server->Port(), &host));
    ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 1; }, 10000)) << w;
    if (w == kBusyHost) {
      c.SetPlayState(0);
      server.reset();
      ASSERT_TRUE(WaitFor([&] { return inHandler.load(); })) << w;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    auto t = Clock::now();
    c.OnStop();
    EXPECT_LT(MsSince(t), 2000) << w;
    EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  }
}

TEST(IntegrationDvrClientThreads, FreeingAPlayingClientStopsIt) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CFactoryManager* manager = CFactoryManager::GetFactoryManager();
  ASSERT_EQ(manager->InitFactoryManager(), 1);
  CStreamClient* c = manager->CreateDVRStreamClient();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->InitClient(Render(), "127.0.0.1", server.Port(), 0, 1, 0, MAIN_STREAM), 1);
  c->SetPreviewVideoFlag(0);
  ASSERT_EQ(c->OnConnect(), 1);
  ASSERT_EQ(c->OnRun(), 1);
  ASSERT_EQ(c->OnPlay(), 1);
  EXPECT_EQ(c->OnPlay(), 0);  // never a second pair of threads
  EXPECT_EQ(c->OnRun(), 0);   // nothing is freed under running threads
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto t = Clock::now();
  manager->FreeStreamClient(c);
  EXPECT_LT(MsSince(t), 2000);
  CFactoryManager::DeleteFactoryManager();
}

TEST(IntegrationDvrClientThreads, DecodeFailureEndsBothThreads) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  msg::RecordingTarget host;
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port(), &host, 12));
  ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 1; }, 10000));
  c.throwOnStep = true;
  ASSERT_TRUE(host.WaitForCount(1));
  EXPECT_EQ(host.Messages()[0].message, MSG_THREAD_FAILED);
  EXPECT_EQ(host.Messages()[0].lParam, 12);
  EXPECT_TRUE(c.ReceiveEnded(3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.Connections(), 1);  // no reconnect
  c.OnStop();
  host.Flush();
  EXPECT_EQ(host.Count(), 1u);
}

TEST(IntegrationDvrClientThreads, SingleStepTakesOneRecordThenPauses) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.streams[0] = FixtureRecords(0);  // 10 pictures: the ring holds them all
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 0, 1, 0, MAIN_STREAM), 1);
  c.SetPreviewVideoFlag(0);
  ASSERT_EQ(c.OnConnect(), 1);
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  c.SetPlayState(1);
  // Settled: every record is in the ring or shown, and a whole step began
  // after the pause, so no step that began playing is still under way.
  const int stepsAtPause = c.steps.load();
  LONG waiting = 0;
  ASSERT_TRUE(WaitFor([&] {
    waiting = c.Waiting();
    return c.steps.load() >= stepsAtPause + 2 && waiting + static_cast<LONG>(c.Pictures()) == 10;
  }));
  ASSERT_GT(waiting, 0);
  c.SetPlayState(4);
  ASSERT_TRUE(WaitFor([&] { return c.GetPlayState() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(c.Waiting(), waiting - 1);
  c.OnStop();
}

// The host changes the caption while the decode thread draws it under every
// picture (the TSan pass sees whether the two meet unguarded).
TEST(IntegrationDvrClientThreads, CaptionChangesWhilePicturesAreDrawn) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.delivery.loop = true;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 2, 1, 0, MAIN_STREAM), 1);
  c.SetPreviewVideoFlag(1);
  ASSERT_TRUE(c.OnConnect() && c.OnRun() && c.OnPlay());
  const char* captions[] = {"north gate", "a much longer caption for the camera over the south yard", ""};
  size_t changes = 0;
  ASSERT_TRUE(WaitFor([&] {
    c.SetLocation(captions[changes++ % 3]);
    return c.Pictures() >= 30;
  }, 20000));
  c.OnStop();
  EXPECT_GT(changes, 3u);
  c.SetLocation(captions[1]);
  EXPECT_STREQ(c.GetLocation(), captions[1]);
}

// The host reads the picture size and the stream in use while the decode
// thread switches to the stream the pictures' bits name.
TEST(IntegrationDvrClientThreads, HostReadsTheSizeWhileTheStreamChanges) {
  dvrsim::StreamServer server(StreamBitsServer(1));
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port()));
  std::vector<DWORD> widths;
  ASSERT_TRUE(WaitFor([&] {
    widths.push_back(c.GetVideoWidth());
    return c.GetStreamId() == SUB_STREAM && c.Pictures() >= 3;
  }, 20000));
  c.OnStop();
  for (DWORD w : widths) EXPECT_TRUE(w == 704 || w == 352) << w;
  EXPECT_EQ(c.GetVideoWidth(), 352u);
}

TEST(IntegrationManyClientsThreads, SixtyFourClientsStartAndStopTogether) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  std::vector<std::unique_ptr<WatchedClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<WatchedClient>());
    ASSERT_TRUE(StartClient(*clients.back(), server.Port(), nullptr, i, i)) << i;
  }
  EXPECT_TRUE(WaitFor([&] { return server.Connections() == 64; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::thread> stoppers;
  for (auto& c : clients) stoppers.emplace_back([&c] { c->OnStop(); });
  for (auto& t : stoppers) t.join();
  for (auto& c : clients) EXPECT_EQ(c->GetPlayState(), 0);
}

// ---- Slow: the real timings ------------------------------------------------

TEST(SlowDvrClient, StallPastTheReceiveTimeOutReconnectsAfterFiveSeconds) {
  dvrsim::ServerConfig cfg = CifServer();
  cfg.faults.stallAfter = 3;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedClient c;
  ASSERT_TRUE(StartClient(c, server.Port()));
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() >= 3; }));
  auto t = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 2; }, 30000));
  EXPECT_GE(MsSince(t), 12000);  // 8 s of silence, then the 5 s pause
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 2; }));
  EXPECT_EQ(server.Requests()[0], server.Requests()[1]);
  c.OnStop();
}

// ---- Audio -------------------------------------------------------------------

namespace {

// Six voice frames of 168 bytes (N = 82), silence from sample 0, step 0.
std::vector<BYTE> VoiceBlocks() {
  std::vector<BYTE> p(6 * 168, 0);
  for (size_t b = 0; b < 6; ++b) {
    p[b * 168 + 1] = 0x01;  // frame word 0x0100
    p[b * 168 + 2] = 82;
  }
  return p;
}

// The fixture's pictures with a record of voice frames after each.
dvrsim::Records WithVoice() {
  dvrsim::Records out;
  for (const dvrsim::Record& r : FixtureRecords(0)) {
    out.push_back(r);
    dvrsim::Record a = r;
    a.head.byKind = FRAME_KIND_AUDIO;
    a.head.byKeyFrame = 0;
    a.payload = VoiceBlocks();
    a.head.dwLength = static_cast<DWORD>(a.payload.size());
    out.push_back(a);
  }
  return out;
}

class ListeningClient : public WatchedClient {
 public:
  void UsePlayer(CAPlay* player) { m_pAPlay = player; }
  int HasAudio() { return m_bHasAudio; }
};

}  // namespace

// Audio reaches the wave player only from the client of the listened screen;
// the other client still notes that its stream carries audio.
TEST(IntegrationDvrClient, AudioReachesThePlayerOnlyForTheListenedScreen) {
  // The test program links the library statically: the attach step that
  // makes the process-wide voice decoder has not run.
  bool ownGlobals = g_pHiVoiceDecode == nullptr;
  if (ownGlobals) CreateAudioGlobals();
  wave::SetBackend(wave::Backend::Manual);  // buffers stay queued until the test hands them back
  CAPlay listened, other;
  listened.OpenPlayback(1);
  other.OpenPlayback(1);
  wave::SetBackend(wave::Backend::Auto);
  dvrsim::ServerConfig cfg = CifServer();
  cfg.streams[0] = WithVoice();
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  int listenScreen = 5;
  ListeningClient a, b;
  for (auto* c : {&a, &b}) {
    ASSERT_EQ(c->InitClient(Render(), "127.0.0.1", server.Port(), c == &a ? 5 : 6, 1, 0, MAIN_STREAM), 1);
    c->SetListenScreenID(&listenScreen);
    c->UsePlayer(c == &a ? &listened : &other);
    ASSERT_TRUE(c->OnConnect() && c->OnRun() && c->OnPlay());
  }
  ASSERT_TRUE(WaitFor([&] { return a.Pictures() >= 3 && b.Pictures() >= 3; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return listened.m_nFreeCount.load() == 0; }));
  EXPECT_EQ(other.m_nFreeCount.load(), CAPlay::kBufferCount);
  EXPECT_EQ(a.HasAudio(), 1);
  EXPECT_EQ(b.HasAudio(), 1);
  a.OnStop();
  b.OnStop();
  listened.Close();
  other.Close();
  if (ownGlobals) FreeAudioGlobals();
}
