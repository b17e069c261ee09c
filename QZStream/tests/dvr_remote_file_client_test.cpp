// The remote-file client against simulated DVRs: the file request's bytes,
// the head it takes from the reply, the name helper, and a recording file
// served by path that is shown, recorded locally and ended in order; a file
// the DVR holds only in part; a reset mid-file, a DVR that never answers, one
// that goes silent and one that pauses.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostMessages.h"
#include "Mp4FileStreamClient.h"
#include "dvrsim/server.h"
#include "live/LiveClientTimings.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"
#include "record_fixture.h"
#include "watched_client.h"
#include "wire/FileHead.h"
#include "wire/WireRecords.h"

namespace {

using livetest::Render;
using livetest::Timings;
using livetest::WaitFor;

// A remote-file client that keeps the MD5 of every picture it decodes.
class WatchedFileClient : public livetest::Watched<CMp4FileStreamClient> {
 public:
  BYTE Version() { return m_byFileVersion; }
  int CodecType() { return m_nCodecType; }
};

std::vector<std::vector<BYTE>> VideoPayloads(const dvrsim::Records& records) {
  std::vector<std::vector<BYTE>> out;
  for (const auto& r : records) {
    if (r.head.byKind == FRAME_KIND_VIDEO) out.push_back(r.payload);
  }
  return out;
}

}  // namespace

TEST(RemoteFileClient, PathsAndType) {
  CMp4FileStreamClient c;
  EXPECT_EQ(c.GetClientType(), 1);
  EXPECT_EQ(c.IsPlayOver(), 0);
  c.SetMp4FilePath(std::string(300, 'p').c_str());
  EXPECT_EQ(std::strlen(c.GetFilePath()), 259u);

  struct Case {
    const char* path;
    std::u16string want;  // u"-" : untouched
  } cases[] = {
      {"D:\\rec\\20260302\\0302-1359.dvf", u"0302-1359.dvf"},
      {"0302-1359.dvf", u"-"},
      {"D:\\", u""},
      {"D:\\rec\\caf\xC3\xA9.dvf", u"caf\u00e9.dvf"},
  };
  for (const Case& k : cases) {
    unsigned short name[260] = {'-', 0};
    c.GetFileName(k.path, name);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), k.want) << k.path;
  }
  // A name past 259 units is cut to fit with its terminator.
  unsigned short name[261];
  std::fill(std::begin(name), std::end(name), 0xAAAA);
  c.GetFileName(("D:\\" + std::string(400, 'n')).c_str(), name);
  EXPECT_EQ(name[258], 'n');
  EXPECT_EQ(name[259], 0);
  EXPECT_EQ(name[260], 0xAAAA);
  c.GetFileName(nullptr, name);
  c.GetFileName("a\\b", nullptr);
}

// The request's bytes, and the head's fields the client takes from a reply
// that comes in pieces. A path over the 64-byte field is never sent.
TEST(IntegrationRemoteFileClient, RequestBytesAndTheHeadTaken) {
  struct Case {
    int camera;
    std::string path;
    bool sent;
  } cases[] = {
      {2, "ab\\cd\\ef.dvf", true},
      {0x10005, std::string(64, 'x'), true},
      {7, std::string(65, 'x'), false},
      {7, "", true},
  };
  for (const Case& k : cases) {
    dvrsim::ServerConfig cfg;
    cfg.reply.version = 103;
    cfg.reply.codecType = 0;
    cfg.reply.width[0] = 704;
    cfg.reply.width[1] = 352;
    cfg.reply.height[0] = 576;
    cfg.reply.height[1] = 288;
    cfg.delivery.replyPiece = 1000;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    WatchedFileClient c;
    ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 1, k.camera, 0), 1);
    c.SetMp4FilePath(k.path.c_str());
    ASSERT_EQ(c.OnConnect(), k.sent ? 1 : 0) << k.path.size();
    if (!k.sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(server.Connections(), 0);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    std::vector<BYTE> want(FILE_REQUEST_SIZE, 0);
    want[0] = 3;
    want[2] = static_cast<BYTE>(k.camera);
    want[3] = static_cast<BYTE>(k.camera >> 8);
    const DWORD plus3 = static_cast<DWORD>(k.camera) + 3;
    for (int i = 0; i < 4; ++i) want[4 + i] = static_cast<BYTE>(plus3 >> (8 * i));
    std::memcpy(&want[12], k.path.data(), k.path.size());
    EXPECT_EQ(server.Requests()[0], want) << k.path;
    EXPECT_EQ(c.GetVideoWidth(), 704u);
    EXPECT_EQ(c.GetVideoHeigth(), 576u);
    EXPECT_EQ(c.Version(), 103);
    EXPECT_EQ(c.CodecType(), 0);
  }
  // The request's first 12 bytes for camera 2: kind 3, camera 2, camera + 3
  // as a 32-bit word, then 4 zero bytes.
  BYTE head[FILE_REQUEST_SIZE];
  EncodeFileRequest(MakeFileRequest(2, "ab\\cd\\ef.dvf"), head);
  const BYTE example[12] = {3, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(head, example, 12), 0);
}

