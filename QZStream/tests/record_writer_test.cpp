// The recording-file writers: bytes of the files they leave (checked with
// the independent reader), their folders and names, and their messages.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/FileHead.h"
#include "HostMessages.h"
#include "core/syscalls.h"
#include "msg/msg_target.h"
#include "record_fixture.h"

namespace {

using rectest::Audio;
using rectest::Video;

// One step of a frame script: a record to write (with the slot's head size),
// then a tick advance.
struct Step {
  // The frame as built by the simulator; the test turns it into slot bytes with the head size of
  // the case's stream version.
  dvrsim::Record record;
  // Milliseconds the test clock moves after this record is handed to the writer; this paces index
  // spacing and file names.
  DWORD advanceMs = 40;
  // Calls from this one on of writev fail with `error` (0: none), as many as `failures`.
  int failWritev = 0;
  // The errno the failing writev calls set, for example ENOSPC for a full disk or EIO.
  int error = 0;
  // False when the writer must drop this record; ExpectPayloads then skips it, so the cursor into
  // the file's records does not move.
  bool expectWritten = true;
};

// One video record as the independent reader should find it in the file.
struct StoredVideo {
  // Time stamp relative to the first video record written: a key frame at 5000 then one at 6500 is
  // stored as 0 and 1500.
  DWORD ts;
  // True when an index entry must point at this record's offset; entries are matched in file
  // order.
  bool indexed;
};

// A named script: the stream the writer opens with, the steps fed to it and the file contents
// expected afterwards.
struct ScriptCase {
  const char* name;
  RecordStream stream;
  std::vector<Step> steps;
  std::vector<StoredVideo> video;  // the video records expected in the file, in order
  // Number of 1,024-byte audio records expected; each audio slot is split into as many records as
  // it needs.
  size_t audioRecords = 0;
};

// Builds a step that writes and advances the clock, with no injected failure.
Step S(dvrsim::Record r, DWORD advanceMs = 40) {
  Step s;
  s.record = std::move(r);
  s.advanceMs = advanceMs;
  return s;
}

// Each case traces device time stamps into stored ones; the first video record written is the zero
// point.
std::vector<ScriptCase> Cases() {
  std::vector<ScriptCase> c;
  c.push_back({"Empty", rectest::Cif(), {}, {}});
  // A single key frame is stored at 0 and is always indexed, because it is the first key frame in
  // the file.
  c.push_back({"OneKeyFrame", rectest::Cif(), {S(Video(1, true, 5000))}, {{0, true}}});
  // Key frames 1500 ms apart: the second is too close to the last index entry, so it gets no
  // entry.
  c.push_back({"KeyFrames1500MsApart", rectest::Cif(),
               {S(Video(1, true, 5000), 1500), S(Video(2, true, 6500))}, {{0, true}, {1500, false}}});
  // At 2500 ms apart the second key frame is far enough from the last entry and is indexed.
  c.push_back({"KeyFrames2500MsApart", rectest::Cif(),
               {S(Video(1, true, 5000), 2500), S(Video(2, true, 7500))}, {{0, true}, {2500, true}}});
  // A device stamp of 0 repeats the previous stored value (40) instead of resetting the base; the
  // next frame, at 1100, is stored as 1100-1000=100.
  c.push_back({"ZeroTimeStampAddsNothing", rectest::Cif(),
               {S(Video(1, true, 1000)), S(Video(2, false, 1040)), S(Video(3, false, 0)), S(Video(4, false, 1100))},
               {{0, true}, {40, false}, {40, false}, {100, false}}});
  // The difference is taken in 32 bits: 0x10-0xFFFFFFF0 wraps to 0x20, so the stored time keeps
  // moving forward.
  c.push_back({"DeviceClockWraps", rectest::Cif(),
               {S(Video(1, true, 0xFFFFFFF0u)), S(Video(2, false, 0x10))}, {{0, true}, {0x20, false}}});
  // A stamp that falls back is not clamped: 500-1000 wraps to 0xFFFFFE0C and is stored as is.
  c.push_back({"DeviceClockJumpsBack", rectest::Cif(),
               {S(Video(1, true, 1000)), S(Video(2, false, 500))}, {{0, true}, {0xFFFFFE0Cu, false}}});
  // The default audio payload of 6144 bytes splits into 6144/1024 = 6 records; the video stamps
  // are unaffected by the audio between them.
  c.push_back({"AudioOf6144BytesIsSixRecords", rectest::Cif(QZ_CODEC_MPEG4),
               {S(Video(1, true, 100)), S(Audio(2, 7)), S(Video(3, false, 140))}, {{0, true}, {40, false}}, 6});
  // 100 bytes gives one padded record and 2500 bytes gives 1024+1024+452, that is three, so four
  // in all; the short tails are filled with silence and nothing past the payload is read.
  c.push_back({"ShortAudioIsPaddedNotOverRead", rectest::Cif(QZ_CODEC_MPEG4),
               {S(Video(1, true, 100)), S(Audio(2, 7, 100)), S(Audio(3, 8, 2500))}, {{0, true}}, 4});
  // Audio written before any video is kept as one record, and the later key frame still becomes
  // time 0 and the first index entry.
  c.push_back({"AudioBeforeAnyVideo", rectest::Cif(), {S(Audio(1, 7, 1008)), S(Video(2, true, 900))}, {{0, true}},
               1});
  // 1920 and 1080 both fit the head's 16-bit width and height, so they must read back unchanged.
  c.push_back({"FullHdInSixteenBitFields", {1920, 1080, QZ_CODEC_H264, FRAME_HEAD_VERSION},
               {S(Video(1, true, 10))}, {{0, true}}});
  // A version whose frame head is shorter than FRAME_HEAD_SIZE; the writer must still store
  // full-size record heads, which the test checks at its end.
  c.push_back({"SixteenByteHeadStream", rectest::Cif(QZ_CODEC_MPEG4, 103),
               {S(Video(1, true, 100)), S(Audio(2, 9, 1008)), S(Video(3, false, 140))}, {{0, true}, {40, false}}, 1});
  {
    // ENOSPC on the second video frame: it is missing, the file is whole,
    // nothing goes in before the next key frame, and the time base counts
    // from the last record that was written.
    Step fail = S(Video(2, false, 140));
    // Only the first writev during this step fails, so the later steps write normally.
    fail.failWritev = 1;
    fail.error = ENOSPC;
    fail.expectWritten = false;
    // A delta frame after the gap has no key frame to depend on, so the writer drops it.
    Step behindTheGap = S(Video(3, false, 180));
    behindTheGap.expectWritten = false;
    // Audio inside the gap is dropped as well.
    Step audio = S(Audio(4, 190, 1008));
    audio.expectWritten = false;
    // The stamps after the gap count from video 1 at 100: 2100-100=2000 and 2140-100=2040. The key
    // frame at 2000 is not indexed because it is not 2000 ms or more past the last entry.
    c.push_back({"DiskFullMidStream", rectest::Cif(),
                 {S(Video(1, true, 100)), fail, behindTheGap, audio, S(Video(5, true, 2100)), S(Video(6, false, 2140))},
                 {{0, true}, {2000, false}, {2040, false}}});
  }
  {
    // The very first key frame fails with EIO, so no record and no index entry is made for it.
    Step fail = S(Video(1, true, 100));
    fail.failWritev = 1;
    fail.error = EIO;
    fail.expectWritten = false;
    // The next key frame becomes the zero point and the first index entry.
    c.push_back({"FailedFirstKeyFrameIndexesTheNext", rectest::Cif(), {fail, S(Video(2, true, 140))}, {{0, true}}});
  }
  // Returned by value, because ValuesIn copies the cases into the test parameters.
  return c;
}

// The payload each written record must carry, in file order.
void ExpectPayloads(const ScriptCase& c, const std::vector<uint8_t>& file, const dvfcheck::Report& r) {
  size_t at = 0;
  for (const Step& s : c.steps) {
    if (!s.expectWritten) continue;
    const auto& p = s.record.payload;
    if (s.record.head.byKind == FRAME_KIND_VIDEO) {
      ASSERT_LT(at, r.records.size());
      EXPECT_EQ(dvfcheck::PayloadOf(file, r.records[at]), p) << "record " << at;
      ++at;
      continue;
    }
    // Silence fill is 0xFF for MPEG4 streams and 0x00 for the others; the expected records are
    // padded with it.
    const BYTE silence = c.stream.codecType == QZ_CODEC_MPEG4 ? 0xFF : 0x00;
    // Each pass takes up to 1,024 payload bytes: 2500 bytes gives chunks starting at 0, 1024 and
    // 2048, and the last one holds 452 bytes plus 572 fill bytes.
    for (size_t from = 0; from < p.size(); from += 1024, ++at) {
      ASSERT_LT(at, r.records.size());
      std::vector<uint8_t> want(1024, silence);
      std::copy(p.begin() + from, p.begin() + std::min(p.size(), from + 1024), want.begin());
      EXPECT_EQ(dvfcheck::PayloadOf(file, r.records[at]), want) << "audio record " << at;
      // The received head, with the length 1,024.
      EXPECT_EQ(r.records[at].timeStamp, s.record.head.dwTimeStamp);
    }
  }
  // Every record in the file must come from some written step; none may be extra.
  EXPECT_EQ(at, r.records.size());
}

// Parameterized by ScriptCase; each case runs against a fresh writer in its own temporary folder.
class WriterScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(WriterScript, FileReadsBackAsWritten) {
  const ScriptCase& c = GetParam();
  rectest::TempDir dir;
  rectest::ClockScope time;
  // ClockScope is constructed first, so the writer reads the test clock from the time it opens.
  std::unique_ptr<CWriteDVRFile> w(rectest::OpenDvrWriter(dir.path(), c.stream));
  ASSERT_TRUE(w);
  // The path is read before the writer is destroyed, because the file is checked after the writer
  // is gone.
  const std::string path = w->GetFilePath();
  const size_t h = FrameHeadSizeForVersion(c.stream.version);
  for (const Step& s : c.steps) {
    // The slot carries a head of the size that matches the stream version, as a caller of that
    // version would send it.
    std::vector<BYTE> bytes = rectest::FrameBytes(s.record, h);
    // A copy kept so the test can show that WriteDataToFile leaves the caller's buffer unchanged.
    const std::vector<BYTE> before = bytes;
    {
      // The failure injector lives only inside this block, so it covers just this one
      // WriteDataToFile call.
      std::unique_ptr<core::testing::FailNth> fail;
      if (s.failWritev) fail.reset(new core::testing::FailNth(core::testing::Call::Writev, s.failWritev, s.error));
      w->WriteDataToFile(reinterpret_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    }
    EXPECT_EQ(bytes, before) << "the caller's slot is never changed";
    time.clock.AdvanceMs(s.advanceMs);
  }
  // Destroying the writer closes the file before its bytes are read back.
  w.reset();

  const std::vector<uint8_t> file = rectest::ReadBytes(path);
  // The independent reader parses the file and lists each problem it finds; any problem fails the
  // test.
  dvfcheck::Report r = dvfcheck::CheckBytes(file, dvfcheck::Options());
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.version, c.stream.version);
  EXPECT_EQ(r.width, c.stream.width);
  EXPECT_EQ(r.height, c.stream.height);
  EXPECT_EQ(r.codecType, static_cast<uint8_t>(c.stream.codecType));
  EXPECT_EQ(r.audioRecords, c.audioRecords);
  ASSERT_EQ(r.videoRecords, c.video.size());
  size_t v = 0, indexed = 0;
  for (const auto& rec : r.records) {
    // Only records of kind 0 are compared against the expected video list; the other records are
    // counted through audioRecords.
    if (rec.kind != 0) continue;
    EXPECT_EQ(rec.timeStamp, c.video[v].ts) << "video record " << v;
    // Index entries must appear in the same order as the indexed video records and point at their
    // offsets.
    if (c.video[v].indexed) {
      ASSERT_LT(indexed, r.index.size());
      EXPECT_EQ(r.index[indexed].offset, rec.offset) << "video record " << v;
      ++indexed;
    }
    ++v;
  }
  // An index entry that points at no expected video record leaves this count short.
  EXPECT_EQ(r.index.size(), indexed);
  // Duration is the last video record's stored time, or 0 for a file with no video.
  EXPECT_EQ(r.duration, c.video.empty() ? 0u : c.video.back().ts);
  if (c.steps.empty()) {
    // With nothing written, the file holds just its fixed head.
    EXPECT_EQ(file.size(), FILE_HEAD_SIZE);
  }
  ExpectPayloads(c, file, r);
  // Every record head in the file is 18 bytes, stream bits and reserved
  // byte zero for a 16-byte-head source.
  if (h != FRAME_HEAD_SIZE) {
    for (const auto& rec : r.records) {
      // Bytes 16 and 17 of every record head must be zero when the source head was shorter.
      EXPECT_EQ(rec.head[16] | rec.head[17], 0);
    }
  }
}

// Test names come from the case names, so the names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Scripts, WriterScript, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

// 2001 key frames 2000 ms apart each qualify for an index entry, but the index holds at most 2000
// entries while the records keep being written.
TEST(Writer, IndexStopsAt2000EntriesWhileRecordsGoOn) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  dvrsim::Records records;
  // Device stamps of 1000+i*2000 give stored stamps of i*2000.
  for (uint32_t i = 0; i < 2001; ++i) records.push_back(Video(i, true, 1000 + i * 2000, 16));
  const std::string path = rectest::MakeDvfFile(dir.path(), rectest::Cif(), records, &time.clock, 2000);
  dvfcheck::Report r = dvfcheck::CheckFile(path, dvfcheck::Options());
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.videoRecords, 2001u);
  EXPECT_EQ(r.index.size(), 2000u);
  // The last entry belongs to record 1999: 1999*2000 = 3,998,000.
  EXPECT_EQ(r.index.back().timeStamp, 1999u * 2000);
  // The duration follows the last record, i=2000, which is past the index: 2000*2000.
  EXPECT_EQ(r.duration, 2000u * 2000);
}

