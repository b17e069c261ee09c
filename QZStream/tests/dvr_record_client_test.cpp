// Recording in the DVR clients against a simulated DVR: the record flag at
// OnPlay, the host's BeginRecord and StopRecord, the remote-file client's
// folder, and the hourly rollover with an injected clock. Every file is
// checked with the independent reader against the records the server sent.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostMessages.h"
#include "Mp4FileStreamClient.h"
#include "Mp4StreamClient.h"
#include "core/syscalls.h"
#include "core/text.h"
#include "wire/FileHead.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "record_fixture.h"

namespace {

using livetest::Render;
using livetest::WaitFor;

dvrsim::ServerConfig Server(bool loop) {
  dvrsim::ServerConfig cfg = livetest::CifServer();
  cfg.delivery.loop = loop;
  cfg.delivery.pauseMs = loop ? 2 : 0;
  return cfg;
}

// The server's video payloads in stream order.
std::vector<std::vector<BYTE>> VideoPayloads(const dvrsim::Records& records) {
  std::vector<std::vector<BYTE>> out;
  for (const auto& r : records) {
    if (r.head.byKind == FRAME_KIND_VIDEO) out.push_back(r.payload);
  }
  return out;
}

// Checks a closed client recording: good, first record a key frame, and its
// video records are the server's, in order, from one of its key frames on.
void ExpectServersRecords(const std::string& path, const std::string& saveDir, const dvrsim::Records& sent) {
  const std::vector<uint8_t> bytes = rectest::ReadBytes(path);
  dvfcheck::Options o;
  o.firstRecordKey = true;
  dvfcheck::Report r = dvfcheck::CheckBytes(bytes, o);
  for (const auto& p : r.problems) ADD_FAILURE() << path << ": " << p;
  for (const auto& p : dvfcheck::CheckPath(path, saveDir, dvfcheck::Layout::kDvr)) ADD_FAILURE() << p;
  EXPECT_EQ(r.width, 352);
  EXPECT_EQ(r.height, 288);
  EXPECT_EQ(r.codecType, 1);
  const auto video = VideoPayloads(sent);
  size_t at = std::string::npos;
  for (const auto& rec : r.records) {
    if (rec.kind != 0) continue;
    const auto payload = dvfcheck::PayloadOf(bytes, rec);
    if (at == std::string::npos) {
      for (size_t i = 0; i < video.size() && at == std::string::npos; ++i) {
        if (video[i] == payload) at = i;
      }
      ASSERT_NE(at, std::string::npos) << "the first video record is one of the server's";
    } else {
      at = (at + 1) % video.size();
      ASSERT_EQ(payload, video[at]) << path << " record at " << rec.offset;
    }
  }
  EXPECT_GT(r.videoRecords, 0u);
}

struct Host {
  msg::RecordingTarget target;
  size_t Closed() {
    target.Flush();
    size_t n = 0;
    for (const auto& m : target.Messages()) n += m.message == MSG_RECORD_FILE_CLOSED;
    return n;
  }
};

// Each test's save folder, test clock and host window.
class IntegrationDvrRecord : public ::testing::Test {
 protected:
  rectest::TempDir dir;
  rectest::ClockScope time;
  Host host;
};

// The client pointed at the server, screen 3, camera 7, not yet connected.
bool Prepare(CMp4StreamClient& c, uint16_t port, const std::string& saveDir, HWND wnd, int recordFlag,
             const char* remotePath = nullptr) {
  if (!c.InitClient(Render(), "127.0.0.1", port, 3, 7, recordFlag, MAIN_STREAM)) return false;
  if (remotePath != nullptr) static_cast<CMp4FileStreamClient&>(c).SetMp4FilePath(remotePath);
  c.SetPreviewVideoFlag(0);
  c.SetMsgWndHandel(wnd);
  c.SetRecordSaveDir(saveDir.c_str());
  return true;
}

// Connected and started, not yet playing.
bool StartWithoutPlay(CMp4StreamClient& c, uint16_t port, const std::string& saveDir, HWND wnd, int recordFlag) {
  return Prepare(c, port, saveDir, wnd, recordFlag) && c.OnConnect() == 1 && c.OnRun() == 1;
}

bool Start(CMp4StreamClient& c, uint16_t port, const std::string& saveDir, HWND wnd, int recordFlag,
           const char* remotePath = nullptr) {
  return Prepare(c, port, saveDir, wnd, recordFlag, remotePath) && c.OnConnect() && c.OnRun() && c.OnPlay();
}

TEST_F(IntegrationDvrRecord, RecordFlagRecordsFromOnPlayUntilStop) {
  dvrsim::ServerConfig cfg = Server(false);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 1));
  EXPECT_EQ(c.IsRecording(), 1);
  unsigned short folder[260];
  c.GetRecordSavePath(folder);
  std::u16string wide;
  for (unsigned short* p = folder; *p; ++p) wide.push_back(static_cast<char16_t>(*p));
  EXPECT_EQ(core::Utf16ToUtf8(wide),
            dir.path() + "/127.0.0.1_" + std::to_string(server.Port()) + "/20260302/camera 07/Realtime file");
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() >= static_cast<int>(cfg.streams[0].size()); }));
  // Until the client has received and written them all (the file is open).
  dvfcheck::Options open;
  open.closed = false;
  WaitFor([&] {
    auto files = rectest::DvfFiles(dir.path());
    return files.size() == 1 &&
           dvfcheck::CheckFile(files[0], open).videoRecords == VideoPayloads(cfg.streams[0]).size();
  });
  c.OnStop();
  EXPECT_EQ(c.IsRecording(), 0);
  EXPECT_EQ(host.Closed(), 1u);
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  ExpectServersRecords(files[0], dir.path(), cfg.streams[0]);
  dvfcheck::Report r = dvfcheck::CheckFile(files[0], dvfcheck::Options());
  EXPECT_EQ(r.videoRecords, VideoPayloads(cfg.streams[0]).size()) << "every record from the first key frame on";
}

