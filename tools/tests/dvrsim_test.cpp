// dvrsim checks itself: its media loaders against FFmpeg's own view of the
// stream, and a reader of our own against every delivery mode and fault.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_address.h"
#include "dvf_fixture.h"
#include "dvrsim/records.h"
#include "dvrsim/script.h"
#include "dvrsim/server.h"
#include "wire/FrameSplitter.h"

namespace {

using dvrsim::Records;

// Runs `command` through the shell and collects everything it writes to standard output; the exit
// status is dropped, and a failed popen gives an empty string.
std::string RunText(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The process id in the name keeps concurrent runs of this binary from sharing files; /tmp/ is
// used only when gtest reports no temporary folder.
std::string TempPath(const std::string& name) {
  return (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "dvrsim_" +
         std::to_string(getpid()) + "_" + name;
}

// Each case encodes 12 test pictures with ffmpeg, asks ffprobe for every packet's size and key
// flag, and requires the loader to give one video record per packet, each followed by an audio
// record.
TEST(DvrSimMedia, VideoIsCutIntoThePicturesFFmpegSees) {
  struct Case {
    const char* name;
    const char* encode;  // ffmpeg output options
    Records (*load)(const std::string&, const dvrsim::MediaOptions&, std::string*);
  } cases[] = {
      {"clip.h264", "-c:v libx264 -g 5 -keyint_min 5 -sc_threshold 0 -bf 0 -f h264", dvrsim::LoadH264},
      {"clip.m4v", "-c:v mpeg4 -g 5 -bf 0 -f m4v", dvrsim::LoadMpeg4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(c.name);
    // ffmpeg must be on the PATH; any nonzero exit stops the case.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 12 " +
                           std::string(c.encode) + " " + path).c_str()), 0);
    // FFmpeg's parser: one "size,flags" line per picture.
    std::string probe = RunText("ffprobe -v error -show_entries packet=size,flags -of csv=p=0 " + path);
    std::vector<std::pair<size_t, bool>> want;
    // Each line starts with the size, so stoul stops at the comma; ",K" in the flags marks a key
    // picture. When no newline is left, `at` jumps to the end so the last line is still taken and
    // the loop ends.
    for (size_t at = 0; at < probe.size();) {
      size_t end = probe.find('\n', at);
      std::string line = probe.substr(at, end - at);
      want.emplace_back(std::stoul(line), line.find(",K") != std::string::npos);
      at = end == std::string::npos ? probe.size() : end + 1;
    }
    ASSERT_EQ(want.size(), 12u);

    dvrsim::MediaOptions o;
    std::string error;
    Records r = c.load(path, o, &error);
    // 24 = 12 pictures plus one audio record after each, which the loader adds under default
    // MediaOptions; the next test sets audioLength to 0 to get pictures only.
    ASSERT_EQ(r.size(), 24u) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<BYTE> joined;
    // Even positions are pictures and odd positions audio. Picture k sits at position 2k with time
    // stamp 40·k, so position 6 is picture 3 at 120, the step matching rate=25 in the encode
    // command.
    for (size_t i = 0; i < r.size(); ++i) {
      const dvrsim::Record& rec = r[i];
      EXPECT_EQ(rec.head.dwLength, rec.payload.size());
      if (i % 2 == 1) {
        EXPECT_EQ(rec.head.byKind, FRAME_KIND_AUDIO);
        // 6 × 168 = 1008 bytes, the same audio length the scripts below use.
        EXPECT_EQ(rec.payload.size(), 6u * 168);
        continue;
      }
      SCOPED_TRACE("picture " + std::to_string(i / 2));
      EXPECT_EQ(rec.head.byKind, FRAME_KIND_VIDEO);
      EXPECT_EQ(rec.payload.size(), want[i / 2].first);
      EXPECT_EQ(rec.head.byKeyFrame != 0, want[i / 2].second);
      EXPECT_EQ(rec.head.dwTimeStamp, 40u * (i / 2));
      joined.insert(joined.end(), rec.payload.begin(), rec.payload.end());
    }
    // The pictures joined in order must rebuild the file byte for byte, so the loader neither
    // drops nor adds any bytes.
    EXPECT_EQ(joined, file);
    unlink(path.c_str());
    // Once the file is gone, the loader must return no records and fill in the error text.
    EXPECT_TRUE(c.load(path, o, &error).empty());
    EXPECT_FALSE(error.empty());
  }
}

// Each committed .264 fixture has a .sizes file beside it listing its access unit sizes in order;
// with audio switched off, the loader must give exactly those records, starting with a key
// picture.
TEST(DvrSimMedia, CommittedH264FixturesCutIntoTheirListedAccessUnits) {
  int fixtures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QZ_H264_FIXTURES_DIR)) {
    if (entry.path().extension() != ".264") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++fixtures;
    std::ifstream sizesFile(std::filesystem::path(entry.path()).replace_extension(".sizes"));
    std::vector<size_t> sizes;
    // Reads whitespace-separated counts until extraction fails, so trailing blank lines end the
    // list cleanly.
    for (size_t n; sizesFile >> n;) sizes.push_back(n);
    dvrsim::MediaOptions o;
    o.audioLength = 0;
    std::string error;
    Records r = dvrsim::LoadH264(entry.path().string(), o, &error);
    ASSERT_EQ(r.size(), sizes.size()) << error;
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].payload.size(), sizes[i]) << "unit " << i;
    EXPECT_EQ(r[0].head.byKeyFrame, 1);
  }
  // Guards against an empty or misnamed fixture folder, where the loop would pass without checking
  // anything.
  EXPECT_GT(fixtures, 0);
}

