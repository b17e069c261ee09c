// The live clients as a host drives them, in the orders the headers allow
// and some they do not: a recording asked for before OnRun or on a client
// that cannot stream, the last picture after OnStop, a message window the
// host takes back, a client freed while it plays, OnConnect while playing,
// a screen switch after the display is gone, and a failed OnRun after a
// good one. Each client kind plays against its simulated peer; clients are
// made and freed by the factory manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FactoryManager.h"
#include "HostMessages.h"
#include "Mp4FileStreamClient.h"
#include "QZCamStreamClient.h"
#include "camera_address.h"
#include "dvrsim/server.h"
#include "live/LiveClientTimings.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "record_fixture.h"

namespace {

using livetest::WaitFor;

enum class Kind { kDvr, kRemoteFile, kCamera };

const char* Name(Kind k) {
  return k == Kind::kDvr ? "DVR live" : k == Kind::kRemoteFile ? "remote file" : "camera";
}

int g_nextCamera = 1;

// The tests of this file, which may each run in a process of its own side
// by side with the others: each takes its own ten camera addresses, by its
// place here.
const char* const kTestNames[] = {
    "BeginRecordBeforeOnRunRecordsOnceTheStreamRuns",
    "BeginRecordOnAClientThatCannotStreamMakesNoFile",
    "LastPictureAfterOnStopIsNoDanglingPointer",
    "WindowTakenBackHearsNothingMore",
    "SwitchPlayScreenAfterTheDisplayIsGone",
    "FreedWhilePlaying",
    "OnConnectWhilePlayingIsRefused",
    "FailedOnRunLeavesTheClientNotStarted",
};

void TakeCameraAddressesOfThisTest() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (size_t i = 0; i < sizeof kTestNames / sizeof kTestNames[0]; ++i) {
    if (name == kTestNames[i]) g_nextCamera = 1 + 10 * static_cast<int>(i);
  }
}

// A reconnect after 50 ms rather than 5 s.
class Timings {
 public:
  Timings() : reconnect_(SetReconnectWaitMs(50)) {}
  ~Timings() { SetReconnectWaitMs(reconnect_); }

 private:
  DWORD reconnect_;
};

// One client kind's simulated peer, streaming without end (the remote file
// is long enough to outlast every test), and the client the factory manager
// made for it.
class Peer {
 public:
  explicit Peer(Kind kind) : kind_(kind) {
    manager_ = CFactoryManager::GetFactoryManager();
    if (manager_->InitFactoryManager() != 1) return;
    dvrsim::ServerConfig cfg = livetest::CifServer();
    cfg.delivery.loop = true;
    cfg.delivery.paced = true;
    if (kind == Kind::kCamera) {
      dvrsim::CameraConfig cam;
      cam.address = address_ = camtest::CameraAddress(26, g_nextCamera++);
      cam.stream = cfg;
      camera_ = std::make_unique<dvrsim::CameraSim>(cam);
      if (camera_->Start()) client_ = manager_->CreateQZCamStreamClient();
      return;
    }
    if (kind == Kind::kRemoteFile) {
      // Ten passes of the fixture, paced by their time stamps.
      dvrsim::Records records;
      for (int i = 0; i < 10; ++i) {
        for (const auto& r : livetest::FixtureRecords(0)) records.push_back(r);
      }
      rectest::ClockScope time;
      const std::string made = rectest::MakeDvfFile(served_.path(), rectest::Cif(), records, &time.clock);
      std::filesystem::create_directories(served_.path() + "/rec");
      std::filesystem::rename(made, served_.path() + "/rec/long.dvf");
      cfg = dvrsim::ServerConfig();
      cfg.fileFolder = served_.path();
    }
    server_ = std::make_unique<dvrsim::StreamServer>(cfg);
    if (!server_->Start()) return;
    client_ = kind == Kind::kDvr ? manager_->CreateDVRStreamClient() : manager_->CreateDVRFileStreamClient();
  }
  ~Peer() { Free(); }

  CStreamClient* client() { return client_; }
  bool ready() const { return client_ != nullptr; }
  void Free() {
    if (client_ != nullptr) manager_->FreeStreamClient(client_);
    client_ = nullptr;
  }
  // The peer closes its port: connects fail from now on.
  void Stop() {
    if (server_) server_->Stop();
    if (camera_) camera_->Stop();
  }
  int Connections() const { return server_ ? server_->Connections() : camera_->Stream().Connections(); }
  int RecordsSent() const { return server_ ? server_->RecordsSent() : camera_->Stream().RecordsSent(); }