// Short writes are finished; a short write followed by a full disk is cut
// back to the record's start, and the next frame lands where it began.
TEST(Writer, ShortWriteThenDiskFullLeavesNoTornRecord) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  std::unique_ptr<CWriteDVRFile> w(rectest::OpenDvrWriter(dir.path(), rectest::Cif()));
  ASSERT_TRUE(w);
  const std::string path = w->GetFilePath();
  // These are static because the writev replacement is a lambda without captures, so it can only
  // reach shared state through statics.
  static int s_calls;
  static bool s_thenFail;
  s_calls = 0;
  // The real writev is saved here and put back before the writer is destroyed, so closing the file
  // uses the real call.
  auto saved = core::Sys().writev;
  core::Sys().writev = [](int fd, const struct iovec* iov, int count) -> ssize_t {
    ++s_calls;
    // The first call writes only half of the first iovec, which is a short write that the writer
    // must finish with further calls.
    if (s_calls == 1) return ::write(fd, iov[0].iov_base, iov[0].iov_len / 2);  // half the head
    // The second call of the record then fails with ENOSPC, after half a head is already on disk.
    if (s_calls == 2 && s_thenFail) {
      errno = ENOSPC;
      return -1;
    }
    return ::writev(fd, iov, count);
  };
  auto write = [&](dvrsim::Record r, bool thenFail) {
    // The count is reset for each record, so every record sees its own first and second call.
    s_calls = 0;
    s_thenFail = thenFail;
    std::vector<BYTE> b = rectest::FrameBytes(r);
    w->WriteDataToFile(reinterpret_cast<char*>(b.data()), static_cast<DWORD>(b.size()));
    time.clock.AdvanceMs(40);
  };
  // Video 1 is completed after the short write and stays.
  write(Video(1, true, 100, 5000), false);  // finished after the short write
  // Video 2 is left torn, then refused; the writer must truncate back to its start so that video 3
  // is written there.
  write(Video(2, false, 140, 5000), true);  // torn, then refused: cut back
  write(Video(3, true, 180, 5000), false);
  // 1500 bytes of audio gives two records (1024 plus a padded 476), written as one group.
  write(Audio(4, 190, 1500), false);
  core::Sys().writev = saved;
  w.reset();
  dvfcheck::Report r = dvfcheck::CheckFile(path, dvfcheck::Options());
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  // Videos 1 and 3 remain and video 2 is absent; the reader would report a torn record as a
  // problem.
  EXPECT_EQ(r.videoRecords, 2u);
  EXPECT_EQ(r.audioRecords, 2u);
  EXPECT_EQ(r.audioGroups, 1u);
}