TEST(DvrSimMedia, ScriptsAndRecordingFilesGiveTheirRecords) {
  std::string error;
  // The comment line and the blank line yield no records, so five lines give three; "video 0" is a
  // valid empty picture.
  Records r = dvrsim::ParseRecordScript("# a comment\nvideo 100 key\naudio 1008\n\nvideo 0\n", &error);
  ASSERT_EQ(r.size(), 3u) << error;
  EXPECT_EQ(r[0].head.byKeyFrame, 1);
  EXPECT_EQ(r[1].head.byKind, FRAME_KIND_AUDIO);
  EXPECT_TRUE(dvrsim::CheckPatternPayload(1, r[1].payload.data(), 1008));
  EXPECT_EQ(r[2].payload.size(), 0u);
  // A negative length, an unknown kind, or motion on an audio record each make the parse return
  // nothing.
  EXPECT_TRUE(dvrsim::ParseRecordScript("video -1\n", &error).empty());
  EXPECT_TRUE(dvrsim::ParseRecordScript("picture 10\n", &error).empty());
  EXPECT_TRUE(dvrsim::ParseRecordScript("audio 10 motion\n", &error).empty());
  Records marked = dvrsim::ParseRecordScript("video 10 motion key\nvideo 10\n", &error);
  ASSERT_EQ(marked.size(), 2u) << error;
  EXPECT_EQ(marked[0].head.byMotion, 1);
  EXPECT_EQ(marked[0].head.byKeyFrame, 1);
  EXPECT_EQ(marked[1].head.byMotion, 0);
  // Motion periods repeat: 2 records marked 1, 3 marked 0, then again.
  const std::vector<dvrsim::MotionPeriod> periods = {{2, 1}, {3, 0}};
  const BYTE expected[] = {1, 1, 0, 0, 0, 1, 1, 0};
  // The periods cycle with a total length of 5, so index 5 wraps to the first period (mark 1) and
  // index 7 maps to 2, inside the zero period. With no periods every mark is 0.
  for (uint64_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(dvrsim::MotionMarkAt(periods, i), expected[i]) << i;
  EXPECT_EQ(dvrsim::MotionMarkAt({}, 7), 0);
}

// Records with pattern payloads: pictures of many sizes, audio and empty
// records.
Records Script(size_t count, size_t maxLength) {
  Records r;
  for (uint32_t i = 0; i < count; ++i) {
    bool audio = i % 4 == 3;
    // Every fourth record (i % 4 == 3) is audio of 1008 bytes. Otherwise i % 7 == 5 gives an empty
    // picture, and the rest take i·7919 mod maxLength: for i = 1 with maxLength 300, 7919 mod 300
    // = 119. Record 0 is an empty key picture, since 0·7919 = 0 and i % 10 == 0 marks keys.
    size_t length = audio ? 1008 : (i % 7 == 5 ? 0 : (i * 7919u) % maxLength);
    r.push_back(dvrsim::PatternRecord(i, audio ? FRAME_KIND_AUDIO : FRAME_KIND_VIDEO, i % 10 == 0, length));
  }
  return r;
}

// A failed connect is only recorded as a test failure, so the caller still gets the unconnected
// socket; `recvTimeoutMs` sets how long each later receive may block.
net::TcpSocket Dial(const std::string& address, uint16_t port, DWORD recvTimeoutMs) {
  net::TcpSocket s;
  EXPECT_TRUE(s.Connect(address.c_str(), port, 2000)) << s.LastError();
  s.SetRecvTimeout(recvTimeoutMs);
  return s;
}

// Asks for the recording file at `path` (a DVR path) and reads the reply.
net::IoStatus RequestFile(net::TcpSocket& s, const char* path, std::vector<BYTE>* reply) {
  // Request id 7 is passed as given. The status of the first step that fails is returned, and the
  // reply buffer is sized to a stream reply before reading.
  BYTE req[FILE_REQUEST_SIZE];
  EncodeFileRequest(MakeFileRequest(7, path), req);
  const net::IoStatus sent = s.SendAll(req, sizeof req);
  if (sent != net::IoStatus::kOk) return sent;
  reply->assign(STREAM_REPLY_SIZE, 0);
  return s.RecvExact(reply->data(), reply->size());
}

// Asks for camera 5's main stream and checks the reply's fields.
void RequestStream(net::TcpSocket& s, const dvrsim::ReplyConfig& want) {
  // The ASSERTs here return only from this helper, so callers go on after a failed request; only
  // the version, one width, one height, the device type and the mark id are compared.
  BYTE req[STREAM_REQUEST_SIZE];
  EncodeStreamRequest(MakeDvrStreamRequest(5, 0), req);
  ASSERT_EQ(s.SendAll(req, sizeof req), net::IoStatus::kOk);
  std::vector<BYTE> reply(STREAM_REPLY_SIZE);
  ASSERT_EQ(s.RecvExact(reply.data(), reply.size()), net::IoStatus::kOk);
  _STREAM_REPLY_INFO info = DecodeStreamReply(reply.data());
  EXPECT_EQ(info.byVersion, want.version);
  EXPECT_EQ(info.wWidth[1], want.width[1]);
  EXPECT_EQ(info.wHeight[0], want.height[0]);
  EXPECT_EQ(info.byDeviceType, want.deviceType);
  EXPECT_EQ(info.dwMarkId, want.markId);
}

// The reader of our own: the frame ring fed from the socket, the decode side
// freeing each slot before the next record is published.
class RingReader : public FrameRecordHook {
 public:
  RingReader(const Records& want, size_t h) : want_(want), h_(h), ring_(15, 262144) {}
  // The record the splitter passes in is ignored, and the ring is drained instead, so what gets
  // checked is what actually landed in the ring's slots.
  void OnCompleteRecord(BYTE*, size_t, const _FRAME_HEAD&) override { Drain(); }
  void Drain() {
    FrameRingView v = ring_.View();
    // Each readable slot is decoded with this reader's head size and compared with the expected
    // record at the same position. Records beyond the expected list are counted in seen_ but not
    // compared, so a surplus shows up as seen() exceeding the script's count.
    while (BYTE* rec = PeekReadSlot(v)) {
      _FRAME_HEAD head = DecodeAnyFrameHead(rec, h_);
      if (seen_ < want_.size()) {
        const dvrsim::Record& w = want_[seen_];
        bool same = head.dwTimeStamp == w.head.dwTimeStamp && head.dwLength == w.payload.size() &&
                    head.byKind == w.head.byKind && head.byKeyFrame == w.head.byKeyFrame &&
                    dvrsim::CheckPatternPayload(static_cast<uint32_t>(seen_), rec + h_, head.dwLength);
        if (!same) ++damaged_;
      }
      ++seen_;
      // The slot is released only after its bytes have been compared, so the ring cannot reuse it
      // while it is being read.
      ReleaseReadSlot(v);
    }
  }
  // Reads until the server closes; the splitter's last result.
  int ReadAll(net::TcpSocket& s) {
    // Adapts the socket to the splitter's byte source by forwarding each RecvSome call.
    struct : FrameByteSource {
      net::TcpSocket* s;
      net::IoStatus RecvSome(BYTE* buf, size_t len, size_t* got) override { return s->RecvSome(buf, len, got); }
    } source;
    source.s = &s;
    // Heads of FRAME_HEAD_SIZE are split with the camera rules; any other head size uses the DVR
    // rules built for version 103.
    SplitterRules rules = h_ == FRAME_HEAD_SIZE ? CamSplitterRules() : DvrSplitterRules(103, 0);
    int r;
    while ((r = ReceiveIntoRing(ring_.View(), rules, this, source)) == SPLIT_CONTINUE) Drain();
    Drain();
    return r;
  }
  size_t seen() const { return seen_; }
  size_t damaged() const { return damaged_; }
  // Bytes received that do not yet form a whole record; 0 at the end means the stream closed on a
  // record boundary.
  int pending() const { return ring_.m_nRecvLen; }

 private:
  const Records& want_;
  size_t h_;
  FrameRing ring_;
  size_t seen_ = 0, damaged_ = 0;
};

// In every mode the server plays the script once and closes. The reader must report the close as
// SPLIT_LOST, see every record undamaged with nothing half-received, and the server must log
// exactly one request whose byte at index 2 is the camera number 5 sent by RequestStream.
TEST(IntegrationDvrSimThreads, ReaderSeesEveryRecordIntactInEveryDeliveryMode) {
  struct Mode {
    const char* name;
    dvrsim::Chunking chunking;
    size_t size;  // coalesced records or fixed chunk bytes
    BYTE version;
    size_t replyPiece;
    size_t records, maxLength;
  } modes[] = {
      {"one record per send", dvrsim::Chunking::kPerRecord, 0, 104, 0, 80, 200000},
      {"three coalesced", dvrsim::Chunking::kCoalesced, 3, 104, 0, 80, 200000},
      {"coalesced, old heads", dvrsim::Chunking::kCoalesced, 5, 103, 0, 80, 65535},
      {"1-byte chunks", dvrsim::Chunking::kFixed, 1, 104, 0, 40, 300},
      {"7-byte chunks", dvrsim::Chunking::kFixed, 7, 104, 0, 60, 3000},
      {"1000-byte chunks", dvrsim::Chunking::kFixed, 1000, 104, 0, 80, 20000},
      {"random chunks", dvrsim::Chunking::kRandom, 0, 104, 0, 80, 200000},
      {"reply in pieces", dvrsim::Chunking::kFixed, 65536, 104, 1000, 40, 200000},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    dvrsim::ServerConfig cfg;
    cfg.reply.version = m.version;
    cfg.reply.markId = 77;
    cfg.streams[0] = Script(m.records, m.maxLength);
    cfg.delivery.mode = m.chunking;
    // The mode's single size fills both the coalesce count and the chunk length.
    cfg.delivery.coalesce = m.size;
    cfg.delivery.chunk = m.size;
    // A fixed seed keeps the random chunk sizes the same on every run.
    cfg.delivery.seed = 12345;
    cfg.delivery.replyPiece = m.replyPiece;
    cfg.delivery.closeAtEnd = true;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    net::TcpSocket s = Dial(cfg.address, server.Port(), 5000);
    RequestStream(s, cfg.reply);
    // The head size follows the mode's version, so the version-103 mode reads the smaller heads.
    RingReader reader(cfg.streams[0], FrameHeadSizeForVersion(m.version));
    EXPECT_EQ(reader.ReadAll(s), SPLIT_LOST);
    EXPECT_EQ(reader.seen(), m.records);
    EXPECT_EQ(reader.damaged(), 0u);
    EXPECT_EQ(reader.pending(), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0][2], 5);
  }
}