  // InitClient and what comes before OnConnect.
  bool Init(CVideoRender* render, const std::string& saveDir, HWND wnd, int screen = 3) {
    int r = 0;
    switch (kind_) {
      case Kind::kDvr:
        r = client_->InitClient(render, "127.0.0.1", server_->Port(), screen, 7, 0, MAIN_STREAM);
        break;
      case Kind::kRemoteFile: {
        auto* file = static_cast<CMp4FileStreamClient*>(client_);
        r = file->InitClient(render, "127.0.0.1", server_->Port(), screen, 7, 0);
        file->SetMp4FilePath("rec\\long.dvf");
        break;
      }
      case Kind::kCamera:
        r = client_->InitClient(render, address_.c_str(), 8000, screen, 1, 0, MAIN_STREAM);
        client_->SetUserAndPassword("admin", "pw");
        client_->SetMontionFlag(0);  // records what the host asks for, as qzview does
        break;
    }
    client_->SetRecordSaveDir(saveDir.c_str());
    client_->SetMsgWndHandel(wnd);
    return r == 1;
  }
  // [OnValidateUser] and OnConnect.
  bool Connect() {
    return (kind_ != Kind::kCamera || client_->OnValidateUser() == 1) && client_->OnConnect() == 1;
  }
  bool Run() { return Connect() && client_->OnRun() == 1; }
  bool Play() { return Run() && client_->OnPlay() == 1; }
  // Waits for a picture to come out of the decoder.
  bool Pictures() {
    return WaitFor([&] { return client_->GetVideoData() != nullptr; }, 20000);
  }
  // The whole start, without a preview unless `render` is given, until the
  // first picture.
  bool Showing(const std::string& saveDir, HWND wnd, CVideoRender* render = nullptr, int screen = 3) {
    if (!Init(render != nullptr ? render : livetest::Render(), saveDir, wnd, screen)) return false;
    client_->SetPreviewVideoFlag(render != nullptr ? 1 : 0);
    return Play() && Pictures();
  }

 private:
  Kind kind_;
  CFactoryManager* manager_ = nullptr;
  rectest::TempDir served_;
  std::unique_ptr<dvrsim::StreamServer> server_;
  std::unique_ptr<dvrsim::CameraSim> camera_;
  std::string address_;
  CStreamClient* client_ = nullptr;
};

const Kind kKinds[] = {Kind::kDvr, Kind::kRemoteFile, Kind::kCamera};

// One kind's round of a test: a save folder, a host window and the peer.
struct Round {
  explicit Round(Kind kind) : peer(kind) {}
  rectest::TempDir saves;
  msg::RecordingTarget host;
  Peer peer;
};

// Video records of the recording files below `dir` (open or closed).
size_t RecordedVideo(const std::string& dir) {
  dvfcheck::Options open;
  open.closed = false;
  size_t n = 0;
  for (const auto& f : rectest::DvfFiles(dir)) n += dvfcheck::CheckFile(f, open).videoRecords;
  return n;
}

// Each test's folder (also the current one, for the camera's debug log).
class IntegrationHostCallsThreads : public ::testing::Test {
 protected:
  IntegrationHostCallsThreads() { TakeCameraAddressesOfThisTest(); }
  rectest::TempDir dir;
  vrtest::ScopedCurrentDir cwd{dir.path()};
  std::string Saves() const { return dir.path() + "/saves"; }
};

// ---- Recording asked for before the stream runs ---------------------------