// The record flag cleared keeps the file open but writes nothing into it:
// IsRecording says so until the flag is set again.
TEST_F(IntegrationDvrRecord, ClearedRecordFlagReadsNotRecordingUntilSetAgain) {
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 1));
  ASSERT_EQ(c.IsRecording(), 1);
  c.SetRecordFlag(0);
  EXPECT_EQ(c.IsRecording(), 0);
  c.SetRecordFlag(1);
  EXPECT_EQ(c.IsRecording(), 1);
  c.OnStop();
  EXPECT_EQ(c.IsRecording(), 0);
  EXPECT_EQ(host.Closed(), 1u);
}

// A set-up that no longer holds ends the recording begun on it: a new
// connection from the host, or one that fails (and the OnRun after it),
// closes and announces the file, and the client plays only after OnRun has
// run on a connection again; the host's wish to record stays for that.
TEST_F(IntegrationDvrRecord, NewOrFailedConnectionEndsTheRecordingBegunBeforeIt) {
  for (bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "OnConnect again" : "a failed OnConnect");
    dvrsim::ServerConfig cfg = Server(true);
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    CMp4StreamClient c;
    ASSERT_TRUE(StartWithoutPlay(c, server.Port(), dir.path(), &host.target, 0));
    c.BeginRecord();
    ASSERT_EQ(c.IsRecording(), 1);
    const size_t closed = host.Closed();
    if (!reconnect) server.Stop();
    EXPECT_EQ(c.OnConnect(), reconnect ? 1 : 0);
    EXPECT_EQ(c.IsRecording(), 0);
    EXPECT_EQ(host.Closed(), closed + 1);
    EXPECT_EQ(c.OnPlay(), 0);
    if (reconnect) {
      ASSERT_EQ(c.OnRun(), 1);
      ASSERT_EQ(c.OnPlay(), 1);
      EXPECT_TRUE(WaitFor([&] { return c.IsRecording() == 1; }, 20000));
    } else {
      EXPECT_EQ(c.OnRun(), 0);
    }
    c.OnStop();
    EXPECT_EQ(c.IsRecording(), 0);
  }
}

TEST_F(IntegrationDvrRecord, HostBeginsAndStopsWhilePlaying) {
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 0));
  // Not recording: StopRecord changes nothing, not even the type.
  c.SetRecordType(4);
  c.StopRecord();
  EXPECT_EQ(c.GetRecordType(), 4);
  EXPECT_EQ(host.Closed(), 0u);

  c.BeginRecord(2);
  EXPECT_EQ(c.IsRecording(), 1);
  EXPECT_EQ(c.GetRecordType(), 2);
  const int sent = server.RecordsSent();
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() > sent + 150; }));
  time.clock.AdvanceMs(1000);
  c.BeginRecord();  // a new file; the current one is announced
  EXPECT_EQ(host.Closed(), 1u);
  const int sent2 = server.RecordsSent();
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() > sent2 + 150; }));
  c.StopRecord(5);
  EXPECT_EQ(c.GetRecordType(), 5);
  EXPECT_EQ(c.IsRecording(), 0);
  EXPECT_EQ(host.Closed(), 2u);
  time.clock.AdvanceMs(1000);
  c.BeginRecord();
  c.StopRecord();
  EXPECT_EQ(c.GetRecordType(), 0);
  c.OnStop();
  EXPECT_EQ(host.Closed(), 3u);
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 3u);
  for (size_t i = 0; i < 2; ++i) ExpectServersRecords(files[i], dir.path(), cfg.streams[0]);
}