// Starts the server and asks it for its stream.
net::TcpSocket Streaming(dvrsim::StreamServer& server, const dvrsim::ServerConfig& cfg) {
  // A failed start is recorded, but the dial and request still run, and their own checks then
  // fail.
  EXPECT_TRUE(server.Start());
  net::TcpSocket s = Dial(cfg.address, server.Port(), 2000);
  RequestStream(s, cfg.reply);
  return s;
}

// Reads one record with plain exact receives.
net::IoStatus ReadRecord(net::TcpSocket& s, _FRAME_HEAD* head, std::vector<BYTE>* payload,
                         size_t headSize = FRAME_HEAD_SIZE) {
  // `raw` holds a full head; `headSize` must not exceed FRAME_HEAD_SIZE, and OLD_FRAME_HEAD_SIZE
  // reads the shorter version-103 heads.
  BYTE raw[FRAME_HEAD_SIZE];
  net::IoStatus st = s.RecvExact(raw, headSize);
  if (st != net::IoStatus::kOk) return st;
  *head = DecodeAnyFrameHead(raw, headSize);
  // Returning kOk with only the head read lets the caller inspect a lying length such as
  // 0xFFFFFFF0; in that case `payload` still holds the previous record's bytes.
  if (head->dwLength > 1000000) return net::IoStatus::kOk;  // a length fault: the payload is not read
  payload->resize(head->dwLength);
  return s.RecvExact(payload->data(), payload->size());
}