namespace {

// A served folder holding one recording of the CIF fixture, by its DVR path.
struct ServedFile {
  rectest::TempDir served;
  dvrsim::Records records = livetest::FixtureRecords(0);
  std::string dvrPath = "rec\\ch07\\0302-1359.dvf";
  ServedFile() {
    rectest::ClockScope time;
    const std::string made = rectest::MakeDvfFile(served.path(), rectest::Cif(), records, &time.clock);
    std::filesystem::create_directories(served.path() + "/rec/ch07");
    std::filesystem::rename(made, served.path() + "/rec/ch07/0302-1359.dvf");
  }
  dvrsim::ServerConfig Config() const {
    dvrsim::ServerConfig cfg;
    cfg.fileFolder = served.path();
    return cfg;
  }
};

bool Start(CMp4FileStreamClient& c, uint16_t port, const std::string& path, HWND wnd, int record,
           const std::string& saveDir = std::string(), const char* dvr = "127.0.0.1") {
  if (!c.InitClient(Render(), dvr, port, 3, 7, record)) return false;
  c.SetPreviewVideoFlag(0);
  c.SetMsgWndHandel(wnd);
  if (!saveDir.empty()) c.SetRecordSaveDir(saveDir.c_str());
  c.SetMp4FilePath(path.c_str());
  return c.OnConnect() && c.OnRun() && c.OnPlay();
}

// The served file played by a client that records it into `local` and tells
// `host`.
struct PlayedFile {
  ServedFile file;
  dvrsim::StreamServer server{file.Config()};
  rectest::TempDir local;
  msg::RecordingTarget host;
  WatchedFileClient c;
  bool Play() { return server.Start() && Start(c, server.Port(), file.dvrPath, &host, 1, local.path()); }
};

}  // namespace