// A record whose head names another length than the record has is not
// written (nothing is read past it).
TEST(Writer, RecordThatDisagreesWithItsHeadIsRefused) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  std::unique_ptr<CWriteDVRFile> w(rectest::OpenDvrWriter(dir.path(), rectest::Cif()));
  const std::string path = w->GetFilePath();
  std::vector<BYTE> b = rectest::FrameBytes(Video(1, true, 100, 50));
  // The length is one byte short of what the head declares.
  w->WriteDataToFile(reinterpret_cast<char*>(b.data()), static_cast<DWORD>(b.size() - 1));
  // 10 bytes is less than a head.
  w->WriteDataToFile(reinterpret_cast<char*>(b.data()), 10);
  // A null buffer with a nonzero length.
  w->WriteDataToFile(nullptr, 100);
  w.reset();
  // None of the three calls may add bytes past the file head.
  EXPECT_EQ(rectest::ReadBytes(path).size(), FILE_HEAD_SIZE);
}

// The index spacing is each writer's own: a busy channel does not hold back
// another's entries, and every file indexes its first key frame.
TEST(Writer, IndexSpacingBelongsToEachWriter) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  std::unique_ptr<CWriteDVRFile> a(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 1));
  std::unique_ptr<CWriteDVRFile> b(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 2));
  const std::string pa = a->GetFilePath(), pb = b->GetFilePath();
  // Frames are interleaved between the two writers; the clock moves 250 ms per write, so each
  // writer's stream advances 500 ms of clock per frame, matching its device stamps.
  for (uint32_t i = 0; i < 10; ++i) {
    for (CWriteDVRFile* w : {a.get(), b.get()}) {
      std::vector<BYTE> f = rectest::FrameBytes(Video(i, true, 1 + i * 500, 20));
      w->WriteDataToFile(reinterpret_cast<char*>(f.data()), static_cast<DWORD>(f.size()));
      time.clock.AdvanceMs(250);
    }
  }
  a.reset();
  b.reset();
  for (const std::string& p : {pa, pb}) {
    dvfcheck::Report r = dvfcheck::CheckFile(p, dvfcheck::Options());
    // ok() is true when the reader reports no problems.
    EXPECT_TRUE(r.ok());
    // Entries at 0, 2000 and 4000 ms of each stream.
    ASSERT_EQ(r.index.size(), 3u) << p;
    // With frames every 500 ms and 2000 ms spacing, entries fall at stored times 0, 2000 and 4000
    // for both files.
    EXPECT_EQ(r.index[1].timeStamp, 2000u);
  }
}