// Each case sets one connection fault and reads records until a read fails. A close after 3 gives
// 3 records and kClosed, a stall after 2 gives 2 and kTimeout, and a reset gives kError with
// ECONNRESET. A record count of -1 skips the count check.
TEST(IntegrationDvrSimThreads, FaultsComeOnDemand) {
  struct Outcome {
    int records;            // records read before the end
    net::IoStatus end;      // how reading ended
  };
  struct Case {
    const char* name;
    std::function<void(dvrsim::Faults&)> set;
    Outcome want;
  } cases[] = {
      {"orderly close after 3", [](dvrsim::Faults& f) { f.closeAfter = 3; }, {3, net::IoStatus::kClosed}},
      {"stall after 2", [](dvrsim::Faults& f) { f.stallAfter = 2; }, {2, net::IoStatus::kTimeout}},
      {"reset after 3", [](dvrsim::Faults& f) { f.resetAfter = 3; }, {-1, net::IoStatus::kError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvrsim::ServerConfig cfg;
    cfg.streams[0] = Script(10, 5000);
    c.set(cfg.faults);
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    // A generous deadline, but a short one once a stall is due, so the
    // stall is seen as a time-out.
    net::TcpSocket s = Dial(cfg.address, server.Port(), 10000);
    RequestStream(s, cfg.reply);
    _FRAME_HEAD head;
    std::vector<BYTE> payload;
    int n = 0;
    net::IoStatus st;
    for (;;) {
      // The receive deadline drops to 300 ms only once `n` reaches the stall point, so the reads
      // before it keep the 10-second deadline.
      if (n == cfg.faults.stallAfter) s.SetRecvTimeout(300);
      if ((st = ReadRecord(s, &head, &payload)) != net::IoStatus::kOk) break;
      // Record n must carry the pattern for index n, so a dropped or repeated record fails here.
      EXPECT_TRUE(dvrsim::CheckPatternPayload(static_cast<uint32_t>(n), payload.data(), payload.size()));
      ++n;
    }
    EXPECT_EQ(st, c.want.end) << net::IoStatusName(st);
    if (c.want.records >= 0) {
      EXPECT_EQ(n, c.want.records);
    }
    if (st == net::IoStatus::kError) {
      EXPECT_EQ(s.LastError(), ECONNRESET);
    }
  }

  // Record faults: a lying length, stream bits 2 and 3, short audio.
  dvrsim::ServerConfig cfg;
  cfg.streams[0] = Script(12, 500);
  // Trace for the 12-record script: audio falls at 3, 7 and 11, so record 3 keeps 1008 bytes while
  // record 7 has 100. Pictures from index 4 on, including 9, carry stream id 3.
  cfg.faults.streamBitsAt = 4;
  cfg.faults.streamBits = 3;
  cfg.faults.shortAudioAt = 6;
  cfg.faults.shortAudioLength = 100;
  cfg.faults.lengthFaultAt = 9;
  cfg.faults.faultLength = 0xFFFFFFF0u;
  dvrsim::StreamServer server(cfg);
  net::TcpSocket s = Streaming(server, cfg);
  _FRAME_HEAD head;
  std::vector<BYTE> payload;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
    if (head.byKind == FRAME_KIND_VIDEO) {
      EXPECT_EQ(head.byStreamId, i >= 4 ? 3 : 0) << i;
    }
    if (head.byKind == FRAME_KIND_AUDIO) {
      EXPECT_EQ(head.dwLength, i >= 6 ? 100u : 1008u) << i;
    }
  }
  // Record 9 carries the faulted length, so ReadRecord returned after its head alone, and this
  // checks the head left from the last of the ten reads.
  EXPECT_EQ(head.dwLength, 0xFFFFFFF0u);
}

// A server that never answers still accepts the connection and logs the request, so the client's
// 100 ms receive times out.
TEST(IntegrationDvrSimThreads, SilentAndRefusingServers) {
  dvrsim::ServerConfig cfg;
  cfg.streams[0] = Script(3, 100);
  cfg.faults.neverAnswer = true;
  dvrsim::StreamServer silent(cfg);
  ASSERT_TRUE(silent.Start());
  net::TcpSocket s = Dial(cfg.address, silent.Port(), 100);
  BYTE req[FILE_REQUEST_SIZE];
  EncodeFileRequest(MakeFileRequest(2, "c:\\rec\\a.dvf"), req);
  ASSERT_EQ(s.SendAll(req, sizeof req), net::IoStatus::kOk);
  std::vector<BYTE> reply(STREAM_REPLY_SIZE);
  EXPECT_EQ(s.RecvExact(reply.data(), reply.size()), net::IoStatus::kTimeout);
  // Polls for up to 1000 × 10 ms = 10 s, because the request may be logged after the client has
  // already timed out.
  for (int i = 0; i < 1000 && silent.Requests().empty(); ++i) usleep(10000);
  ASSERT_EQ(silent.Requests().size(), 1u);
  EXPECT_EQ(silent.Requests()[0], std::vector<BYTE>(req, req + sizeof req));

  // Resetting the faults leaves `refuse` as the only one set for the second server.
  cfg.faults = dvrsim::Faults();
  cfg.faults.refuse = true;
  dvrsim::StreamServer refusing(cfg);
  ASSERT_TRUE(refusing.Start());
  net::TcpSocket r;
  // A refusing server makes Connect fail with ECONNREFUSED rather than accepting and then closing.
  EXPECT_FALSE(r.Connect(cfg.address.c_str(), refusing.Port(), 2000));
  EXPECT_EQ(r.LastError(), ECONNREFUSED);
}

TEST(IntegrationDvrSimThreads, StreamSwitchChangesTheStreamOfLaterPictures) {
  dvrsim::ServerConfig cfg;
  cfg.streams[0] = Script(50, 400);
  for (uint32_t i = 0; i < 50; ++i) {
    // Stream 1 holds 50 video records of 30 bytes each, built from 1000 + i so they can be told
    // apart from stream 0's; every tenth is a key picture.
    cfg.streams[1].push_back(dvrsim::PatternRecord(1000 + i, FRAME_KIND_VIDEO, i % 10 == 0, 30));
  }
  // Looping keeps stream 0 going, so the reads below cannot hit a close before the switch takes
  // effect.
  cfg.delivery.loop = true;
  dvrsim::StreamServer server(cfg);
  net::TcpSocket s = Streaming(server, cfg);
  _FRAME_HEAD head;
  std::vector<BYTE> payload;
  ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
  EXPECT_EQ(head.byStreamId, 0);
  BYTE sw[STREAM_SWITCH_SIZE];
  EncodeStreamSwitch(MakeStreamSwitch(1), sw);
  ASSERT_EQ(s.SendAll(sw, sizeof sw), net::IoStatus::kOk);
  // What was sent before the switch arrived drains first.
  int i = 0;
  // Skips audio and stream-0 pictures until the first stream-1 picture arrives, with a bound of
  // 200000 reads so a switch that never happens fails instead of hanging.
  for (; i < 200000 && (head.byKind != FRAME_KIND_VIDEO || head.byStreamId == 0); ++i) {
    ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
  }
  ASSERT_EQ(head.byStreamId, 1);
  EXPECT_EQ(head.byKeyFrame, 1);  // the sub stream starts at a key frame
  EXPECT_GE(head.dwTimeStamp, 1000u);
  EXPECT_EQ(head.dwLength, 30u);
  EXPECT_EQ(server.Switches(), std::vector<int>({1}));
}

// A held server sends nothing more until it is let go.
TEST(IntegrationDvrSimThreads, HeldServerSendsNothingUntilLetGo) {
  dvrsim::ServerConfig cfg;
  cfg.streams[0] = Script(10, 100);
  cfg.delivery.paced = true;
  cfg.delivery.loop = true;
  dvrsim::StreamServer server(cfg);
  net::TcpSocket s = Streaming(server, cfg);
  _FRAME_HEAD head;
  std::vector<BYTE> payload;
  ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
  server.Hold(true);
  // Pacing keeps the server from having sent far ahead, so the count measured across the hold
  // reflects what the hold stopped.
  const int before = server.RecordsSent();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // paced, 7 more would have
  const int held = server.RecordsSent();
  EXPECT_LE(held, before + 1) << "only the record under way goes out";
  server.Hold(false);
  // `held` counts the record already read, so reading `held` more can finish only after the server
  // sends again once released.
  for (int i = 0; i < held; ++i) ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
  EXPECT_GT(server.RecordsSent(), held);
}

TEST(IntegrationCameraSimThreads, LoginAnswersAndTheStreamOnPortPlusOne) {
  struct Case {
    dvrsim::LoginAnswer answer;
    net::IoStatus status;
    size_t got;
    bool accepted;
  } cases[] = {
      {dvrsim::LoginAnswer::kAccepted, net::IoStatus::kOk, 7, true},
      {dvrsim::LoginAnswer::kRefused, net::IoStatus::kOk, 7, false},
      {dvrsim::LoginAnswer::kShort, net::IoStatus::kClosed, 5, false},
      {dvrsim::LoginAnswer::kNone, net::IoStatus::kClosed, 0, false},
      {dvrsim::LoginAnswer::kNever, net::IoStatus::kTimeout, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    dvrsim::CameraConfig cfg;
    cfg.address = camtest::CameraAddress(0, 10 + n++);  // the login port is fixed: one address each
    cfg.port = 8000;
    cfg.login = c.answer;
    cfg.stream.streams[0] = Script(3, 100);
    SCOPED_TRACE(cfg.address);
    dvrsim::CameraSim cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.Start(&error)) << error;
    // A short receive deadline only where the answer never comes.
    net::TcpSocket s = Dial(cfg.address, QZCAM_LOGIN_PORT, c.status == net::IoStatus::kTimeout ? 200 : 10000);
    BYTE login[LOGIN_INFO_SIZE];
    EncodeLoginInfo(MakeLoginInfo("operator", "pass"), login);
    ASSERT_EQ(s.SendAll(login, sizeof login), net::IoStatus::kOk);
    BYTE reply[LOGIN_REPLY_NEEDED] = {};
    size_t got = 0;
    EXPECT_EQ(s.RecvExact(reply, sizeof reply, &got), c.status);
    EXPECT_EQ(got, c.got);
    // LoginAccepted is given the byte count, so a short or missing reply never counts as accepted.
    EXPECT_EQ(LoginAccepted(reply, got), c.accepted);
    // Polls for up to 10 s for the camera to log the login; only the first 8 bytes of the user
    // field are compared, the length of "operator".
    for (int i = 0; i < 1000 && cam.Logins().empty(); ++i) usleep(10000);
    ASSERT_EQ(cam.Logins().size(), 1u);
    EXPECT_EQ(std::string(cam.Logins()[0].szUser, 8), "operator");
    if (!c.accepted) continue;

    // With the login accepted, the stream is served one port above the configured 8000.
    net::TcpSocket st = Dial(cfg.address, 8001, 2000);
    BYTE req[STREAM_REQUEST_SIZE];
    EncodeStreamRequest(MakeCamStreamRequest(9), req);
    ASSERT_EQ(st.SendAll(req, sizeof req), net::IoStatus::kOk);
    std::vector<BYTE> streamReply(STREAM_REPLY_SIZE);
    ASSERT_EQ(st.RecvExact(streamReply.data(), streamReply.size()), net::IoStatus::kOk);
    _FRAME_HEAD head;
    std::vector<BYTE> payload;
    ASSERT_EQ(ReadRecord(st, &head, &payload), net::IoStatus::kOk);
    EXPECT_TRUE(dvrsim::CheckPatternPayload(0, payload.data(), payload.size()));
    // The stream side must log the request bytes exactly as they were sent.
    EXPECT_EQ(cam.Stream().Requests().at(0), std::vector<BYTE>(req, req + sizeof req));
  }
}

}  // namespace