TEST_F(IntegrationDvrRecord, RolloverAtTheTopOfTheHour) {
  time.clock.SetUnixMs(1772459999000);  // 13:59:59
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 1));
  const int loop = static_cast<int>(cfg.streams[0].size());
  ASSERT_TRUE(WaitFor([&] {
    auto files = rectest::DvfFiles(dir.path());
    return files.size() == 1 && std::filesystem::file_size(files[0]) > FILE_HEAD_SIZE + 100000;
  }));
  time.clock.AdvanceMs(1500);  // 14:00:00.5
  ASSERT_TRUE(WaitFor([&] { return host.Closed() == 1; }, 10000)) << "rolled over at the next key frame";
  const int sent = server.RecordsSent();
  ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() > sent + loop; }));
  c.OnStop();
  EXPECT_EQ(host.Closed(), 2u);
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[1].find("20260302-140000-07.dvf"), std::string::npos) << files[1];
  for (const auto& f : files) ExpectServersRecords(f, dir.path(), cfg.streams[0]);
}

// Two DVRs at one address on two ports, the same camera number, recording
// from the same second: each has its own server folder.
TEST_F(IntegrationDvrRecord, TwoDvrsAtOneAddressRecordApart) {
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer first(cfg), second(cfg);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  CMp4StreamClient a, b;
  ASSERT_TRUE(Start(a, first.Port(), dir.path(), &host.target, 1));
  ASSERT_TRUE(Start(b, second.Port(), dir.path(), &host.target, 1));
  EXPECT_EQ(a.IsRecording(), 1);
  EXPECT_EQ(b.IsRecording(), 1);
  ASSERT_TRUE(WaitFor([&] { return first.RecordsSent() > 150 && second.RecordsSent() > 150; }));
  a.OnStop();
  b.OnStop();
  EXPECT_EQ(host.Closed(), 2u);
  const auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  for (uint16_t port : {first.Port(), second.Port()}) {
    const std::string folder = dir.path() + "/127.0.0.1_" + std::to_string(port) + "/";
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const std::string& f) { return f.rfind(folder, 0) == 0; }), 1)
        << folder;
  }
  for (const auto& f : files) ExpectServersRecords(f, dir.path(), cfg.streams[0]);
}

// A recording whose folder cannot be made at OnPlay is not running: the host
// sees IsRecording 0 and no folder, the debug sink hears why once, and a
// key frame one second after the folder can be made starts the file.
TEST_F(IntegrationDvrRecord, RecordingThatCannotStartIsRetriedAndShown) {
  rectest::DebugLines debug;
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  {
    // The first three attempts find the save folder read-only (one folder
    // creation each); the table is set before the client's threads start and
    // restored after they end.
    core::testing::FailNth readOnly(core::testing::Call::Mkdirat, 1, EACCES, 3);
    CMp4StreamClient c;
    ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 1));
    for (int attempt = 2; attempt <= 3; ++attempt) {
      EXPECT_EQ(c.IsRecording(), 0);
      time.clock.AdvanceMs(1000);
      ASSERT_TRUE(WaitFor([&] { return readOnly.Calls() >= attempt; }, 10000)) << "retried at a key frame";
    }
    EXPECT_EQ(c.IsRecording(), 0);
    unsigned short folder[260] = {'x'};
    c.GetRecordSavePath(folder);
    EXPECT_EQ(folder[0], 0);
    EXPECT_TRUE(rectest::DvfFiles(dir.path()).empty());
    EXPECT_EQ(debug.With("Permission denied").size(), 1u);
    // Writable now: the next attempt, a second later, succeeds.
    time.clock.AdvanceMs(1000);
    ASSERT_TRUE(WaitFor([&] { return c.IsRecording() == 1; }, 10000));
    c.GetRecordSavePath(folder);
    EXPECT_NE(folder[0], 0);
    const int sent = server.RecordsSent();
    ASSERT_TRUE(WaitFor([&] { return server.RecordsSent() > sent + 100; }));
    c.OnStop();
  }
  EXPECT_EQ(host.Closed(), 1u);
  const auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("20260302-135953-07.dvf"), std::string::npos) << files[0];
  ExpectServersRecords(files[0], dir.path(), cfg.streams[0]);
}