// The served file is shown picture for picture, recorded into "Remote file"
// with the same video records, and its end stops play without a second
// request.
TEST(IntegrationRemoteFileClientThreads, ServedFileIsShownRecordedAndEnds) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  PlayedFile played;
  ASSERT_TRUE(played.Play());
  ServedFile& file = played.file;
  dvrsim::StreamServer& server = played.server;
  rectest::TempDir& local = played.local;
  msg::RecordingTarget& host = played.host;
  WatchedFileClient& c = played.c;
  ASSERT_TRUE(WaitFor([&] { return host.CountOf(MSG_REMOTE_FILE_END) == 1; }, 20000));
  EXPECT_EQ(c.IsPlayOver(), 1);
  EXPECT_EQ(c.GetPlayState(), 0);
  EXPECT_EQ(c.GetClientState(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // six reconnect pauses
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(host.CountOf(MSG_SERVER_LOST), 0u);
  // The last picture may stay inside the decoder: nothing follows it.
  const auto& want = livetest::Fixture().md5s;
  const std::vector<std::string> seen = c.Md5s();
  ASSERT_GE(seen.size(), want.size() - 1);
  EXPECT_EQ(seen, std::vector<std::string>(want.begin(), want.begin() + static_cast<long>(seen.size())));
  c.OnStop();

  const auto files = rectest::DvfFiles(local.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("/camera 07/Remote file/"), std::string::npos) << files[0];
  for (const auto& p : dvfcheck::CheckPath(files[0], local.path(), dvfcheck::Layout::kDvr)) ADD_FAILURE() << p;
  const std::vector<uint8_t> bytes = rectest::ReadBytes(files[0]);
  dvfcheck::Options o;
  o.firstRecordKey = true;
  const dvfcheck::Report r = dvfcheck::CheckBytes(bytes, o);
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  std::vector<std::vector<BYTE>> recorded;
  for (const auto& rec : r.records) {
    if (rec.kind == 0) recorded.push_back(dvfcheck::PayloadOf(bytes, rec));
  }
  EXPECT_EQ(recorded, VideoPayloads(file.records));
}

// The recording's video records: payloads, stored time stamps and the
// date and time of their heads.
struct VideoTrack {
  std::vector<std::vector<BYTE>> payloads;
  std::vector<uint32_t> stamps;
  std::vector<uint32_t> dateTimes;
};

VideoTrack VideoTrackOf(const std::string& path, bool closed) {
  const std::vector<uint8_t> bytes = rectest::ReadBytes(path);
  dvfcheck::Options o;
  o.closed = closed;
  const dvfcheck::Report r = dvfcheck::CheckBytes(bytes, o);
  for (const auto& p : r.problems) ADD_FAILURE() << path << ": " << p;
  VideoTrack t;
  for (const auto& rec : r.records) {
    if (rec.kind != 0) continue;
    t.payloads.push_back(dvfcheck::PayloadOf(bytes, rec));
    t.stamps.push_back(rec.timeStamp);
    t.dateTimes.push_back(wire::GetU32(rec.head.data() + 10));
  }
  return t;
}

// How the served file differs from the fixture's recording.
enum class Served {
  kWhole,
  kDeadWriter,  // the head as the writer made it at creation: duration 0, no index
  kCutInHalf,   // the records stop at half; the head gives the whole duration
  kHeadOnly,    // the head and no record
};

// A faulty connection ends after the last record the DVR holds.
constexpr int kAfterTheLast = -2;

struct EndCase {
  const char* name;
  Served served;
  int closeAfter;         // records before a faulty connection ends; -1: none
  bool reset;             // it ends with a reset, not in order
  int faultyConnections;  // the first N connections end so
  size_t requests;
};

// Waits for the end of the file and six reconnect pauses more: the DVR saw
// `requests` requests, the host one end and no loss, and the client no
// longer records.
void ExpectTheEnd(msg::RecordingTarget& host, const dvrsim::StreamServer& server, CMp4FileStreamClient& c,
                  size_t requests) {
  ASSERT_TRUE(WaitFor([&] { return host.CountOf(MSG_REMOTE_FILE_END) == 1; }, 40000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(host.CountOf(MSG_REMOTE_FILE_END), 1u);
  EXPECT_EQ(host.CountOf(MSG_SERVER_LOST), 0u);
  EXPECT_EQ(c.IsPlayOver(), 1);
  EXPECT_EQ(c.IsRecording(), 0);
}

// Plays the served file, recorded into "Remote file", until its end: one
// end message, no loss reported, the requests the DVR saw, and a recording
// closed at the end (before the host stops the client) that holds each video
// record the DVR holds once, with its time stamp.
void PlayToTheEnd(const EndCase& k) {
  SCOPED_TRACE(k.name);
  ServedFile file;
  const std::string served = file.served.path() + "/rec/ch07/0302-1359.dvf";
  std::vector<uint8_t> bytes = rectest::ReadBytes(served);
  const dvfcheck::Report whole = dvfcheck::CheckBytes(bytes, dvfcheck::Options());
  ASSERT_TRUE(whole.ok());
  size_t kept = whole.records.size();
  if (k.served == Served::kDeadWriter) {
    std::fill(bytes.begin() + 20, bytes.begin() + 24, 0);
    std::fill(bytes.begin() + 32, bytes.begin() + FILE_HEAD_SIZE, 0);
  } else if (k.served != Served::kWhole) {
    kept = k.served == Served::kHeadOnly ? 0 : whole.records.size() / 2;
    bytes.resize(kept < whole.records.size() ? whole.records[kept].offset : bytes.size());
  }
  ASSERT_TRUE(core::WriteWholeFile(served, std::string(bytes.begin(), bytes.end())));
  VideoTrack want;
  for (size_t i = 0; i < kept; ++i) {
    const dvfcheck::RecordInfo& rec = whole.records[i];
    if (rec.kind != 0) continue;
    want.payloads.push_back(dvfcheck::PayloadOf(bytes, rec));
    want.stamps.push_back(rec.timeStamp);
  }

  dvrsim::ServerConfig cfg = file.Config();
  (k.reset ? cfg.faults.resetAfter : cfg.faults.closeAfter) =
      k.closeAfter == kAfterTheLast ? static_cast<int>(kept) : k.closeAfter;
  cfg.faults.faultyConnections = k.faultyConnections;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  rectest::TempDir local;
  msg::RecordingTarget host;
  WatchedFileClient c;
  ASSERT_TRUE(Start(c, server.Port(), file.dvrPath, &host, 1, local.path()));
  ExpectTheEnd(host, server, c, k.requests);
  EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), 1u);

  const auto files = rectest::DvfFiles(local.path());
  ASSERT_EQ(files.size(), 1u);
  const VideoTrack got = VideoTrackOf(files[0], true);
  const std::vector<uint8_t> atTheEnd = rectest::ReadBytes(files[0]);
  c.OnStop();
  EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), 1u);
  EXPECT_TRUE(rectest::ReadBytes(files[0]) == atTheEnd) << "Stop changed the recording";
  EXPECT_TRUE(got.payloads == want.payloads)
      << got.payloads.size() << " video records for " << want.payloads.size();
  EXPECT_EQ(got.stamps, want.stamps);
}