// BeginRecord between OnConnect and OnRun makes no file yet; the recording
// begins at OnPlay and holds the stream's pictures.
TEST_F(IntegrationHostCallsThreads, BeginRecordBeforeOnRunRecordsOnceTheStreamRuns) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    ASSERT_TRUE(run.peer.Init(livetest::Render(), run.saves.path(), &run.host));
    c->SetPreviewVideoFlag(0);
    ASSERT_TRUE(run.peer.Connect());
    c->BeginRecord();
    EXPECT_EQ(c->IsRecording(), 0);
    EXPECT_TRUE(rectest::DvfFiles(run.saves.path()).empty());
    ASSERT_EQ(c->OnRun(), 1);
    ASSERT_EQ(c->OnPlay(), 1);
    EXPECT_EQ(c->IsRecording(), 1);
    EXPECT_TRUE(WaitFor([&] { return RecordedVideo(run.saves.path()) >= 10; }, 20000))
        << RecordedVideo(run.saves.path());
    unsigned short folder[260] = {};
    c->GetRecordSavePath(folder);
    std::string at;
    for (unsigned short* p = folder; *p; ++p) at.push_back(static_cast<char>(*p));  // ASCII paths here
    c->OnStop();
    EXPECT_EQ(run.host.CountOf(MSG_RECORD_FILE_CLOSED), 1u);
    const auto files = rectest::DvfFiles(run.saves.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(at, std::filesystem::path(files[0]).parent_path().string());
    if (kind == Kind::kRemoteFile) {
      EXPECT_NE(at.find("/camera 07/Remote file"), std::string::npos) << at;
    }
    dvfcheck::Options o;
    o.firstRecordKey = true;
    const dvfcheck::Report r = dvfcheck::CheckFile(files[0], o);
    for (const auto& p : r.problems) ADD_FAILURE() << p;
    EXPECT_GE(r.videoRecords, 10u);
  }
}

// A client that cannot stream makes no file and is not recording: before
// InitClient, after OnStop, and once its receive thread has ended for good
// (the peer gone, the reconnect refused).
TEST_F(IntegrationHostCallsThreads, BeginRecordOnAClientThatCannotStreamMakesNoFile) {
  Timings timings;
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    c->SetRecordSaveDir(run.saves.path().c_str());
    c->SetMsgWndHandel(&run.host);
    c->BeginRecord();
    EXPECT_EQ(c->IsRecording(), 0) << "before InitClient";

    ASSERT_TRUE(run.peer.Showing(run.saves.path(), &run.host));
    c->OnStop();
    for (int i = 0; i < 2; ++i) {
      c->BeginRecord();
      EXPECT_EQ(c->IsRecording(), 0) << "after OnStop";
    }

    ASSERT_TRUE(run.peer.Showing(run.saves.path(), &run.host));
    run.peer.Stop();
    ASSERT_TRUE(WaitFor([&] { return run.host.CountOf(MSG_SERVER_LOST) == 1; }, 20000))
        << "the peer is lost for good";
    c->BeginRecord();
    EXPECT_EQ(c->IsRecording(), 0) << "after the loss";
    c->OnStop();
    EXPECT_TRUE(rectest::DvfFiles(run.saves.path()).empty());
    EXPECT_EQ(run.host.CountOf(MSG_RECORD_FILE_CLOSED), 0u);
  }
}

// ---- Pictures, windows and displays the host takes back -------------------

// Once stopped, a client names no picture: the decoder's went with it.
TEST_F(IntegrationHostCallsThreads, LastPictureAfterOnStopIsNoDanglingPointer) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    ASSERT_TRUE(run.peer.Showing(Saves(), nullptr));
    c->OnStop();
    const unsigned char* picture = c->GetVideoData();
    EXPECT_EQ(picture, nullptr);
    if (picture != nullptr) ADD_FAILURE() << "first byte " << int{picture[0]};  // read as a host would
  }
}

// A host that sets its window to null and destroys it hears nothing more:
// neither the recording's close at StopRecord nor at FreeStreamClient. A
// window set to null but kept gets no message either.
TEST_F(IntegrationHostCallsThreads, WindowTakenBackHearsNothingMore) {
  for (Kind kind : kKinds) {
    for (bool destroyed : {false, true}) {
      SCOPED_TRACE(std::string(Name(kind)) + (destroyed ? ", window destroyed" : ", window kept"));
      rectest::TempDir saves;
      auto host = std::make_unique<msg::RecordingTarget>();
      Peer peer(kind);
      ASSERT_TRUE(peer.ready());
      CStreamClient* c = peer.client();
      ASSERT_TRUE(peer.Showing(saves.path(), host.get()));
      c->BeginRecord();
      ASSERT_TRUE(WaitFor([&] { return RecordedVideo(saves.path()) >= 3; }, 20000));
      c->SetMsgWndHandel(nullptr);
      if (destroyed) host.reset();
      c->StopRecord();
      c->BeginRecord();  // the next file closes with the free
      ASSERT_TRUE(WaitFor(
          [&] { return rectest::DvfFiles(saves.path()).size() == 2 && RecordedVideo(saves.path()) >= 6; },
          20000));
      peer.Free();
      if (host) {
        EXPECT_EQ(host->Count(), 0u);
      }
      EXPECT_EQ(rectest::DvfFiles(saves.path()).size(), 2u);
    }
  }
}