// A switch from the main to the sub stream while recording: the sub
// stream's first key frame starts a new file, each file holds the records
// of one stream only, and each head has its stream's size.
TEST_F(IntegrationDvrRecord, StreamSwitchGivesEachStreamItsOwnFile) {
  dvrsim::ServerConfig cfg = Server(true);
  cfg.reply.width[0] = 704;  // the pictures are CIF; only the heads tell the streams apart
  cfg.reply.height[0] = 576;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(Start(c, server.Port(), dir.path(), &host.target, 1));
  ASSERT_TRUE(WaitFor([&] {
    auto files = rectest::DvfFiles(dir.path());
    return files.size() == 1 && std::filesystem::file_size(files[0]) > FILE_HEAD_SIZE + 100000;
  }));
  time.clock.AdvanceMs(1000);  // the next file has a name of its own
  c.SetStreamId(SUB_STREAM);
  ASSERT_TRUE(WaitFor([&] {
    auto files = rectest::DvfFiles(dir.path());
    return files.size() == 2 && std::filesystem::file_size(files[1]) > FILE_HEAD_SIZE + 100000;
  }, 20000));
  c.OnStop();
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(host.Closed(), 2u);
  const struct {
    int bits;
    WORD width, height;
  } want[] = {{MAIN_STREAM, 704, 576}, {SUB_STREAM, 352, 288}};
  for (size_t i = 0; i < files.size(); ++i) {
    dvfcheck::Options o;
    o.firstRecordKey = true;
    const dvfcheck::Report r = dvfcheck::CheckFile(files[i], o);
    for (const auto& p : r.problems) ADD_FAILURE() << files[i] << ": " << p;
    EXPECT_EQ(r.width, want[i].width) << files[i];
    EXPECT_EQ(r.height, want[i].height) << files[i];
    EXPECT_GT(r.videoRecords, 0u);
    size_t other = 0;
    for (const auto& rec : r.records) other += rec.kind == 0 && (rec.head[16] & 3) != want[i].bits;
    EXPECT_EQ(other, 0u) << files[i] << ": pictures of the other stream";
  }
}

// The remote-file client records the same way into "Remote file".
// A recording begun between OnRun and OnPlay keeps its file over a second
// OnRun (which makes the record events anew) and records once the client
// plays.
TEST_F(IntegrationDvrRecord, RecordingBegunBeforeASecondOnRunRecords) {
  dvrsim::ServerConfig cfg = Server(true);
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  ASSERT_TRUE(StartWithoutPlay(c, server.Port(), dir.path(), &host.target, 0));
  c.BeginRecord();
  EXPECT_EQ(c.IsRecording(), 1);
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  dvfcheck::Options open;
  open.closed = false;
  EXPECT_TRUE(WaitFor([&] {
    auto files = rectest::DvfFiles(dir.path());
    return files.size() == 1 && dvfcheck::CheckFile(files[0], open).videoRecords >= 10;
  }));
  c.OnStop();
  EXPECT_EQ(host.Closed(), 1u);
  ASSERT_EQ(rectest::DvfFiles(dir.path()).size(), 1u);
  ExpectServersRecords(rectest::DvfFiles(dir.path())[0], dir.path(), cfg.streams[0]);
}

// A remote-file client that has not run makes no file for BeginRecord; it
// records into "Remote file" once it plays (as the remote-file tests show).
TEST_F(IntegrationDvrRecord, RemoteFileClientNotStartedMakesNoFile) {
  CMp4FileStreamClient c;
  ASSERT_EQ(c.InitClient(Render(), "dvr.example", 9000, 2, 7, 0), 1);
  c.SetMsgWndHandel(&host.target);
  c.SetRecordSaveDir(dir.path().c_str());
  c.BeginRecord();
  EXPECT_EQ(c.IsRecording(), 0);
  unsigned short folder[260] = {1};
  c.GetRecordSavePath(folder);
  EXPECT_EQ(folder[0], 0);
  c.OnStop();
  EXPECT_EQ(host.Closed(), 0u);
  EXPECT_TRUE(rectest::DvfFiles(dir.path()).empty());
}

// A DVR that goes away while its channel records, and stays away (the
// reconnect pause shortened): the one try after the pause is refused; the
// recording is closed whole and announced before the host hears
// MSG_SERVER_LOST, once; IsRecording says 0 from then on, and nothing more
// is tried when the DVR comes back. For the live and the remote-file client.
// A host window made in the memory of one destroyed beforehand, as the
// allocator hands an address straight back.
struct WindowInPlace {
  alignas(msg::RecordingTarget) unsigned char memory[sizeof(msg::RecordingTarget)];
  msg::RecordingTarget* target = nullptr;
  msg::RecordingTarget* Make() {
    Destroy();
    return target = new (memory) msg::RecordingTarget();
  }
  void Destroy() {
    if (target != nullptr) target->~RecordingTarget();
    target = nullptr;
  }
  ~WindowInPlace() { Destroy(); }
};