namespace {

// A child process that is ended when the test is done with it.
struct Child {
  // -1 means there is no process to end. The destructor kills and reaps the child, so a failed
  // ASSERT cannot leave a dvrsim running; a test that reaps the child itself sets pid back to -1.
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts the dvrsim program with `args` and reads the port from its first
// line, "dvrsim: DVR on ADDRESS:PORT, N records"; 0 when it did not start.
uint16_t SpawnDvrsim(Child* child, const std::vector<std::string>& args, std::string* line) {
  int out[2];
  if (pipe(out) != 0) return 0;
  child->pid = fork();
  if (child->pid < 0) return 0;
  if (child->pid == 0) {
    // The child's standard output goes into the pipe so the parent can read the first line.
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>("dvrsim")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QZ_DVRSIM_PROGRAM, argv.data());
    // _exit keeps a child whose execv failed from running the rest of the test process; its closed
    // pipe leaves the parent with no line.
    _exit(127);
  }
  close(out[1]);
  char ch;
  while (line->size() < 200 && read(out[0], &ch, 1) == 1 && ch != '\n') *line += ch;
  close(out[0]);
  size_t colon = line->rfind(':');
  return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line->c_str() + colon + 1));
}

// Port 0 lets the system pick a free port, which is then read from the banner line. Because of
// --close-at-end, a fourth read sees the close, and SIGTERM must then end the program with status
// 0.
TEST(IntegrationDvrSimProgram, ServesAScriptUntilTerminated) {
  const std::string script = TempPath("program.txt");
  std::ofstream(script) << "video 5000 key\naudio 1008\nvideo 300\n";
  Child child;
  std::string line;
  const uint16_t port = SpawnDvrsim(
      &child, {"dvr", "--address", "127.4.2.1", "--port", "0", "--script", script, "--close-at-end"}, &line);
  ASSERT_NE(port, 0) << line;
  EXPECT_NE(line.find("3 records"), std::string::npos) << line;

  net::TcpSocket s = Dial("127.4.2.1", port, 5000);
  RequestStream(s, dvrsim::ReplyConfig());
  _FRAME_HEAD head;
  std::vector<BYTE> payload;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
    EXPECT_TRUE(dvrsim::CheckPatternPayload(i, payload.data(), payload.size()));
  }
  EXPECT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kClosed);
  kill(child.pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  // The child is already reaped, so Child's destructor must not signal or wait on it again.
  child.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  unlink(script.c_str());
}