// A stopped client holds no display: after the host has destroyed it, a
// screen switch only takes the screen id.
TEST_F(IntegrationHostCallsThreads, SwitchPlayScreenAfterTheDisplayIsGone) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    auto screen = std::make_unique<vrtest::Screen>(704, 576, 4);
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    ASSERT_TRUE(run.peer.Showing(Saves(), nullptr, screen->render.get(), 1));
    c->OnStop();
    screen.reset();
    c->SwitchPlayScreen(2);
    EXPECT_EQ(c->GetScreenID(), 2);
    EXPECT_EQ(c->CreateVideoRender(), 0) << "no display";
  }
}

// ---- Calls while the threads run ------------------------------------------

// Freed while it plays, each kind stops its threads before any part of it
// goes (the sanitizer builds see the rest).
TEST_F(IntegrationHostCallsThreads, FreedWhilePlaying) {
  for (Kind kind : kKinds) {
    for (int record : {0, 1}) {
      SCOPED_TRACE(std::string(Name(kind)) + (record ? ", recording" : ""));
      Round run(kind);
      ASSERT_TRUE(run.peer.ready());
      ASSERT_TRUE(run.peer.Init(livetest::Render(), run.saves.path(), &run.host));
      run.peer.client()->SetRecordFlag(record);
      ASSERT_TRUE(run.peer.Play());
      ASSERT_TRUE(WaitFor([&] { return run.peer.RecordsSent() >= 5; }, 20000));
      run.peer.Free();
      EXPECT_EQ(run.host.CountOf(MSG_RECORD_FILE_CLOSED), static_cast<size_t>(record));
    }
  }
}

// OnConnect while the threads run is refused for every kind: the stream
// goes on over the first connection.
TEST_F(IntegrationHostCallsThreads, OnConnectWhilePlayingIsRefused) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    ASSERT_TRUE(run.peer.Showing(Saves(), nullptr));
    const int connections = run.peer.Connections();
    EXPECT_EQ(c->OnConnect(), 0);
    EXPECT_EQ(c->Init("127.0.0.9", 2), 0);
    EXPECT_STRNE(c->GetServerIP(), "127.0.0.9");
    const int sent = run.peer.RecordsSent();
    EXPECT_TRUE(WaitFor([&] { return run.peer.RecordsSent() >= sent + 10; }, 20000));
    EXPECT_EQ(run.peer.Connections(), connections);
    EXPECT_EQ(c->GetPlayState(), PLAY_PLAYING);
    c->OnStop();
  }
}

// ---- A failed OnRun -------------------------------------------------------

// OnRun 1, then a connect that fails (the peer is gone) and OnRun 0: the
// client is not started and OnPlay gives 0. OnRun with no connection at all
// gives 0 too.
TEST_F(IntegrationHostCallsThreads, FailedOnRunLeavesTheClientNotStarted) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Round run(kind);
    ASSERT_TRUE(run.peer.ready());
    CStreamClient* c = run.peer.client();
    ASSERT_TRUE(run.peer.Init(livetest::Render(), Saves(), nullptr));
    EXPECT_EQ(c->OnRun(), 0) << "no OnConnect yet";
    EXPECT_EQ(c->OnPlay(), 0);
    ASSERT_TRUE(run.peer.Run());
    EXPECT_EQ(c->HasStartClient(), 1);
    run.peer.Stop();
    EXPECT_FALSE(run.peer.Connect());
    EXPECT_EQ(c->OnRun(), 0);
    EXPECT_EQ(c->HasStartClient(), 0);
    EXPECT_EQ(c->OnPlay(), 0);
    EXPECT_EQ(c->GetPlayState(), PLAY_NOT_STARTED);
    c->OnStop();
  }
}

}  // namespace