// An orderly close ends a whole file only after its last record and at the
// head's duration, and so does a reset there; the DVR dying in mid-file is
// a lost connection: the client asks again, and the recording goes on after
// the last record it holds, with nothing twice and no time stamp going back
// (as after a reset). A file whose head says duration 0 (its writer died, or
// is still writing) ends only at a reconnection that brings nothing new.
TEST(IntegrationRemoteFileClientThreads, OrderlyCloseEndsTheFileOnlyAtItsEnd) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  const EndCase cases[] = {
      {"FIN in mid-file", Served::kWhole, 4, false, 1, 2},
      {"FIN after the first record", Served::kWhole, 1, false, 1, 2},
      {"FIN after the head", Served::kWhole, 0, false, 1, 2},
      {"reset in mid-file", Served::kWhole, 4, true, 1, 2},
      {"reset after the last record", Served::kWhole, kAfterTheLast, true, -1, 1},
      {"FIN after the last record of a file without duration", Served::kDeadWriter, -1, false, 1, 2},
  };
  for (const EndCase& k : cases) PlayToTheEnd(k);
}

// A DVR that cannot send a file whole closes in order where its records
// stop, on every connection: the file ends at the first orderly close of a
// reconnection that brought no record past those already brought. An orderly
// close after new records, and a reset even without them, are losses; so is
// a first connection that brought nothing (a head-only file is asked for
// twice).
TEST(IntegrationRemoteFileClientThreads, OrderlyCloseWithNothingNewEndsAFileCutShort) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  const EndCase cases[] = {
      {"cut in mid-file", Served::kCutInHalf, -1, false, -1, 2},
      {"head only", Served::kHeadOnly, -1, false, -1, 2},
      {"cut in mid-file, FIN after two records first", Served::kCutInHalf, 2, false, 1, 3},
      {"cut in mid-file, reset after two records twice", Served::kCutInHalf, 2, true, 2, 4},
  };
  for (const EndCase& k : cases) PlayToTheEnd(k);
}