// The programs as a user runs them: dvrsim serves a folder of recording
// files, qzview plays one by its DVR path and records it; the recording
// holds the served file's video records. A path that names no file is
// reported, and qzview still ends in order, with status 1.
TEST(IntegrationDvrSimProgram, QzviewPlaysAndRecordsARemoteFile) {
  // Builds a recording file from a committed H.264 fixture, with a 352×288 reply head followed by
  // the records with full-size heads. dvrsim serves it from a folder, and qzview plays it by DVR
  // path while recording.
  const std::string folder = TempPath("remote");
  std::filesystem::create_directories(folder + "/served/rec");
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  std::string error;
  const Records records = dvrsim::LoadH264(QZ_H264_FIXTURES_DIR "/cif_baseline.264", o, &error);
  ASSERT_FALSE(records.empty()) << error;
  dvrsim::ReplyConfig head;
  head.width[0] = 352;
  head.height[0] = 288;
  std::vector<BYTE> bytes = dvrsim::BuildReply(head);
  for (const auto& r : records) dvrsim::AppendRecordBytes(r, FRAME_HEAD_SIZE, &bytes);
  std::ofstream(folder + "/served/rec/a.dvf", std::ios::binary)
      .write(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  Child child;
  std::string line;
  const uint16_t port =
      SpawnDvrsim(&child, {"dvr", "--address", "127.4.2.3", "--port", "0", "--files", folder + "/served"}, &line);
  ASSERT_NE(port, 0) << line;
  // Remote names take the form ADDRESS:PORT/7:PATH, with the DVR path appended using backslashes.
  const std::string at = "127.4.2.3:" + std::to_string(port) + "/7:";
  const std::string qzview = std::string(QZ_QZVIEW_PROGRAM) + " --seconds 60 --until-settled --record " + folder + "/local ";
  // Single quotes keep the shell from treating the backslash in the DVR path.
  EXPECT_EQ(std::system((qzview + "--remote '" + at + "rec\\a.dvf' 2>&1").c_str()), 0);
  // "echo rc=$?" appends qzview's exit status to the captured output, so both the message and the
  // status 1 can be checked.
  const std::string missing = RunText(qzview + "--remote '" + at + "rec\\b.dvf' 2>&1; echo rc=$?");
  EXPECT_NE(missing.find("does not stream"), std::string::npos) << missing;
  EXPECT_NE(missing.find("rc=1"), std::string::npos) << missing;

  std::vector<std::string> files;
  ASSERT_TRUE(std::filesystem::is_directory(folder + "/local")) << "nothing recorded";
  // The recording may sit several folders deep, so the search is recursive. Exactly one .dvf file
  // must exist, since the missing path records nothing.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder + "/local")) {
    if (e.path().extension() == ".dvf") files.push_back(e.path().string());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("/camera 07/Remote file/"), std::string::npos) << files[0];
  const Records got = dvrsim::LoadRecordingFile(files[0], &error);
  ASSERT_EQ(got.size(), records.size()) << error;
  // With audio switched off, both sides hold video records only, compared in order.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].payload, records[i].payload) << i;
  std::filesystem::remove_all(folder);
}

