// The life of the camera client and of the DVR remote-file client: states,
// threads, stop bounds, reports and calls in the wrong state. The camera's
// connect and its decode step are stood in for by plain ones here; the
// stream request and reply of its OnRun are the real ones, served by a
// simulated stream server on loopback.
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostMessages.h"
#include "Mp4FileStreamClient.h"
#include "QZCamStreamClient.h"
#include "live/LiveClientTimings.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"

namespace {

using namespace livetest;

// A camera client with a plain connect to its stream port and a decode step
// that only takes records out of the ring (or throws when told to).
class CamProbe : public CQZCamStreamClient {
 public:
  ~CamProbe() override { OnStop(); }  // the threads call into this class: they end first
  int OnConnect() override {
    auto* socket = new net::TcpSocket();
    socket->SetStopToken(&m_StopToken);
    if (!socket->Connect(m_szServerIP, static_cast<uint16_t>(m_nPort), net::kCameraConnectMs, &m_StopToken)) {
      delete socket;
      return 0;
    }
    socket->SetSendTimeout(STREAM_IO_TIMEOUT_MS);
    socket->SetRecvTimeout(STREAM_IO_TIMEOUT_MS);
    m_pConnection = socket;
    m_Socket = static_cast<unsigned int>(socket->Fd());
    return 1;
  }
  int DecodeStream() override {
    if (throwOnStep.load()) throw std::runtime_error("decode step failed");
    const int state = GetPlayState();
    if (state == 0 || state == 5) return 0;
    if (m_nFrameCount.load() <= 0) {
      m_StopToken.SleepFor(10);
      return 1;
    }
    m_nReadSlot = (m_nReadSlot + 1) % m_nSlotCount;
    m_nFrameCount.fetch_sub(1);
    ++taken;
    return 1;
  }
  bool ReceiveEnded(DWORD ms) { return m_hRecvDone != nullptr && m_hRecvDone->Wait(ms); }
  int ViewRight() { return m_bViewRight; }
  int Montion() { return m_bMontion; }
  BYTE Version() { return m_byFileVersion; }
  int CodecType() { return m_nCodecType; }
  DWORD Width(int s) { return m_dwVideoWidth[s]; }
  DWORD Height(int s) { return m_dwVideoHeight[s]; }
  int SlotCount() { return m_nSlotCount; }
  int SlotSize() { return m_nSlotSize; }

  std::atomic<bool> throwOnStep{false};
  std::atomic<int> taken{0};
};

// With `live`, a camera that sends its pictures at 25 fps without end.
dvrsim::ServerConfig CamServer(bool live = false) {
  dvrsim::ServerConfig c = CifServer();
  c.delivery.loop = live;
  c.delivery.paced = live;
  c.reply.width[0] = 704;  // the camera takes the main stream's fields only
  c.reply.height[0] = 576;
  c.reply.width[1] = 176;
  c.reply.height[1] = 144;
  c.reply.codecType = 1;
  return c;
}

// Starts `c` as a host would; the server's port is the stream port, so the
// host's port is one less.
bool StartCam(CamProbe& c, const dvrsim::StreamServer& server, HWND wnd = nullptr, int screen = 3,
              int preview = 0) {
  if (!c.InitClient(Render(), "127.0.0.1", server.Port() - 1, screen, 0x10005, 0, MAIN_STREAM)) return false;
  c.SetPreviewVideoFlag(preview);
  c.SetMsgWndHandel(wnd);
  return c.OnConnect() && c.OnRun() && c.OnPlay();
}

}  // namespace

// ---- Camera: life without a server ----------------------------------------