// Faults: a reset mid-file reconnects once with the identical request (and
// the file starts again); a path that names no file and a DVR that never
// answers make OnConnect fail, the latter within the time-out.
TEST(IntegrationRemoteFileClientThreads, ResetMissingFileAndSilentDvr) {
  Timings timings(50, 300);
  ServedFile file;
  {
    dvrsim::ServerConfig cfg = file.Config();
    cfg.faults.resetAfter = 4;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    msg::RecordingTarget host;
    WatchedFileClient c;
    ASSERT_TRUE(Start(c, server.Port(), file.dvrPath, &host, 0));
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 2; }, 10000));
    EXPECT_EQ(server.Requests()[0], server.Requests()[1]);
    EXPECT_EQ(c.IsPlayOver(), 0);
    c.OnStop();
    EXPECT_EQ(host.CountOf(MSG_REMOTE_FILE_END), 0u);
  }
  for (const char* path : {"rec\\ch07\\none.dvf", "..\\outside.dvf"}) {
    dvrsim::StreamServer server(file.Config());
    ASSERT_TRUE(server.Start());
    WatchedFileClient c;
    ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 3, 7, 0), 1);
    c.SetMp4FilePath(path);
    EXPECT_EQ(c.OnConnect(), 0) << path;
  }
  dvrsim::ServerConfig cfg = file.Config();
  cfg.faults.neverAnswer = true;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  WatchedFileClient c;
  ASSERT_EQ(c.InitClient(Render(), "127.0.0.1", server.Port(), 3, 7, 0), 1);
  c.SetMp4FilePath(file.dvrPath.c_str());
  const auto t = livetest::Clock::now();
  EXPECT_EQ(c.OnConnect(), 0);
  EXPECT_LT(livetest::MsSince(t), 5000);  // the 300 ms time-out, not a hang
}