// DVR paths use backslash or slash as separators below the folder. An empty path, a leading
// separator, an absolute path, "..", an empty component or "." each yield "".
TEST(DvrSimFiles, DvrPathsStayInsideTheFolder) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"rec\\ch07\\a.dvf", "/srv/rec/ch07/a.dvf"},
      {"a.dvf", "/srv/a.dvf"},
      {"rec/a.dvf", "/srv/rec/a.dvf"},
      {"", ""},
      {"\\rec\\a.dvf", ""},
      {"/etc/passwd", ""},
      {"..\\a.dvf", ""},
      {"rec\\..\\..\\a.dvf", ""},
      {"rec\\\\a.dvf", ""},
      {"rec\\.\\a.dvf", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(dvrsim::ResolveDvrPath("/srv", k.path.c_str(), 64), k.want) << k.path;
  // An unterminated 64-byte field is read to its end only.
  const std::string full(64, 'f');
  char field[70];
  // 64 'f' characters, then "XYZ" and its terminator, make 68 bytes, so no terminator falls within
  // the 64-byte field the resolver is told about.
  std::memcpy(field, (full + "XYZ").c_str(), 68);
  EXPECT_EQ(dvrsim::ResolveDvrPath("/srv", field, 64), "/srv/" + full);
}

// A recording that the library made from a version-103 DVR (16-byte heads on
// the wire, 18-byte heads in the file) gives its records as a live stream
// and is served by path with the 16-byte heads of its version; cut short it
// is refused.
TEST(IntegrationDvrSimThreads, ServesAVersion103RecordingTheLibraryMade) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  const Records sent = {rectest::Video(0, true, 0, 900), rectest::Video(1, false, 40, 300),
                        rectest::Video(2, false, 80, 0), rectest::Video(3, true, 120, 60000)};
  // The file is made by the recording library for a version-103 camera.
  const std::string made = rectest::MakeDvfFile(dir.path(), rectest::Cif(QZ_CODEC_H264, 103), sent, &time.clock);
  ASSERT_FALSE(made.empty());
  std::filesystem::create_directories(dir.File("files/rec"));
  std::filesystem::copy_file(made, dir.File("files/rec/a.dvf"));
  // Compares the time stamp, key flag and payload; the length and other head fields are not
  // checked here.
  auto same = [&](const _FRAME_HEAD& head, const std::vector<BYTE>& payload, size_t i) {
    EXPECT_EQ(head.dwTimeStamp, sent[i].head.dwTimeStamp) << i;
    EXPECT_EQ(head.byKeyFrame, sent[i].head.byKeyFrame) << i;
    EXPECT_EQ(payload, sent[i].payload) << i;
  };

  std::string error;
  const Records loaded = dvrsim::LoadRecordingFile(made, &error);
  ASSERT_EQ(loaded.size(), sent.size()) << error;
  for (size_t i = 0; i < sent.size(); ++i) same(loaded[i].head, loaded[i].payload, i);

  dvrsim::ServerConfig cfg;
  cfg.address = "127.4.2.3";
  cfg.fileFolder = dir.File("files");
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  net::TcpSocket s = Dial(cfg.address, server.Port(), 5000);
  std::vector<BYTE> reply;
  // The served reply must report version 103, and each record must follow with the short
  // version-103 head, followed by a close after the last.
  ASSERT_EQ(RequestFile(s, "rec\\a.dvf", &reply), net::IoStatus::kOk);
  EXPECT_EQ(DecodeStreamReply(reply.data()).byVersion, 103);
  _FRAME_HEAD head;
  std::vector<BYTE> payload;
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(ReadRecord(s, &head, &payload, OLD_FRAME_HEAD_SIZE), net::IoStatus::kOk) << i;
    same(head, payload, i);
  }
  EXPECT_EQ(ReadRecord(s, &head, &payload, OLD_FRAME_HEAD_SIZE), net::IoStatus::kClosed);

  std::vector<BYTE> cut = rectest::ReadBytes(made);
  cut.resize(cut.size() - 20);  // into the last payload
  std::ofstream(dir.File("cut.dvf"), std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), cut.size());
  // A recording cut inside its last payload is refused whole: no records and an error text, not
  // the records that did fit.
  EXPECT_TRUE(dvrsim::LoadRecordingFile(dir.File("cut.dvf"), &error).empty());
  EXPECT_NE(error.find("runs past the end"), std::string::npos) << error;
}