// ---- Messages -------------------------------------------------------------

_RECORD_FILE_INFO InfoOf(const msg::RecordingTarget::Message& m) {
  _RECORD_FILE_INFO info;
  EXPECT_EQ(m.record.size(), sizeof info);
  std::memcpy(&info, m.record.data(), sizeof info);
  return info;
}

TEST(WriterMessages, EachFileIsAnnouncedOnceWithItsRecord) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  msg::RecordingTarget host;
  {
    std::unique_ptr<CWriteDVRFile> w(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 7, "dvr-1", &host));
    const std::string first = w->GetFilePath();
    // The first close announces the file.
    w->CloseFile();
    // A second close on a writer that is already closed sends nothing.
    w->CloseFile();  // idle: nothing more
    // Messages are counted only after Flush delivers them.
    ASSERT_TRUE(host.Flush());
    ASSERT_EQ(host.Count(), 1u);
    auto m = host.Messages()[0];
    EXPECT_EQ(m.message, MSG_RECORD_FILE_CLOSED);
    EXPECT_EQ(m.lParam, 0);
    _RECORD_FILE_INFO info = InfoOf(m);
    EXPECT_EQ(info.byWriterKind, RECORD_WRITER_DVR);
    EXPECT_STREQ(info.szServer, "dvr-1");
    EXPECT_STREQ(info.szFilePath, first.c_str());
    EXPECT_EQ(info.nCameraId, 7);
    // The reserved bytes are sent as zeros.
    EXPECT_EQ(info.byReserved[0] | info.byReserved[1] | info.byReserved[2], 0);
    // Reopened and deleted while open: the destructor announces.
    time.clock.AdvanceMs(1000);
    ASSERT_EQ(w->CreateFileW(), 1);
    // The writer is destroyed at the end of this block with its file still open, and the
    // destructor sends the second message.
    w->PreWriteFileHead();
  }
  ASSERT_TRUE(host.Flush());
  ASSERT_EQ(host.Count(), 2u);
  // A camera writer names kind 1.
  time.clock.AdvanceMs(1000);
  {
    // Created without a target; the target is set only after the file exists, yet destruction
    // still announces the file.
    CWriteQZCamFile cam(0, 9, "cam", dir.path().c_str());
    ASSERT_EQ(cam.CreateFileW(), 1);
    cam.SetMsgWndHandel(&host);
    cam.PreWriteFileHead();
  }
  ASSERT_TRUE(host.Flush());
  ASSERT_EQ(host.Count(), 3u);
  // The third message comes from the camera writer and carries its writer kind.
  EXPECT_EQ(InfoOf(host.Messages()[2]).byWriterKind, RECORD_WRITER_QZCAM);
}