TEST(CamClientLife, WrongStateCallsAreRefusedOrHarmless) {
  CamProbe c;
  EXPECT_EQ(c.SlotCount(), 16);
  EXPECT_EQ(c.SlotSize(), 393216);
  EXPECT_EQ(c.GetPlayState(), 5);
  EXPECT_EQ(c.GetClientType(), QZCAM_SERVER);
  EXPECT_EQ(c.OnPlay(), 0);  // OnRun never succeeded
  EXPECT_EQ(c.InitClient(Render(), "127.0.0.1", 8000, 2, 1, 1, static_cast<_STREAM_ID_>(2)), 0);
  ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", 8000, 2, 1, 1, SUB_STREAM), 1);
  EXPECT_EQ(c.OnGetPort(), 8001);  // the stream port
  EXPECT_EQ(c.GetStreamId(), SUB_STREAM);
  EXPECT_EQ(c.OnRun(), 0);  // no connection: no request, no reply
  EXPECT_EQ(c.IsRecording(), 0);
  EXPECT_EQ(c.OnPlay(), 0);
  EXPECT_EQ(c.OnStop(), 1);
  EXPECT_EQ(c.OnStop(), 1);  // nothing left to free
  EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  EXPECT_EQ(c.GetPreviewVideoFlag(), 0);
  EXPECT_EQ(c.GetPlayState(), 0);
  EXPECT_EQ(c.ViewRight(), 0);
  EXPECT_EQ(c.Montion(), 0);
  EXPECT_EQ(c.GetSocket(), INVALID_SOCKET);
  // The camera's InitClient tests neither pointer, and gives the viewing
  // right back.
  EXPECT_EQ(c.InitClient(nullptr, nullptr, 8000, 1, 1, 0, MAIN_STREAM), 1);
  EXPECT_EQ(c.ViewRight(), 1);
  EXPECT_EQ(c.Montion(), 1);
  EXPECT_EQ(c.CreateVideoRender(), 0);  // no display
  EXPECT_STREQ(c.GetServerIP(), "");
}

// ---- Camera: against a stream server ---------------------------------------

TEST(IntegrationCamClient, RunSendsTheCameraRequestAndTakesTheCurrentStreamsSize) {
  for (_STREAM_ID_ stream : {MAIN_STREAM, SUB_STREAM}) {
    dvrsim::ServerConfig cfg = CamServer();
    cfg.reply.version = 104;
    cfg.delivery.replyPiece = 1000;
    cfg.delivery.pauseMs = 2;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    CamProbe c;
    ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port() - 1, 4, 0x10005, 0, stream), 1);
    c.SetPreviewVideoFlag(1);
    ASSERT_EQ(c.OnConnect(), 1);
    ASSERT_EQ(c.OnRun(), 1);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::vector<BYTE> want = {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(server.Requests()[0], want);
    EXPECT_EQ(c.Width(stream), 704u);
    EXPECT_EQ(c.Height(stream), 576u);
    EXPECT_EQ(c.Width(1 - stream), 0u);  // the other entry is left alone
    EXPECT_EQ(c.Version(), 104);
    EXPECT_EQ(c.CodecType(), 1);
    EXPECT_EQ(Render()->GetChannelWidth(4), 704);  // the display channel has the stream's size
    c.OnStop();
    EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  }
}

TEST(IntegrationCamClientThreads, PlaysUntilStoppedWithinTheBound) {
  dvrsim::StreamServer server(CamServer(true));
  ASSERT_TRUE(server.Start());
  msg::RecordingTarget host;
  CamProbe c;
  const DWORD before = 12345;
  c.GetStreamClientInfo()->dwTime = before;
  ASSERT_TRUE(StartCam(c, server, &host));
  EXPECT_NE(c.GetStreamClientInfo()->dwTime, before);  // stamped at the start
  EXPECT_EQ(c.GetPlayState(), 2);
  EXPECT_EQ(c.OnPlay(), 0);  // never a second pair of threads
  EXPECT_EQ(c.OnRun(), 0);   // nothing is freed under running threads
  ASSERT_TRUE(WaitFor([&] { return c.taken.load() >= 3; }, 10000));
  auto t = Clock::now();
  c.OnStop();
  EXPECT_LT(MsSince(t), 4000);  // 2,000 ms at most, with room for a loaded machine
  host.Flush();
  EXPECT_EQ(host.Count(), 0u);  // a stop the host asked for is no loss
  EXPECT_EQ(c.GetPlayState(), 0);
  EXPECT_EQ(c.ViewRight(), 0);
  EXPECT_EQ(server.Connections(), 1);
  // Started again on the same object.
  ASSERT_TRUE(StartCam(c, server, &host, 7));
  ASSERT_TRUE(WaitFor([&] { return c.taken.load() >= 6; }, 10000));
  c.OnStop();
}