// A looped stream's time stamps go on rising from pass to pass and every
// record carries the date and time it was sent; with live stamps off the
// records go out as they stand, pass after pass.
TEST(IntegrationDvrSimThreads, LoopedStreamStampsRiseAndCarryTheDateOfSending) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live stamps" : "fixed stamps");
    rectest::ClockScope time(1772459990000 /* 2026-03-02 13:59:50 */);
    // The 250 ms advance is what the live-stamp check on wMilliSecond expects.
    time.clock.AdvanceMs(250);
    dvrsim::ServerConfig cfg;
    cfg.address = "127.4.2.4";
    cfg.delivery.loop = true;
    cfg.delivery.liveStamps = live;
    cfg.streams[0] = {rectest::Video(0, true, 1000, 10), rectest::Audio(1, 1000, 10), rectest::Video(2, false, 1040, 10),
                      rectest::Video(3, false, 1080, 10)};
    // Every record gets a fixed older date, so live stamps are clearly different from the stored
    // ones.
    for (dvrsim::Record& r : cfg.streams[0]) r.head.dwDateTime = PackDateTime({2026, 1, 1, 0, 0, 0});
    dvrsim::StreamServer server(cfg);
    net::TcpSocket s = Streaming(server, cfg);
    _FRAME_HEAD head;
    std::vector<BYTE> payload;
    for (uint32_t i = 0; i < 3 * 4; ++i) {
      ASSERT_EQ(ReadRecord(s, &head, &payload), net::IoStatus::kOk);
      const uint32_t pass = i / 4, at = i % 4;
      const DWORD own = cfg.streams[0][at].head.dwTimeStamp;
      // With live stamps each pass adds 120 to the record's own stamp: record i = 5 is pass 1,
      // position 1, the audio stamped 1000, so it is expected at 1120. With live stamps off, every
      // pass repeats 1000, 1000, 1040, 1080.
      EXPECT_EQ(head.dwTimeStamp, live ? own + pass * 120 : own) << i;
      const _PACKED_DATE_TIME t = UnpackDateTime(head.dwDateTime);
      const _PACKED_DATE_TIME want = live ? _PACKED_DATE_TIME{2026, 3, 2, 13, 59, 50} : _PACKED_DATE_TIME{2026, 1, 1, 0, 0, 0};
      EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond}),
                std::vector<int>({want.nYear, want.nMonth, want.nDay, want.nHour, want.nMinute, want.nSecond}))
          << i;
      EXPECT_EQ(head.wMilliSecond, live ? 250 : 0) << i;
    }
  }
}

// A file request is answered with the file's own head, then its records with
// the gaps of their time stamps, then an orderly close; a path that names no
// file gets the close at once.
TEST(IntegrationDvrSimThreads, ServesARecordingFileByPath) {
  const std::string folder = TempPath("files");
  std::filesystem::create_directories(folder + "/rec");
  dvrsim::ReplyConfig headConfig;
  headConfig.width[0] = 352;
  headConfig.height[0] = 288;
  headConfig.deviceType = 0;
  std::vector<BYTE> bytes = dvrsim::BuildReply(headConfig);
  // The byte at offset 20 of the reply head is set to 200.
  bytes[20] = 200;  // the duration
  Records records;
  for (uint32_t i = 0; i < 3; ++i) {
    records.push_back(dvrsim::PatternRecord(i, FRAME_KIND_VIDEO, i == 0, 500));
    // Stamps 0, 100 and 200 set the pacing that is measured below.
    records.back().head.dwTimeStamp = 100 * i;
    dvrsim::AppendRecordBytes(records.back(), FRAME_HEAD_SIZE, &bytes);
  }
  std::ofstream(folder + "/rec/a.dvf", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
  dvrsim::ServerConfig cfg;
  cfg.address = "127.4.2.2";
  cfg.fileFolder = folder;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  for (const char* path : {"rec\\a.dvf", "rec\\b.dvf"}) {
    const bool exists = std::string(path) == "rec\\a.dvf";
    net::TcpSocket s = Dial(cfg.address, server.Port(), 5000);
    BYTE req[FILE_REQUEST_SIZE];
    EncodeFileRequest(MakeFileRequest(7, path), req);
    ASSERT_EQ(s.SendAll(req, sizeof req), net::IoStatus::kOk);
    const auto start = std::chrono::steady_clock::now();
    std::vector<BYTE> head(STREAM_REPLY_SIZE);
    // A path that names no file gets the close in place of a reply head.
    if (!exists) {
      EXPECT_EQ(s.RecvExact(head.data(), head.size()), net::IoStatus::kClosed);
      continue;
    }
    ASSERT_EQ(s.RecvExact(head.data(), head.size()), net::IoStatus::kOk);
    // The head sent must be the file's own first STREAM_REPLY_SIZE bytes, including the duration
    // byte set above.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    _FRAME_HEAD h;
    std::vector<BYTE> payload;
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(ReadRecord(s, &h, &payload), net::IoStatus::kOk);
      EXPECT_EQ(h.dwTimeStamp, 100 * i);
      EXPECT_TRUE(dvrsim::CheckPatternPayload(i, payload.data(), payload.size()));
    }
    // The stamps span 0 to 200 ms, so at least 190 ms must pass; the 10 ms margin absorbs timer
    // slack.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              190);  // paced: 100 ms between the stamps
    EXPECT_EQ(ReadRecord(s, &h, &payload), net::IoStatus::kClosed);
  }
  // Both requests are logged, including the one for the missing file.
  EXPECT_EQ(server.Requests().size(), 2u);
  std::filesystem::remove_all(folder);
}

}  // namespace