namespace {

// A recording of `records` as the library's writer makes it; `open`: with
// the head it has until its writer closes it (duration 0, no index).
std::string DvfBytes(const dvrsim::Records& records, bool open, const RecordStream& stream = rectest::Cif()) {
  rectest::TempDir made;
  rectest::ClockScope time;
  std::string bytes;
  core::ReadWholeFile(rectest::MakeDvfFile(made.path(), stream, records, &time.clock), &bytes);
  if (open && bytes.size() >= FILE_HEAD_SIZE) {
    std::fill(bytes.begin() + 20, bytes.begin() + 24, 0);
    std::fill(bytes.begin() + 32, bytes.begin() + FILE_HEAD_SIZE, 0);
  }
  return bytes;
}

// Puts `bytes` where the DVR serves the file from (beside it, then renamed
// over it); the DVR reads it at each connection.
void ServeBytes(const ServedFile& file, const std::string& bytes) {
  const std::string path = file.served.path() + "/rec/ch07/0302-1359.dvf";
  ASSERT_TRUE(core::WriteWholeFile(path + ".new", bytes));
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The pictures of an H.264 clip as DVR records whose heads carry dates from
// `start`.
dvrsim::Records Clip(const H264Stream& clip, _PACKED_DATE_TIME start, size_t pictures = SIZE_MAX) {
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  o.start = start;
  std::vector<BYTE> bytes;
  for (size_t i = 0; i < clip.units.size() && i < pictures; ++i) {
    bytes.insert(bytes.end(), clip.units[i].begin(), clip.units[i].end());
  }
  return dvrsim::SplitH264(bytes, o);
}

VideoTrack TrackOf(const dvrsim::Records& records, size_t count = SIZE_MAX) {
  VideoTrack t;
  uint32_t first = 0;
  for (const auto& r : records) {
    if (r.head.byKind != FRAME_KIND_VIDEO || t.payloads.size() >= count) continue;
    if (t.payloads.empty()) first = r.head.dwTimeStamp;
    t.payloads.push_back(r.payload);
    t.stamps.push_back(r.head.dwTimeStamp - first);
    t.dateTimes.push_back(r.head.dwDateTime);
  }
  return t;
}

void ExpectTrack(const VideoTrack& got, const VideoTrack& want, const std::string& what) {
  EXPECT_TRUE(got.payloads == want.payloads) << what << ": " << got.payloads.size() << " video records for "
                                             << want.payloads.size();
  EXPECT_EQ(got.stamps, want.stamps) << what;
  EXPECT_EQ(got.dateTimes, want.dateTimes) << what;
}

// Connects the client to the served file, then lets `between` change what
// the DVR serves to later connections, then plays it, recorded.
bool StartWith(CMp4FileStreamClient& c, uint16_t port, HWND wnd, const std::string& saveDir,
               const std::function<void()>& between) {
  if (!c.InitClient(Render(), "127.0.0.1", port, 3, 7, 1)) return false;
  c.SetPreviewVideoFlag(0);
  c.SetMsgWndHandel(wnd);
  c.SetRecordSaveDir(saveDir.c_str());
  c.SetMp4FilePath("rec\\ch07\\0302-1359.dvf");
  if (!c.OnConnect()) return false;
  between();
  return c.OnRun() && c.OnPlay();
}

}  // namespace

// The DVR answers the reconnection with another file under the path: the
// recording of the first file is closed with the records of it that it
// holds, and the other file is recorded whole, from its start, in a
// recording of its own, told by its head (another size, a shorter file) or,
// where the heads agree (both still being written), by its first record.
// A host that answers the first recording's close with StopRecord stops
// there: the other file is not recorded.
TEST(IntegrationRemoteFileClientThreads, ReconnectionToAnotherFileRecordsItApart) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  const H264Stream d1 = LoadH264Stream("d1_main_bframes", 704, 576);
  RecordStream d1Stream = rectest::Cif();
  d1Stream.width = 704;
  d1Stream.height = 576;
  const dvrsim::Records first = Clip(livetest::Fixture(), {2026, 1, 1, 0, 0, 0});
  struct Case {
    const char* name;
    bool firstOpen;
    dvrsim::Records second;
    RecordStream secondStream;
    bool secondOpen;
    size_t requests;
    bool hostStops = false;  // at the first MSG_RECORD_FILE_CLOSED
  };
  const Case cases[] = {
      {"another size", false, Clip(d1, {2026, 6, 1, 0, 0, 0}), d1Stream, false, 2},
      {"a shorter file", false, Clip(livetest::Fixture(), {2026, 6, 1, 0, 0, 0}, 5), rectest::Cif(), false, 2},
      {"the same heads, being written", true, Clip(livetest::Fixture(), {2026, 6, 1, 0, 0, 0}), rectest::Cif(),
       true, 3},
      {"another size, the host stopping", false, Clip(d1, {2026, 6, 1, 0, 0, 0}), d1Stream, false, 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rectest::DebugLines debug;
    ServedFile file;
    ServeBytes(file, DvfBytes(first, k.firstOpen));
    dvrsim::ServerConfig cfg = file.Config();
    cfg.faults.closeAfter = 4;
    cfg.faults.faultyConnections = 1;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    rectest::TempDir local;
    CMp4FileStreamClient* client = nullptr;
    std::atomic<int> closes{0};
    msg::RecordingTarget host([&](const msg::RecordingTarget::Message& m) -> LRESULT {
      if (k.hostStops && m.message == MSG_RECORD_FILE_CLOSED && closes++ == 0) client->StopRecord();
      return 0;
    });
    WatchedFileClient c;
    client = &c;
    ASSERT_TRUE(StartWith(c, server.Port(), &host, local.path(),
                          [&] { ServeBytes(file, DvfBytes(k.second, k.secondOpen, k.secondStream)); }));
    ExpectTheEnd(host, server, c, k.requests);
    const size_t recordings = k.hostStops ? 1 : 2;
    EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), recordings);
    c.OnStop();
    EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), recordings);
    EXPECT_EQ(debug.With("remote file: the DVR sends another file").size(), 1u);
    const auto files = rectest::DvfFiles(local.path());
    ASSERT_EQ(files.size(), recordings);
    ExpectTrack(VideoTrackOf(files[0], true), TrackOf(first, 4), "the first file's recording");
    if (k.hostStops) continue;
    ExpectTrack(VideoTrackOf(files[1], true), TrackOf(k.second), "the other file's recording");
    EXPECT_EQ(dvfcheck::CheckFile(files[1], dvfcheck::Options()).width, k.secondStream.width);
  }
}