// Stop is prompt whether the receive thread waits for data or waits on a
// host whose handler is busy with the loss report.
TEST(IntegrationCamClientThreads, StopIsPromptWhereverTheThreadsWait) {
  enum Where { kReceive, kBusyHost };
  for (Where w : {kReceive, kBusyHost}) {
    dvrsim::ServerConfig cfg = CamServer();
    cfg.streams[0] = FixtureRecords(0);
    if (w == kReceive) cfg.faults.stallAfter = 3;
    if (w == kBusyHost) cfg.faults.closeAfter = 3;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    std::atomic<bool> inHandler{false};
    msg::RecordingTarget host([&](const msg::RecordingTarget::Message&) {
      inHandler = true;
      std::this_thread::sleep_for(std::chrono::seconds(6));
      return LRESULT{0};
    });
    CamProbe c;
    ASSERT_TRUE(StartCam(c, server, &host));
    if (w == kBusyHost) {
      ASSERT_TRUE(WaitFor([&] { return inHandler.load(); })) << w;
    } else {
      ASSERT_TRUE(WaitFor([&] { return c.taken.load() >= 3; }, 10000)) << w;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    auto t = Clock::now();
    c.OnStop();
    EXPECT_LT(MsSince(t), 4000) << w;
    EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  }
}

// The camera never reconnects: the loss is reported with the screen id, the
// play state drops to 0 and both threads end.
TEST(IntegrationCamClientThreads, LostCameraIsReportedNotReconnected) {
  for (bool reset : {false, true}) {
    dvrsim::ServerConfig cfg = CamServer();
    cfg.delivery.loop = true;
    if (reset) cfg.faults.resetAfter = 5;
    else cfg.faults.closeAfter = 5;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    msg::RecordingTarget host;
    CamProbe c;
    ASSERT_TRUE(StartCam(c, server, &host, 9));
    ASSERT_TRUE(host.WaitForCount(1, 10000)) << reset;
    const auto m = host.Messages()[0];
    EXPECT_EQ(m.message, MSG_SERVER_LOST);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 9);
    EXPECT_EQ(c.GetPlayState(), 0);
    EXPECT_EQ(c.GetDisconnectFlag(), 1);
    EXPECT_EQ(c.GetClientState(), 1);
    EXPECT_TRUE(c.ReceiveEnded(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Connections(), 1);
    c.OnStop();
    host.Flush();
    EXPECT_EQ(host.Count(), 1u);
  }
}

TEST(IntegrationCamClientThreads, DecodeFailureEndsBothThreads) {
  dvrsim::StreamServer server(CamServer(true));
  ASSERT_TRUE(server.Start());
  msg::RecordingTarget host;
  CamProbe c;
  ASSERT_TRUE(StartCam(c, server, &host, 12));
  ASSERT_TRUE(WaitFor([&] { return c.taken.load() >= 1; }, 10000));
  c.throwOnStep = true;
  ASSERT_TRUE(host.WaitForCount(1));
  EXPECT_EQ(host.Messages()[0].message, MSG_THREAD_FAILED);
  EXPECT_EQ(host.Messages()[0].lParam, 12);
  EXPECT_TRUE(c.ReceiveEnded(3000));
  c.OnStop();
  host.Flush();
  EXPECT_EQ(host.Count(), 1u);  // the receive side ended without a loss report
}

TEST(IntegrationCamClientThreads, SixteenCamerasStartAndStopTogether) {
  dvrsim::StreamServer server(CamServer(true));
  ASSERT_TRUE(server.Start());
  std::vector<std::unique_ptr<CamProbe>> cams;
  for (int i = 0; i < 16; ++i) {
    cams.push_back(std::make_unique<CamProbe>());
    ASSERT_TRUE(StartCam(*cams.back(), server, nullptr, i)) << i;
  }
  EXPECT_TRUE(WaitFor([&] { return server.Connections() == 16; }));
  std::vector<std::thread> stoppers;
  for (auto& c : cams) stoppers.emplace_back([&c] { c->OnStop(); });
  for (auto& t : stoppers) t.join();
  for (auto& c : cams) EXPECT_EQ(c->GetPlayState(), 0);
}

// ---- Remote-file client: the DVR life without the start stamp --------------

namespace {

// The remote-file client with the DVR live request standing in for its file
// request.
class FileProbe : public CMp4FileStreamClient {
 public:
  ~FileProbe() override { OnStop(); }
  int OnConnect() override { return CMp4StreamClient::OnConnect(); }
};

}  // namespace

TEST(IntegrationFileClientThreads, LifeKeepsTheStreamAndSkipsTheStartStamp) {
  dvrsim::StreamServer server(CifServer());
  ASSERT_TRUE(server.Start());
  FileProbe c;
  EXPECT_EQ(c.GetClientType(), QZCAM_SERVER);
  EXPECT_EQ(c.IsPlayOver(), 0);
  EXPECT_STREQ(c.GetFilePath(), "");
  EXPECT_EQ(c.InitClient(nullptr, "127.0.0.1", server.Port(), 1, 1, 0), 0);
  EXPECT_EQ(c.InitClient(Render(), nullptr, server.Port(), 1, 1, 0), 0);
  ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 1, 1, 0), 1);
  EXPECT_EQ(c.GetStreamId(), MAIN_STREAM);
  EXPECT_EQ(c.OnPlay(), 0);  // OnRun never succeeded
  c.SetPreviewVideoFlag(0);
  const DWORD before = 12345;
  c.GetStreamClientInfo()->dwTime = before;
  ASSERT_EQ(c.OnConnect(), 1);
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  EXPECT_EQ(c.OnPlay(), 0);
  EXPECT_EQ(c.GetStreamClientInfo()->dwTime, before);
  EXPECT_EQ(c.GetPlayState(), 2);
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() > 3; }));
  auto t = Clock::now();
  c.OnStop();
  EXPECT_LT(MsSince(t), 2000);
  EXPECT_EQ(c.GetScreenID(), NO_SCREEN);
  EXPECT_NE(c.GetStreamClientInfo()->dwTime, before);  // the stop stamps it
}