// A file whose head never reached the disk (a full disk) holds no record:
// it is removed when it is closed, and nothing is announced. A head that
// reaches the disk with the first record makes a file like any other.
TEST(WriterMessages, FileWithoutHeadIsRemovedNotAnnounced) {
  // Runs once with the disk staying full and once with space coming back after the file is opened.
  for (bool spaceReturns : {false, true}) {
    SCOPED_TRACE(spaceReturns);
    rectest::TempDir dir;
    rectest::ClockScope time;
    msg::RecordingTarget host;
    std::string path;
    std::unique_ptr<core::testing::FailNth> full(
        new core::testing::FailNth(core::testing::Call::Write, 1, ENOSPC, 1 << 30));
    std::unique_ptr<CWriteDVRFile> w(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S", &host));
    ASSERT_TRUE(w);
    path = w->GetFilePath();
    // Lifting the failure here lets the pending head reach the disk together with the first
    // record.
    if (spaceReturns) full.reset();
    std::vector<BYTE> b = rectest::FrameBytes(Video(1, true, 100));
    w->WriteDataToFile(reinterpret_cast<char*>(b.data()), static_cast<DWORD>(b.size()));
    w->CloseFile();
    // In the full-disk pass the injector stays until after CloseFile, so the close also runs while
    // the disk is full.
    full.reset();
    ASSERT_TRUE(host.Flush());
    EXPECT_EQ(host.Count(), spaceReturns ? 1u : 0u);
    // The headless file is removed, not left empty.
    EXPECT_EQ(core::PathExists(path), spaceReturns);
    if (spaceReturns) {
      EXPECT_EQ(dvfcheck::CheckFile(path, dvfcheck::Options()).videoRecords, 1u);
    }
  }
}

TEST(WriterMessages, FailedCreationAnnouncesNothing) {
  rectest::ClockScope time;
  msg::RecordingTarget host;
  // A relative save folder makes creation fail, so CloseFile has no file to announce.
  CWriteDVRFile w(0, 1, "s", "relative/dir");
  w.SetMsgWndHandel(&host);
  EXPECT_EQ(w.CreateFileW(), 0);
  w.CloseFile();
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), 0u);
}

// ---- Folders and names ----------------------------------------------------