// A file that its DVR is still writing (duration 0 in its head) grows
// between connections: it ends only at a reconnection that brings nothing
// new, or once its head gives the duration that was reached; the recording
// holds it whole, record for record as the DVR holds it.
TEST(IntegrationRemoteFileClientThreads, FileThatGrowsBetweenConnectionsIsRecordedWhole) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  const dvrsim::Records whole = Clip(livetest::Fixture(), {2026, 1, 1, 0, 0, 0});
  const dvrsim::Records start(whole.begin(), whole.begin() + 4);
  struct Case {
    const char* name;
    bool grownOpen;
    size_t requests;
  } cases[] = {
      {"still being written", true, 3},
      {"closed since", false, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ServedFile file;
    ServeBytes(file, DvfBytes(start, true));
    const std::string grown = DvfBytes(whole, k.grownOpen);
    dvrsim::StreamServer server(file.Config());
    ASSERT_TRUE(server.Start());
    rectest::TempDir local;
    msg::RecordingTarget host;
    WatchedFileClient c;
    ASSERT_TRUE(StartWith(c, server.Port(), &host, local.path(), [&] { ServeBytes(file, grown); }));
    ExpectTheEnd(host, server, c, k.requests);
    EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), 1u);
    c.OnStop();
    const auto files = rectest::DvfFiles(local.path());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> recorded = rectest::ReadBytes(files[0]);
    ASSERT_GE(recorded.size(), FILE_HEAD_SIZE);
    const std::vector<uint8_t> served(grown.begin(), grown.end());
    EXPECT_TRUE(std::equal(recorded.begin() + FILE_HEAD_SIZE, recorded.end(), served.begin() + FILE_HEAD_SIZE,
                           served.end()))
        << recorded.size() << " bytes recorded for " << served.size();
    for (const auto& p : dvfcheck::CheckBytes(recorded, dvfcheck::Options()).problems) ADD_FAILURE() << p;
  }
}