// ---- Every network client: the host text ------------------------------------

// A host of 48 bytes or more would not fit m_szServerIP: cut, it names
// another host (and another recording folder), so InitClient refuses it and
// keeps what the previous InitClient set, and so does Init. 47 bytes are
// kept whole.
TEST(NetworkClientLife, InitClientRefusesAHostTooLongForItsField) {
  using Init = int (*)(CStreamClient&, const char* host, int port, int screen, int record);
  struct Kind {
    const char* name;
    std::unique_ptr<CStreamClient> (*make)();
    Init init;
    int portShift;  // the camera keeps the stream port, the given one plus one
  } kinds[] = {
      {"DVR live", [] { return std::unique_ptr<CStreamClient>(new CMp4StreamClient); },
       [](CStreamClient& c, const char* h, int p, int s, int r) {
         return c.InitClient(Render(), h, p, s, 1, r, MAIN_STREAM);
       },
       0},
      {"camera", [] { return std::unique_ptr<CStreamClient>(new CQZCamStreamClient); },
       [](CStreamClient& c, const char* h, int p, int s, int r) {
         return c.InitClient(Render(), h, p, s, 1, r, MAIN_STREAM);
       },
       1},
      {"remote file", [] { return std::unique_ptr<CStreamClient>(new CMp4FileStreamClient); },
       [](CStreamClient& c, const char* h, int p, int s, int r) {
         return static_cast<CMp4FileStreamClient&>(c).InitClient(Render(), h, p, s, 1, r);
       },
       0},
  };
  const std::string fits(47, 'h');
  for (const Kind& k : kinds) {
    std::unique_ptr<CStreamClient> c = k.make();
    ASSERT_EQ(k.init(*c, fits.c_str(), 8000, 2, 0), 1) << k.name;
    EXPECT_EQ(std::string(c->GetServerIP()), fits) << k.name;
    for (const std::string& host : {std::string(48, 'x'), fits + "\xC3\xA9", std::string(300, 'y')}) {
      EXPECT_EQ(k.init(*c, host.c_str(), 9000, 3, 1), 0) << k.name << ", " << host.size() << " bytes";
      EXPECT_EQ(std::string(c->GetServerIP()), fits) << k.name;
      EXPECT_EQ(c->OnGetPort(), 8000 + k.portShift) << k.name;
      EXPECT_EQ(c->GetScreenID(), 2) << k.name;
      EXPECT_EQ(c->IsRecording(), 0) << k.name;
    }
  }
  // Init(host, camera), of the live clients, refuses the same texts.
  for (const Kind& k : {kinds[0], kinds[1]}) {
    std::unique_ptr<CStreamClient> c = k.make();
    ASSERT_EQ(c->Init(fits.c_str(), 4), 1) << k.name;
    EXPECT_EQ(std::string(c->GetServerIP()), fits) << k.name;
    for (const std::string& host : {std::string(48, 'x'), fits + "\xC3\xA9", std::string(300, 'y')}) {
      EXPECT_EQ(c->Init(host.c_str(), 5), 0) << k.name << ", " << host.size() << " bytes";
      EXPECT_EQ(std::string(c->GetServerIP()), fits) << k.name;
      EXPECT_EQ(c->GetCameraID(), 4) << k.name;
    }
  }
}