struct NameCase {
  const char* name;
  // True for a camera writer; false for a DVR writer, whose record type is then set from type.
  bool camera;  // CWriteQZCamFile
  int cameraId;
  // The record file type is passed to SetRecordFileType and is ignored for camera writers.
  int type;
  const char* server;
  const char* expected;  // below the save folder; null: creation fails
  int port = 0;          // SetServerPort
};

class WriterNames : public ::testing::TestWithParam<NameCase> {};

// Builds the writer from the case, creates its file and compares the path below the save folder.
TEST_P(WriterNames, FolderAndName) {
  const NameCase& c = GetParam();
  rectest::TempDir dir;
  rectest::ClockScope time;  // 2026-03-02 13:59:50
  std::unique_ptr<CWriteFile> w;
  if (c.camera) {
    w.reset(new CWriteQZCamFile(0, c.cameraId, c.server, dir.path().c_str()));
  } else {
    auto* d = new CWriteDVRFile(0, c.cameraId, c.server, dir.path().c_str());
    d->SetRecordFileType(c.type);
    w.reset(d);
  }
  w->SetServerPort(c.port);
  // A null expected path means creation must fail and leave the save folder untouched.
  if (c.expected == nullptr) {
    EXPECT_EQ(w->CreateFileW(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing made";
    return;
  }
  ASSERT_EQ(w->CreateFileW(), 1);
  const std::string path = w->GetFilePath();
  EXPECT_EQ(path, dir.path() + "/" + c.expected);
  EXPECT_TRUE(core::FileExists(path));
  // DVR files of type 0 are left out of the layout check; every other file must follow the layout
  // the reader expects.
  if (c.type != 0 || c.camera) {
    EXPECT_TRUE(dvfcheck::CheckPath(path, dir.path(), c.camera ? dvfcheck::Layout::kCamera : dvfcheck::Layout::kDvr)
                    .empty());
  }
}

// Server texts of 48, 47 and 41 bytes; 47 is the most a server text may hold.
const std::string kLong48(48, 's');
const std::string kLong47(47, 's');
const std::string kLong41(41, 's');

// Camera numbers are zero-padded to two digits in the folders; port 9000 is left out of the folder
// name while 9001 is appended as "_9001"; camera writers never add a port; unsafe server texts
// such as slashes, backslashes, ".", "..", empty text and control bytes are replaced with "_".
INSTANTIATE_TEST_SUITE_P(
    Table, WriterNames,
    ::testing::Values(
        NameCase{"Dvr3Live", false, 3, 1, "S", "S/20260302/camera 03/Realtime file/20260302-135950-03.dvf"},
        NameCase{"Dvr123Remote", false, 123, 2, "S", "S/20260302/camera 123/Remote file/20260302-135950-12.dvf"},
        NameCase{"DvrTypeNone", false, 3, 0, "S", "S/20260302/camera 03/20260302-135950-03.dvf"},
        NameCase{"DvrUnknownType", false, 3, 7, "S", nullptr},
        NameCase{"Camera", true, 3, 1, "S", "S/20260302/20260302-135950.dvf"},
        NameCase{"AddressStaysAsItIs", false, 1, 1, "192.168.1.20", "192.168.1.20/20260302/camera 01/Realtime file/20260302-135950-01.dvf"},
        NameCase{"DvrDefaultPort", false, 1, 1, "S", "S/20260302/camera 01/Realtime file/20260302-135950-01.dvf", 9000},
        NameCase{"DvrOtherPort", false, 1, 2, "S", "S_9001/20260302/camera 01/Remote file/20260302-135950-01.dvf", 9001},
        NameCase{"CameraPortNotNamed", true, 1, 1, "S", "S/20260302/20260302-135950.dvf", 8001},
        // The server folder with its port keeps to the 47 bytes of a server text.
        NameCase{"DvrPortFillsTheServerFolder", false, 1, 1, kLong41.c_str(),
                 "sssssssssssssssssssssssssssssssssssssssss_19000/20260302/camera 01/Realtime file/20260302-135950-01.dvf",
                 19000},
        NameCase{"DvrPortPastTheServerFolder", false, 1, 1, kLong47.c_str(), nullptr, 19000},
        NameCase{"CameraPortNeverPastIt", true, 1, 1, kLong47.c_str(),
                 "sssssssssssssssssssssssssssssssssssssssssssssss/20260302/20260302-135950.dvf", 19000},
        NameCase{"ServerWithSlashes", true, 1, 1, "../a/b\\c", ".._a_b_c/20260302/20260302-135950.dvf"},
        NameCase{"ServerDotDot", true, 1, 1, "..", "_/20260302/20260302-135950.dvf"},
        NameCase{"ServerDot", true, 1, 1, ".", "_/20260302/20260302-135950.dvf"},
        NameCase{"ServerEmpty", true, 1, 1, "", "_/20260302/20260302-135950.dvf"},
        NameCase{"ServerControl", true, 1, 1, "a\nb\x7f", "a_b_/20260302/20260302-135950.dvf"}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST(WriterNamesLimits, LongTextsFailInsteadOfBeingCut) {
  rectest::ClockScope time;
  rectest::TempDir dir;
  {
    CWriteQZCamFile w(0, 1, kLong47.c_str(), dir.path().c_str());
    // A camera writer adds no port, so a 47-byte server text is accepted.
    EXPECT_EQ(w.CreateFileW(), 1) << "47 bytes fit";
  }
  {
    CWriteQZCamFile w(0, 1, kLong48.c_str(), dir.path().c_str());
    EXPECT_EQ(w.CreateFileW(), 0);
    // Once a text that fits is set, a failed writer can create its file.
    w.SetServerIP("ok");
    EXPECT_EQ(w.CreateFileW(), 1) << "a fitting text heals the writer";
  }
  // Save folders of 63 and 64 bytes.
  std::string save63 = dir.path() + "/" + std::string(62 - dir.path().size(), 'd');
  ASSERT_EQ(save63.size(), 63u);
  {
    CWriteQZCamFile w(0, 1, "s", save63.c_str());
    EXPECT_EQ(w.CreateFileW(), 1);
    CWriteQZCamFile longer(0, 1, "s", (save63 + "x").c_str());
    EXPECT_EQ(longer.CreateFileW(), 0);
  }
  // Relative and empty save folders are refused.
  for (const char* relative : {"Rec/files", "", "./x"}) {
    CWriteQZCamFile w(0, 1, "s", relative);
    EXPECT_EQ(w.CreateFileW(), 0) << relative;
  }
}

// Without a save folder nothing is created anywhere, and the debug sink says
// why.
TEST(WriterNamesLimits, UnsetOrEmptySaveFolderIsRefused) {
  rectest::ClockScope time;
  rectest::DebugLines debug;
  // A default-constructed writer has no save folder.
  CWriteDVRFile unset;
  unset.SetRecordFileType(RECORD_FILE_REALTIME);
  CWriteQZCamFile empty(0, 1, "s", "");
  CWriteDVRFile none(0, 1, "s", nullptr);
  // GetFileName and CreateFileW each fail, for each of the three writers.
  for (CWriteFile* w : std::initializer_list<CWriteFile*>{&unset, &empty, &none}) {
    char path[260] = "x";
    EXPECT_EQ(w->GetFileName(path), 0);
    EXPECT_EQ(w->CreateFileW(), 0);
  }
  // Three writers times two calls each gives six debug lines.
  EXPECT_EQ(debug.With("no save folder set").size(), 6u);
}

// A symbolic link at any level below the save folder is never followed: the
// creation fails and nothing appears where the link points. The save folder
// itself may be a link: that is where the user keeps recordings.
TEST(WriterFolders, LinkBelowTheSaveFolderIsRefusedAtEveryLevel) {
  rectest::ClockScope time;
  struct Kind {
    const char* name;
    bool camera;
    int type;
    std::vector<std::string> levels;
  };
  const std::vector<Kind> kinds = {
      {"live", false, RECORD_FILE_REALTIME, {"S", "20260302", "camera 03", "Realtime file"}},
      {"remote", false, RECORD_FILE_REMOTE, {"S", "20260302", "camera 03", "Remote file"}},
      {"camera", true, RECORD_FILE_REALTIME, {"S", "20260302"}},
  };
  for (const Kind& k : kinds) {
    // A link replaces each level of the path in turn, from the server folder down to the deepest
    // folder.
    for (size_t linked = 0; linked < k.levels.size(); ++linked) {
      SCOPED_TRACE(std::string(k.name) + " level " + k.levels[linked]);
      rectest::TempDir dir;
      rectest::DebugLines debug;
      const std::string save = dir.File("save"), outside = dir.File("outside");
      std::string at = save;
      ASSERT_TRUE(core::CreateDirectory(save));
      ASSERT_TRUE(core::CreateDirectory(outside));
      // Real folders are made for every level above the linked one.
      for (size_t i = 0; i < linked; ++i) ASSERT_TRUE(core::CreateDirectory(at += "/" + k.levels[i]));
      ASSERT_EQ(::symlink(outside.c_str(), (at + "/" + k.levels[linked]).c_str()), 0);
      std::unique_ptr<CWriteFile> w;
      if (k.camera) {
        w.reset(new CWriteQZCamFile(0, 3, "S", save.c_str()));
      } else {
        auto* d = new CWriteDVRFile(0, 3, "S", save.c_str());
        d->SetRecordFileType(k.type);
        w.reset(d);
      }
      char path[260];
      EXPECT_EQ(w->GetFileName(path), 0);
      EXPECT_EQ(w->CreateFileW(), 0);
      // The link points at an empty folder, which must still be empty after the attempt.
      EXPECT_TRUE(std::filesystem::is_empty(outside)) << "written through the link";
      // One line from GetFileName and one from CreateFileW.
      EXPECT_EQ(debug.With("is a symbolic link").size(), 2u);
    }
  }
  rectest::TempDir dir;
  const std::string real = dir.File("real"), linkedSave = dir.File("save");
  ASSERT_TRUE(core::CreateDirectory(real));
  // A link used as the save folder itself is followed, and the file lands inside the real folder.
  ASSERT_EQ(::symlink(real.c_str(), linkedSave.c_str()), 0);
  CWriteQZCamFile w(0, 3, "S", linkedSave.c_str());
  ASSERT_EQ(w.CreateFileW(), 1);
  EXPECT_TRUE(core::FileExists(real + "/S/20260302/20260302-135950.dvf"));
}

// The file and its date folder come from one reading of the clock, even at
// the last millisecond of a day.
class SteppingClock : public core::TestClock {
 public:
  using core::TestClock::TestClock;
  core::SystemTime LocalTime() override {
    core::SystemTime t = core::TestClock::LocalTime();
    // Every reading moves the clock 1 ms, so two separate readings at the day's last millisecond
    // would give two different days.
    AdvanceMs(1);  // every reading moves on
    return t;
  }
};

TEST(WriterNamesLimits, LastMillisecondOfTheDayNamesOneDay) {
  rectest::TempDir dir;
  SteppingClock clock(0, 1772495999999 /* 2026-03-02 23:59:59.999 */, 0);
  // The previous clock is restored after CreateFileW, so other tests see their own clock.
  core::Clock* previous = core::SetClock(&clock);
  CWriteDVRFile w(0, 4, "S", dir.path().c_str());
  w.SetRecordFileType(RECORD_FILE_REALTIME);
  ASSERT_EQ(w.CreateFileW(), 1);
  core::SetClock(previous);
  // The day folder and the file name both carry the day of the single reading.
  EXPECT_EQ(std::string(w.GetFilePath()),
            dir.path() + "/S/20260302/camera 04/Realtime file/20260302-235959-04.dvf");
}

// A name that exists gives way to the next free second's name of the same
// day, whatever holds it (a recording, a planted link, which is not
// followed); past 23:59:59 no name is left and nothing is created.
TEST(WriterNamesLimits, TakenNameGivesWayAndNeverOverwrites) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  const std::string folder = dir.path() + "/S/20260302/camera 03/Realtime file/";
  std::unique_ptr<CWriteDVRFile> first(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S"));
  ASSERT_TRUE(first);
  std::vector<BYTE> f = rectest::FrameBytes(Video(1, true, 10, 100));
  // One record is written so the first file holds data that must survive.
  first->WriteDataToFile(reinterpret_cast<char*>(f.data()), static_cast<DWORD>(f.size()));
  const std::string path = first->GetFilePath();
  EXPECT_EQ(path, folder + "20260302-135950-03.dvf");
  first.reset();
  const auto before = rectest::ReadBytes(path);
  const std::string target = dir.path() + "/target";
  core::WriteWholeFile(target, "keep");
  // A link is planted at the next second's name, pointing at a file that must not be touched.
  ASSERT_EQ(::symlink(target.c_str(), (folder + "20260302-135951-03.dvf").c_str()), 0);
  // Half a second later the clock is still in the same second, so that name is taken and the name
  // after it is taken too, which pushes the writer two seconds on.
  time.clock.AdvanceMs(500);  // the same second
  std::unique_ptr<CWriteDVRFile> next(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S"));
  ASSERT_TRUE(next);
  EXPECT_EQ(std::string(next->GetFilePath()), folder + "20260302-135952-03.dvf");
  next.reset();
  // Neither the earlier recording nor the link's target is overwritten.
  EXPECT_EQ(rectest::ReadBytes(path), before);
  std::string kept;
  core::ReadWholeFile(target, &kept);
  EXPECT_EQ(kept, "keep");
  // The camera's names (no camera part) alike.
  CWriteQZCamFile cam1(0, 3, "S", dir.path().c_str()), cam2(0, 3, "S", dir.path().c_str());
  ASSERT_EQ(cam1.CreateFileW(), 1);
  ASSERT_EQ(cam2.CreateFileW(), 1);
  EXPECT_EQ(std::string(cam2.GetFilePath()), dir.path() + "/S/20260302/20260302-135951.dvf");

  // Starts 1.5 seconds before the end of the day, so only two names are left in it.
  rectest::ClockScope late(1772495998500 /* 2026-03-02 23:59:58.500 */);
  // Writer a takes the day's second to last second and b takes its last one.
  std::unique_ptr<CWriteDVRFile> a(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S"));
  std::unique_ptr<CWriteDVRFile> b(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::string(b->GetFilePath()), folder + "20260302-235959-03.dvf");
  // A third writer finds no free name and fails instead of moving to the next day.
  EXPECT_EQ(rectest::OpenDvrWriter(dir.path(), rectest::Cif(), 3, "S"), nullptr) << "no name is left in the day";
  // Failing also creates no folder for the next day.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/S/20260303"));
}

}  // namespace