// The host sets the record type while the receive thread ends the
// recording at the file's end, which clears the type: both write the field.
TEST(IntegrationRemoteFileClientThreads, RecordTypeSetWhileTheFileEnds) {
  Timings timings(50, STREAM_IO_TIMEOUT_MS);
  PlayedFile played;
  ASSERT_TRUE(played.Play());
  WatchedFileClient& c = played.c;
  c.BeginRecord(2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  int type = 3;
  while (c.IsPlayOver() == 0 || c.IsRecording() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    c.SetRecordType(type);
    type = c.GetRecordType() == 0 ? 3 : 4;
  }
  EXPECT_TRUE(WaitFor([&] { return played.host.CountOf(MSG_REMOTE_FILE_END) == 1; }, 40000));
  c.OnStop();
}

namespace {

// Two network namespaces joined by a link, for as long as the scope lasts:
// the constructing thread (and the threads it starts meanwhile) on the host
// side, 10.51.0.1; what InDvrSide runs (and the threads that starts) on the
// DVR side, 10.51.0.2. DropAll then makes the DVR side drop every packet it
// would send, as a cut link or a DVR that lost power does: the host's kernel
// sends, and hears nothing back. Made only as root with `ip` and `tc`.
class SplitLink {
 public:
  static constexpr const char* kDvrAddress = "10.51.0.2";

  SplitLink() {
    if (geteuid() != 0) return;
    outer_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (outer_ < 0 || unshare(CLONE_NEWNET) != 0) return;
    entered_ = true;
    const std::string host = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/ns/net";
    bool dvrSide = false;
    std::thread([&] {
      if (unshare(CLONE_NEWNET) != 0) return;
      dvr_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      dvrSide = Run("ip link set lo up && ip link add qzd type veth peer name qzh netns " + host +
                    " && ip addr add 10.51.0.2/24 dev qzd && ip link set qzd up");
    }).join();
    made_ = dvrSide && Run("ip addr add 10.51.0.1/24 dev qzh && ip link set qzh up");
  }
  ~SplitLink() {
    if (entered_) setns(outer_, CLONE_NEWNET);
    if (outer_ >= 0) close(outer_);
    if (dvr_ >= 0) close(dvr_);
  }
  SplitLink(const SplitLink&) = delete;
  SplitLink& operator=(const SplitLink&) = delete;
  bool Made() const { return made_; }
  template <class F>
  void InDvrSide(F f) {
    std::thread([&] {
      if (setns(dvr_, CLONE_NEWNET) == 0) f();
    }).join();
  }
  bool DropAll() {
    bool dropped = false;
    InDvrSide([&] { dropped = Run("tc qdisc add dev qzd root pfifo limit 0"); });
    return dropped;
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  int outer_ = -1;
  int dvr_ = -1;
  bool entered_ = false;
  bool made_ = false;
};

// The served file's records sent before the DVR holds: pictures enough for
// the client to have shown some, far from the file's end.
constexpr int kRecordsBeforeTheHold = 6;

// Short keep-alive values for the scope: a peer that is gone is found 3 s
// after its last data.
class QuickDeadPeerCheck {
 public:
  QuickDeadPeerCheck() : previous_(net::SetDeadPeerCheckForTests({1, 1, 2})) {}
  ~QuickDeadPeerCheck() { net::SetDeadPeerCheckForTests(previous_); }

 private:
  net::DeadPeerCheck previous_;
};

}  // namespace

// A DVR that goes silent mid-file without a close (every packet dropped):
// keep-alive finds it, the reconnection fails, the recording is closed and
// the loss is told.
TEST(IntegrationRemoteFileClientThreads, DvrThatGoesSilentIsFoundLostAndItsRecordingClosed) {
  SplitLink link;
  if (!link.Made()) GTEST_SKIP() << "needs root, ip, tc and veth for a link of its own";
  Timings timings(50, 1000);
  QuickDeadPeerCheck check;
  ServedFile file;
  dvrsim::ServerConfig cfg = file.Config();
  cfg.address = SplitLink::kDvrAddress;
  cfg.faults.holdAfter = kRecordsBeforeTheHold;  // the file does not end meanwhile
  dvrsim::StreamServer server(cfg);
  bool started = false;
  link.InDvrSide([&] { started = server.Start(); });
  ASSERT_TRUE(started);
  rectest::TempDir local;
  msg::RecordingTarget host;
  WatchedFileClient c;
  ASSERT_TRUE(Start(c, server.Port(), file.dvrPath, &host, 1, local.path(), SplitLink::kDvrAddress));
  ASSERT_TRUE(WaitFor([&] { return c.Md5s().size() >= 3; }, 20000));
  ASSERT_TRUE(link.DropAll());
  EXPECT_TRUE(WaitFor([&] { return host.CountOf(MSG_SERVER_LOST) >= 1; }, 60000)) << "the loss is never told";
  EXPECT_EQ(c.IsRecording(), 0);
  EXPECT_EQ(host.CountOf(MSG_REMOTE_FILE_END), 0u);
  c.OnStop();
  const auto files = rectest::DvfFiles(local.path());
  ASSERT_EQ(files.size(), 1u);
  for (const auto& p : dvfcheck::CheckBytes(rectest::ReadBytes(files[0]), dvfcheck::Options()).problems) {
    ADD_FAILURE() << p;
  }
}

// A DVR that is alive but sends nothing for several times what keep-alive
// takes to find a peer that is gone is waited for: its kernel answers the
// probes, and the file goes on on the same connection to its end.
TEST(IntegrationRemoteFileClientThreads, DvrThatPausesIsWaitedFor) {
  Timings timings(50, 1000);
  QuickDeadPeerCheck check;
  ServedFile file;
  dvrsim::ServerConfig cfg = file.Config();
  cfg.faults.holdAfter = kRecordsBeforeTheHold;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  rectest::TempDir local;
  msg::RecordingTarget host;
  WatchedFileClient c;
  ASSERT_TRUE(Start(c, server.Port(), file.dvrPath, &host, 1, local.path()));
  ASSERT_TRUE(WaitFor([&] { return c.Md5s().size() >= 3; }, 20000));
  std::this_thread::sleep_for(std::chrono::seconds(10));
  EXPECT_EQ(host.CountOf(MSG_SERVER_LOST), 0u);
  EXPECT_EQ(c.IsRecording(), 1);
  server.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return host.CountOf(MSG_REMOTE_FILE_END) == 1; }, 30000));
  EXPECT_EQ(server.Requests().size(), 1u) << "the same connection throughout";
  EXPECT_EQ(host.CountOf(MSG_SERVER_LOST), 0u);
  c.OnStop();
}