// Channel 1's window is destroyed while the client still holds it, and
// channel 2's window is made at its address: channel 1's handle names no
// window, so the end of its recording is told to none.
TEST_F(IntegrationDvrRecord, WindowMadeWhereADestroyedOneWasHearsNothingOfIt) {
  dvrsim::StreamServer server(Server(true));
  ASSERT_TRUE(server.Start());
  WindowInPlace window;
  CMp4StreamClient first;
  ASSERT_TRUE(Start(first, server.Port(), dir.path(), window.Make(), 1));
  ASSERT_EQ(first.IsRecording(), 1);
  const void* firstAddress = window.target;
  msg::RecordingTarget* second = window.Make();
  ASSERT_EQ(static_cast<const void*>(second), firstAddress);
  CMp4StreamClient other;
  other.SetMsgWndHandel(second);
  first.StopRecord();
  EXPECT_EQ(first.IsRecording(), 0);
  first.OnStop();
  EXPECT_TRUE(second->Flush());
  EXPECT_EQ(second->Count(), 0u);
}

TEST(IntegrationDvrLossThreads, LostDvrClosesTheRecordingAndIsToldOnce) {
  livetest::Timings timings(50, STREAM_IO_TIMEOUT_MS);
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote file" : "live");
    rectest::TempDir served, local;
    dvrsim::ServerConfig cfg = Server(false);
    if (remote) {
      rectest::ClockScope time;
      const std::string made = rectest::MakeDvfFile(served.path(), rectest::Cif(), livetest::FixtureRecords(0),
                                                    &time.clock);
      ASSERT_EQ(::rename(made.c_str(), (served.path() + "/file.dvf").c_str()), 0);
      cfg.fileFolder = served.path();
    }
    auto server = std::make_unique<dvrsim::StreamServer>(cfg);
    ASSERT_TRUE(server->Start());
    cfg.port = server->Port();
    std::unique_ptr<CMp4StreamClient> c;
    std::atomic<int> recordingAtLoss{-1};
    msg::RecordingTarget host([&](const msg::RecordingTarget::Message& m) -> LRESULT {
      if (m.message == MSG_SERVER_LOST) recordingAtLoss = c->IsRecording();
      return 0;
    });
    c.reset(remote ? new CMp4FileStreamClient : new CMp4StreamClient);
    auto count = [&](UINT message) {
      host.Flush();
      size_t n = 0;
      for (const auto& m : host.Messages()) n += m.message == message;
      return n;
    };
    ASSERT_TRUE(Start(*c, server->Port(), local.path(), &host, 1, remote ? "file.dvf" : nullptr));
    ASSERT_TRUE(WaitFor([&] { return server->RecordsSent() >= (remote ? 3 : 10) && c->IsRecording() == 1; }));
    server->Stop();
    ASSERT_TRUE(WaitFor([&] { return count(MSG_SERVER_LOST) == 1; }, 20000));
    EXPECT_EQ(recordingAtLoss.load(), 0);
    EXPECT_EQ(c->IsRecording(), 0);
    EXPECT_EQ(c->GetClientState(), 1);
    const auto messages = host.Messages();
    ASSERT_EQ(count(MSG_RECORD_FILE_CLOSED), 1u);
    EXPECT_EQ(messages.front().message, static_cast<UINT>(MSG_RECORD_FILE_CLOSED)) << "announced before the loss";

    // Back again: no connection is made.
    server = std::make_unique<dvrsim::StreamServer>(cfg);
    ASSERT_TRUE(server->Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // six reconnect pauses
    EXPECT_EQ(server->Connections(), 0);
    EXPECT_EQ(count(MSG_SERVER_LOST), 1u);
    c->OnStop();
    EXPECT_EQ(count(MSG_RECORD_FILE_CLOSED), 1u);
    c.reset();
    const auto files = rectest::DvfFiles(local.path());
    ASSERT_EQ(files.size(), 1u);
    dvfcheck::Options o;
    o.firstRecordKey = true;
    const dvfcheck::Report r = dvfcheck::CheckFile(files[0], o);
    for (const auto& p : r.problems) ADD_FAILURE() << files[0] << ": " << p;
    EXPECT_GE(r.videoRecords, remote ? 3u : 10u);
  }
}

}  // namespace
