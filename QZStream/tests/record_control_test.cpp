// The record control without sockets: records fed to the hand-off as the
// receive thread would, a test clock for the hours, and the independent
// reader over every file left behind.
#include <errno.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostMessages.h"
#include "core/syscalls.h"
#include "core/text.h"
#include "msg/msg_target.h"
#include "record/RecordControl.h"
#include "record_fixture.h"

namespace {

using rectest::Audio;
using rectest::Video;

constexpr int64_t k1400 = 1772460000000;  // 2026-03-02 14:00:00 UTC

// One channel: the members a client would hold, the stream it receives and
// where its files go.
struct Channel {
  explicit Channel(const std::string& saveDir, int camera = 3, HWND wnd = nullptr) : save(saveDir) {
    source.cameraId = camera;
    source.server = "S";
    source.saveDir = save.c_str();
    source.msgWnd = wnd;
  }
  RecordControl<CWriteDVRFile> Control() { return m.Control(); }
  bool Begin() { return Control().Begin(source, stream); }
  bool Stop() { return Control().Stop(); }
  void Feed(const dvrsim::Record& r) {
    std::vector<BYTE> b = rectest::FrameBytes(r, FrameHeadSizeForVersion(stream.version));
    Control().HandOff(b.data(), b.size(), r.head, stream);
    if (r.head.byKind == FRAME_KIND_VIDEO) video.push_back(r);
  }
  std::string save;
  RecordSource source;
  RecordStream stream = rectest::Cif();
  RecordingMembers<CWriteDVRFile> m;
  uint32_t seq = 0;
  int frame = 0;                 // of Frames
  std::vector<dvrsim::Record> video;  // every video record fed, in order
};

// Feeds `seconds` of a stream of `fps` frames a second, a key frame at the
// start of every second and an audio frame after each key frame, moving the
// clock along.
void Stream(Channel& ch, core::TestClock& clock, int seconds, int fps = 5) {
  for (int s = 0; s < seconds; ++s) {
    for (int f = 0; f < fps; ++f) {
      const DWORD ts = clock.TickMs();
      ch.Feed(Video(++ch.seq, f == 0, ts, 200));
      if (f == 0) ch.Feed(Audio(++ch.seq, ts, 2048));
      clock.AdvanceMs(1000 / fps);
    }
  }
}

// Feeds `count` more frames of a stream of `fps` frames a second that goes
// on where the last call left it: a key frame (and an audio frame) at every
// whole second of the stream.
void Frames(Channel& ch, core::TestClock& clock, int count, int fps = 5, size_t length = 200) {
  for (int i = 0; i < count; ++i, ++ch.frame) {
    const bool key = ch.frame % fps == 0;
    const DWORD ts = clock.TickMs();
    ch.Feed(Video(++ch.seq, key, ts, length));
    if (key) ch.Feed(Audio(++ch.seq, ts, 2048));
    clock.AdvanceMs(1000 / fps);
  }
}

// The paths that MSG_RECORD_FILE_CLOSED named, sorted.
std::vector<std::string> Announced(msg::RecordingTarget& host) {
  std::vector<std::string> out;
  EXPECT_TRUE(host.Flush());
  for (const auto& m : host.Messages()) {
    _RECORD_FILE_INFO info;
    if (m.message != MSG_RECORD_FILE_CLOSED || m.record.size() != sizeof info) continue;
    std::memcpy(&info, m.record.data(), sizeof info);
    out.push_back(info.szFilePath);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// In every file a picture that is not a key frame directly follows, among
// the video records, the picture fed before it: no picture follows a gap.
// The count of video records in each file.
std::vector<size_t> ExpectNoPictureAfterAGap(const std::vector<std::string>& files, const Channel& ch) {
  std::map<std::vector<BYTE>, size_t> fed;
  for (size_t i = 0; i < ch.video.size(); ++i) fed[ch.video[i].payload] = i;
  std::vector<size_t> counts;
  for (const auto& f : files) {
    const std::vector<uint8_t> bytes = rectest::ReadBytes(f);
    const dvfcheck::Report r = dvfcheck::CheckBytes(bytes, dvfcheck::Options());
    size_t previous = SIZE_MAX, count = 0;
    for (const auto& rec : r.records) {
      if (rec.kind != 0) continue;
      ++count;
      auto at = fed.find(dvfcheck::PayloadOf(bytes, rec));
      if (at == fed.end()) {
        ADD_FAILURE() << f << ": a record at " << rec.offset << " that was never fed";
        continue;
      }
      if (!rec.key && at->second != previous + 1) {
        ADD_FAILURE() << f << ": picture " << at->second << " follows picture " << previous;
      }
      previous = at->second;
    }
    counts.push_back(count);
  }
  return counts;
}

std::vector<std::string> NamesOf(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.substr(f.rfind('/') + 1));
  return out;
}

// Every file is a good closed recording that starts with a key frame.
void ExpectGoodFiles(const std::vector<std::string>& files, const std::string& saveDir) {
  dvfcheck::Options o;
  o.firstRecordKey = true;
  for (const auto& f : files) {
    dvfcheck::Report r = dvfcheck::CheckFile(f, o);
    for (const auto& p : r.problems) ADD_FAILURE() << f << ": " << p;
    for (const auto& p : dvfcheck::CheckPath(f, saveDir, dvfcheck::Layout::kDvr)) ADD_FAILURE() << p;
  }
}

// A save folder, the test clock (13:59:50) and a host window for the
// channels of a test.
class RecordControlChannels : public ::testing::Test {
 protected:
  rectest::TempDir dir;
  rectest::ClockScope time;
  msg::RecordingTarget host;
};

TEST_F(RecordControlChannels, BeginMidGroupWritesFromTheNextKeyFrame) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  EXPECT_EQ(ch.m.record, 1);
  ch.Feed(Video(1, false, 1000));
  ch.Feed(Audio(2, 1000));
  ch.Feed(Video(3, false, 1040));
  EXPECT_EQ(ch.m.hasBegun, 0);
  ch.Feed(Video(4, true, 1080));
  EXPECT_EQ(ch.m.hasBegun, 1);
  ch.Feed(Audio(5, 1090));
  ch.Feed(Video(6, false, 1120));
  EXPECT_TRUE(ch.Stop());
  EXPECT_EQ(ch.m.record, 0);
  EXPECT_EQ(ch.m.writer, nullptr);
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), 1u);
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  ExpectGoodFiles(files, dir.path());
  dvfcheck::Report r = dvfcheck::CheckFile(files[0], dvfcheck::Options());
  EXPECT_EQ(r.videoRecords, 2u);
  EXPECT_EQ(r.audioRecords, 6u);
  EXPECT_EQ(r.duration, 40u);
}

struct HourCase {
  const char* name;
  int64_t beginAt;
  std::vector<int> runs;  // seconds of stream, then seconds of silence, alternately
  std::vector<std::string> files;
};

class RecordHours : public ::testing::TestWithParam<HourCase> {};

TEST_P(RecordHours, FilesRollOverAtTheTopOfTheHour) {
  const HourCase& c = GetParam();
  rectest::TempDir dir;
  rectest::ClockScope time(c.beginAt);
  msg::RecordingTarget host;
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  for (size_t i = 0; i < c.runs.size(); ++i) {
    if (i % 2 == 0) {
      Stream(ch, time.clock, c.runs[i], 1);
    } else {
      time.clock.AdvanceMs(static_cast<uint64_t>(c.runs[i]) * 1000);
    }
  }
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files), c.files);
  ExpectGoodFiles(files, dir.path());
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), c.files.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordHours,
    ::testing::Values(
        // Across 14:00 with a key frame every second: one new file, none at 14:01.
        HourCase{"Across1400Once", rectest::kDefaultStartMs, {140},
                 {"20260302-135950-03.dvf", "20260302-140000-03.dvf"}},
        // No key frame in 14:02-14:09: the latch stays set, 15:00 brings no file.
        HourCase{"StuckLatch", rectest::kDefaultStartMs, {100, 660, 3000},
                 {"20260302-135950-03.dvf", "20260302-140000-03.dvf"}},
        HourCase{"EveryHour", rectest::kDefaultStartMs, {3700},
                 {"20260302-135950-03.dvf", "20260302-140000-03.dvf", "20260302-150000-03.dvf"}},
        // Begun in minute 00: its own first key frame does not roll it over.
        HourCase{"BeginAt140030", k1400 + 30000, {120}, {"20260302-140030-03.dvf"}},
        // Begun later in an hour after a recording had set the latch.
        HourCase{"BeginAt1430", k1400 + 1800000, {1830}, {"20260302-143000-03.dvf", "20260302-150000-03.dvf"}}),
    [](const ::testing::TestParamInfo<HourCase>& i) { return std::string(i.param.name); });

// Local time from the system's time-zone database for the scope (TZ set to
// `zone`), over the test clock's wall time.
class ZoneClock : public core::TestClock {
 public:
  ZoneClock(const char* zone, int64_t unixMs) : core::TestClock(100000, unixMs, 0) {
    if (const char* tz = getenv("TZ")) previous_ = tz, hadZone_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneClock() override {
    if (hadZone_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  core::SystemTime LocalTime() override {
    const int64_t ms = UnixMs();
    const time_t secs = static_cast<time_t>(ms / 1000);
    std::tm t{};
    localtime_r(&secs, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_wday, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
            static_cast<int>(ms % 1000)};
  }

 private:
  std::string previous_;
  bool hadZone_ = false;
};

struct RepeatCase {
  const char* name;
  const char* zone;  // null: local time is UTC
  int64_t startMs;
  int firstSeconds;     // recorded from the start
  int64_t setBackToMs;  // then the wall clock is set to this (0: not set back)
  int thenSeconds;      // and recorded so long
  int keyEvery;         // frames, at 10 frames a second
  std::vector<std::string> names;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class RecordRepeatedHours : public ::testing::TestWithParam<RepeatCase> {};

// Local time passes the top of an hour that was recorded before: the
// rollover's name is taken, the next second's is made at once, and every
// picture fed is in a file, after the picture fed before it; the file is
// open all along, and nothing is overwritten (no picture of the first pass
// goes missing).
TEST_P(RecordRepeatedHours, RepeatedHourLosesNoPictureAndOverwritesNothing) {
  const RepeatCase& c = GetParam();
  rectest::TempDir dir;
  std::unique_ptr<core::TestClock> clock(c.zone != nullptr ? new ZoneClock(c.zone, c.startMs)
                                                           : new core::TestClock(100000, c.startMs, 0));
  struct Restore {
    core::Clock* previous;
    ~Restore() { core::SetClock(previous); }
  } restore{core::SetClock(clock.get())};  // however the test ends
  msg::RecordingTarget host;
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  int closedFeeds = 0;
  auto record = [&](int seconds) {
    for (int i = 0; i < seconds * 10; ++i, ++ch.frame) {
      const bool key = ch.frame % c.keyEvery == 0;
      const DWORD ts = clock->TickMs();
      ch.Feed(Video(++ch.seq, key, ts, 200));
      if (key) ch.Feed(Audio(++ch.seq, ts, 2048));
      closedFeeds += ch.m.fileOpen == 0;
      clock->AdvanceMs(100);
    }
  };
  record(c.firstSeconds);
  if (c.setBackToMs != 0) clock->SetUnixMs(c.setBackToMs);
  record(c.thenSeconds);
  ASSERT_TRUE(ch.Stop());
  EXPECT_EQ(closedFeeds, 0) << "IsRecording said 0";
  const auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files), c.names);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(Announced(host), files);
  const std::vector<size_t> counts = ExpectNoPictureAfterAGap(files, ch);
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), size_t{0}), ch.video.size()) << "pictures lost";
}

constexpr int64_t kBerlin015950 = 1792886390000;  // 2026-10-25 01:59:50 CEST (23:59:50 UTC the day before)

INSTANTIATE_TEST_SUITE_P(
    Table, RecordRepeatedHours,
    ::testing::Values(
        // A key frame every 0.4 s; 14:06 set back to 13:59:55.
        RepeatCase{"ClockSetBackOverAnHour", nullptr, rectest::kDefaultStartMs, 370, rectest::kDefaultStartMs + 5000,
                   20, 4, {"20260302-135950-03.dvf", "20260302-140000-03.dvf", "20260302-140001-03.dvf"}},
        // 00:03 set back to 23:59:58 the day before.
        RepeatCase{"ClockSetBackAcrossMidnight", nullptr, 1772495990000 /* 2026-03-02 23:59:50 */, 190,
                   1772495998000, 10, 4,
                   {"20260302-235950-03.dvf", "20260303-000000-03.dvf", "20260303-000001-03.dvf"}},
        // 03:00 CEST becomes 02:00 CET: 02:00:00 comes twice.
        RepeatCase{"BerlinAutumnChange", "Europe/Berlin", kBerlin015950, 3620, 0, 0, 4,
                   {"20261025-015950-03.dvf", "20261025-020000-03.dvf", "20261025-020001-03.dvf"}},
        RepeatCase{"BerlinAutumnChangeKeyEvery10s", "Europe/Berlin", kBerlin015950, 3620, 0, 0, 100,
                   {"20261025-015950-03.dvf", "20261025-020000-03.dvf", "20261025-020001-03.dvf"}}),
    [](const ::testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

// The name the rollover asks for is taken (by anything: here a file that is
// not a recording): the file of the next second is made at once, and the
// rollover's key frame opens it; nothing is overwritten.
TEST_F(RecordControlChannels, TakenRolloverNameGivesWayToTheNextSecond) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  const std::string taken = dir.path() + "/S/20260302/camera 03/Realtime file/20260302-140000-03.dvf";
  ASSERT_TRUE(core::WriteWholeFile(taken, "not ours"));
  Stream(ch, time.clock, 13, 5);
  EXPECT_EQ(ch.m.fileOpen, 1);
  ASSERT_TRUE(ch.Stop());
  std::string kept;
  core::ReadWholeFile(taken, &kept);
  EXPECT_EQ(kept, "not ours");
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(NamesOf(files),
            (std::vector<std::string>{"20260302-135950-03.dvf", "20260302-140000-03.dvf", "20260302-140001-03.dvf"}));
  files.erase(files.begin() + 1);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(Announced(host), files);
  EXPECT_EQ(ExpectNoPictureAfterAGap(files, ch), (std::vector<size_t>{50, 15}));
}

// Two recordings of one camera (its main and sub stream in two windows)
// ask for the same names in the same second: the second one takes the next
// second's, at its start and at the top of the hour, and both record every
// picture.
TEST_F(RecordControlChannels, TwoRecordingsOfOneCameraBothRecord) {
  Channel a(dir.path()), b(dir.path());
  ASSERT_TRUE(a.Begin());
  EXPECT_TRUE(b.Begin());
  EXPECT_EQ(b.m.fileOpen, 1);
  for (int frame = 0; frame < 15 * 5; ++frame) {  // 15 s, a key frame each second
    const DWORD ts = time.clock.TickMs();
    for (Channel* ch : {&a, &b}) ch->Feed(Video(++ch->seq, frame % 5 == 0, ts, 200));
    EXPECT_EQ(b.m.fileOpen, 1);
    time.clock.AdvanceMs(200);
  }
  ASSERT_TRUE(a.Stop());
  ASSERT_TRUE(b.Stop());
  const auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files), (std::vector<std::string>{"20260302-135950-03.dvf", "20260302-135951-03.dvf",
                                                      "20260302-140000-03.dvf", "20260302-140001-03.dvf"}));
  ExpectGoodFiles(files, dir.path());
  // The two feed alike records: each picture is in one file of each.
  const std::vector<size_t> counts = ExpectNoPictureAfterAGap(files, a);
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), size_t{0}), 2 * a.video.size());
}

// A save folder that cannot take the recording: nothing is open, the debug
// sink says why once, and the next key frame a second after the folder
// became writable starts the file.
TEST_F(RecordControlChannels, ReadOnlyFolderMadeWritableStartsAtTheNextRetry) {
  rectest::DebugLines debug;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  // Root ignores the mode: the folder refuses the same way through the
  // system-call table.
  std::unique_ptr<core::testing::FailNth> rootRefused;
  if (::geteuid() == 0) rootRefused.reset(new core::testing::FailNth(core::testing::Call::Mkdirat, 1, EACCES, 1 << 30));
  Channel ch(dir.path());
  EXPECT_FALSE(ch.Begin());
  Stream(ch, time.clock, 4);
  EXPECT_EQ(ch.m.fileOpen, 0);
  unsigned short folder[260] = {'x'};
  ch.Control().GetSavePath(folder);
  EXPECT_EQ(folder[0], 0);
  EXPECT_TRUE(rectest::DvfFiles(dir.path()).empty());
  EXPECT_EQ(debug.With("record: ").size(), 1u) << "one reason for the run of failures";
  EXPECT_EQ(debug.With("Permission denied").size(), 1u);

  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  rootRefused.reset();
  Stream(ch, time.clock, 2);  // 13:59:54 to 13:59:56
  EXPECT_EQ(ch.m.fileOpen, 1);
  ASSERT_TRUE(ch.Stop());
  const auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135954-03.dvf"}) << "within 2 s";
  ExpectGoodFiles(files, dir.path());
}

struct StopCase {
  const char* name;
  bool begin;
  int stops;
  bool firstResult;
  size_t messages;
};

class RecordStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RecordStops, StopActsOnlyOnARecording) {
  const StopCase& c = GetParam();
  rectest::TempDir dir;
  rectest::ClockScope time;
  msg::RecordingTarget host;
  Channel ch(dir.path(), 3, &host);
  if (c.begin) {
    ASSERT_TRUE(ch.Begin());
  }
  for (int i = 0; i < c.stops; ++i) EXPECT_EQ(ch.Stop(), i == 0 && c.firstResult) << "stop " << i;
  EXPECT_EQ(ch.m.record | ch.m.recordStarted | ch.m.hasBegun, 0);
  EXPECT_FALSE(ch.m.wantedEvent.IsSet());
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordStops,
                         ::testing::Values(StopCase{"NotRecording", false, 1, false, 0},
                                           StopCase{"Recording", true, 1, true, 1},
                                           StopCase{"Twice", true, 2, true, 1}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

TEST_F(RecordControlChannels, BeginWhileRecordingClosesOnceEvenInTheSameSecond) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  Stream(ch, time.clock, 1);
  // A second later: the current file is announced, a new one opens.
  ASSERT_TRUE(ch.Begin());
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), 1u);
  ch.Feed(Video(++ch.seq, true, time.clock.TickMs()));
  // In the same second: the name repeats, and the next second's is taken.
  EXPECT_TRUE(ch.Begin());
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(host.Count(), 2u);
  EXPECT_EQ(ch.m.record, 1);
  EXPECT_EQ(ch.m.fileOpen, 1);
  ch.Feed(Video(++ch.seq, true, 1));
  time.clock.AdvanceMs(1000);
  Stream(ch, time.clock, 2);
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files),
            (std::vector<std::string>{"20260302-135950-03.dvf", "20260302-135951-03.dvf", "20260302-135952-03.dvf"}));
  ExpectGoodFiles(files, dir.path());
}

TEST_F(RecordControlChannels, SavePathIsTheCurrentFilesFolder) {
  Channel ch(dir.path());
  unsigned short folder[260];
  folder[0] = 'x';
  ch.Control().GetSavePath(folder);
  EXPECT_EQ(folder[0], 0) << "not recording: empty";
  ch.Control().GetSavePath(nullptr);
  ASSERT_TRUE(ch.Begin());
  ch.Control().GetSavePath(folder);
  std::u16string got;
  for (unsigned short* p = folder; *p; ++p) got.push_back(static_cast<char16_t>(*p));
  EXPECT_EQ(core::Utf16ToUtf8(got), dir.path() + "/S/20260302/camera 03/Realtime file");
}

// A stream whose size changes (reconnect, stream switch) goes on in a new
// file from its next key frame, with its own head; before anything was
// recorded the head just takes the new size.
TEST_F(RecordControlChannels, ChangedStreamStartsANewFileAtItsKeyFrame) {
  Channel ch(dir.path());
  ch.stream.width = 704;
  ASSERT_TRUE(ch.Begin());
  ch.stream = rectest::Cif();
  Stream(ch, time.clock, 2);
  ch.stream.width = 704;
  ch.stream.height = 576;
  ch.Feed(Video(++ch.seq, false, time.clock.TickMs()));  // in no file: its key frame was not written
  Stream(ch, time.clock, 2);
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  ExpectGoodFiles(files, dir.path());
  dvfcheck::Report a = dvfcheck::CheckFile(files[0], dvfcheck::Options());
  dvfcheck::Report b = dvfcheck::CheckFile(files[1], dvfcheck::Options());
  EXPECT_EQ(a.width, 352);
  EXPECT_EQ(a.videoRecords, 10u);
  EXPECT_EQ(b.width, 704);
  EXPECT_EQ(b.height, 576);
  EXPECT_EQ(b.videoRecords, 10u);
}

// A second BeginRecord before anything reached the file (motion found at the
// start of a recording) goes on in that file: no empty file is announced and
// the first group of pictures is not lost to a same-second name. A Begin for
// another folder still starts over there.
TEST_F(RecordControlChannels, BeginBeforeTheFirstKeyFrameKeepsItsFile) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  CWriteDVRFile* first = ch.m.writer;
  ch.Feed(Video(++ch.seq, false, time.clock.TickMs()));
  ASSERT_TRUE(ch.Begin());
  EXPECT_EQ(ch.m.writer, first);
  EXPECT_EQ(host.Count(), 0u);
  Frames(ch, time.clock, 10);
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135950-03.dvf"});
  EXPECT_EQ(Announced(host), files);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(dvfcheck::CheckFile(files[0], dvfcheck::Options()).videoRecords, 10u);

  const std::string other = dir.File("other");
  time.clock.AdvanceMs(1000);
  ASSERT_TRUE(ch.Begin());
  ch.save = other;
  ch.source.saveDir = ch.save.c_str();
  ASSERT_TRUE(ch.Begin());
  Frames(ch, time.clock, 5);
  ASSERT_TRUE(ch.Stop());
  EXPECT_EQ(rectest::DvfFiles(dir.path()).size(), 3u);
  EXPECT_EQ(rectest::DvfFiles(other).size(), 1u);
}

// A full disk in the middle of a group of pictures, and space again in the
// next one: nothing is written from the failed write to the next key frame,
// and the file goes on from there.
TEST_F(RecordControlChannels, FullDiskLeavesNoPictureAfterTheGap) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  Frames(ch, time.clock, 12);
  {
    core::testing::FailNth full(core::testing::Call::Writev, 1, ENOSPC, 1 << 30);
    Frames(ch, time.clock, 6);  // to the second picture of the next group
  }
  Frames(ch, time.clock, 12);
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(Announced(host), files);
  // 12 before the gap; the 2 left of the group in which space returned are
  // lost too; then 10 from the next key frame on.
  EXPECT_EQ(ExpectNoPictureAfterAGap(files, ch), std::vector<size_t>{22});
}

// A disk that really fills (a tmpfs of 1 MiB; mounting it needs root, and
// the injected failures above stand in for it elsewhere) and has space
// again: the recording goes on from a key frame, with no picture after the
// gap.
// A tmpfs of 1 MiB in `folder`, unmounted at the end of the scope.
struct SmallDisk {
  explicit SmallDisk(const std::string& folder) : path(folder) {
    mounted = core::CreateDirectory(path) &&
              ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  std::string path;
  bool mounted = false;
  std::string why;
};

TEST_F(RecordControlChannels, FilledDiskRecordsOnOnceSpaceReturns) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  SmallDisk small(dir.File("disk"));
  if (!small.mounted) GTEST_SKIP() << "no tmpfs here: " << small.why;
  const std::string& disk = small.path;
  const std::string filler = disk + "/filler";
  ASSERT_TRUE(core::WriteWholeFile(filler, std::string(630 * 1024, 'f')));
  Channel ch(disk, 3, &host);
  ASSERT_TRUE(ch.Begin());
  Frames(ch, time.clock, 22, 5, 40000);  // full within the second group
  ASSERT_TRUE(core::RemoveFile(filler));   // space again within the fifth
  Frames(ch, time.clock, 13, 5, 40000);
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(disk);
  ASSERT_EQ(files.size(), 1u);
  ExpectGoodFiles(files, disk);
  EXPECT_EQ(Announced(host), files);
  const std::vector<size_t> counts = ExpectNoPictureAfterAGap(files, ch);
  EXPECT_LT(counts[0], 30u) << "the disk filled";
  EXPECT_GE(counts[0], 18u) << "what fitted, and the last two groups";
}

// A recording begun on a full disk: a file whose head cannot reach the disk
// is removed, and while the disk stays full nothing is left or announced.
// Once space returns, the file that holds the recording is named after the
// key frame that made it.
TEST_F(RecordControlChannels, RecordingBegunOnAFullDiskAnnouncesNoFileWithoutHead) {
  for (bool spaceReturns : {false, true}) {
    SCOPED_TRACE(spaceReturns);
    // Each pass has a folder, clock and host window of its own.
    rectest::TempDir dir;
    rectest::ClockScope time;
    msg::RecordingTarget host;
    Channel ch(dir.path(), 3, &host);
    {
      core::testing::FailNth fullHead(core::testing::Call::Write, 1, ENOSPC, 1 << 30);
      core::testing::FailNth fullRecords(core::testing::Call::Writev, 1, ENOSPC, 1 << 30);
      EXPECT_FALSE(ch.Begin());
      Frames(ch, time.clock, 17);  // 13:59:50.0 to 13:59:53.4
      if (!spaceReturns) {
        ASSERT_TRUE(ch.Stop());
      }
    }
    if (spaceReturns) {
      Frames(ch, time.clock, 13);
      ASSERT_TRUE(ch.Stop());
    }
    auto files = rectest::DvfFiles(dir.path());
    EXPECT_EQ(Announced(host), files);
    if (!spaceReturns) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135954-03.dvf"});
    ExpectGoodFiles(files, dir.path());
    EXPECT_EQ(ExpectNoPictureAfterAGap(files, ch), std::vector<size_t>{10});
  }
}

// A disk that is full when the recording begins, with a key frame in every
// record: no file counts as open, a file is made at most once a second, and
// the debug sink says why once for the whole run of failures. The first
// attempt after space returns starts the recording.
TEST_F(RecordControlChannels, FullDiskAtTheStartIsTriedOnceASecondAndShown) {
  rectest::DebugLines debug;
  Channel ch(dir.path(), 3, &host);
  int heads = 0;
  {
    core::testing::FailNth fullHead(core::testing::Call::Write, 1, ENOSPC, 1 << 30);
    core::testing::FailNth fullRecords(core::testing::Call::Writev, 1, ENOSPC, 1 << 30);
    EXPECT_FALSE(ch.Begin());
    for (int i = 0; i < 40; ++i) {  // 8 s, 5 key frames a second
      ch.Feed(Video(++ch.seq, true, time.clock.TickMs(), 200));
      ASSERT_EQ(ch.m.fileOpen, 0) << "record " << i;
      unsigned short folder[260] = {'x'};
      ch.Control().GetSavePath(folder);
      ASSERT_EQ(folder[0], 0) << "record " << i;
      time.clock.AdvanceMs(200);
    }
    heads = fullHead.Calls();
  }
  EXPECT_GE(heads, 8);
  EXPECT_LE(heads, 9) << "one file a second, at 13:59:50 to 13:59:58";
  EXPECT_TRUE(rectest::DvfFiles(dir.path()).empty());
  const auto said = debug.With("record: ");
  ASSERT_EQ(said.size(), 1u) << "one line for the run of failures";
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];

  Frames(ch, time.clock, 10);  // 13:59:58 to 14:00:00: the first key frame retries
  EXPECT_EQ(ch.m.fileOpen, 1);
  ASSERT_TRUE(ch.Stop());
  const auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135958-03.dvf"});
  EXPECT_EQ(Announced(host), files);
  ExpectGoodFiles(files, dir.path());
}

// The same on a real disk that is full when the recording begins (a head
// written in part): nothing is left, nothing counts as open, and the
// recording starts once space returns.
TEST_F(RecordControlChannels, RealFullDiskAtTheStartLeavesNothingUntilSpaceReturns) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  SmallDisk small(dir.File("disk"));
  if (!small.mounted) GTEST_SKIP() << "no tmpfs here: " << small.why;
  const std::string filler = small.path + "/filler";
  ASSERT_TRUE(core::WriteWholeFile(filler, std::string((1024 - 8) * 1024, 'f')));
  rectest::DebugLines debug;
  Channel ch(small.path, 3, &host);
  EXPECT_FALSE(ch.Begin());
  Frames(ch, time.clock, 20, 5, 4000);
  EXPECT_EQ(ch.m.fileOpen, 0);
  EXPECT_TRUE(rectest::DvfFiles(small.path).empty());
  EXPECT_EQ(debug.With("record: ").size(), 1u);
  ASSERT_TRUE(core::RemoveFile(filler));
  Frames(ch, time.clock, 10, 5, 4000);
  EXPECT_EQ(ch.m.fileOpen, 1);
  ASSERT_TRUE(ch.Stop());
  const auto files = rectest::DvfFiles(small.path);
  EXPECT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135954-03.dvf"});
  EXPECT_EQ(Announced(host), files);
  ExpectGoodFiles(files, small.path);
}

// A disk that fills during a recording: the debug sink hears of the failed
// writes once for each run of failures, not at every key frame.
TEST_F(RecordControlChannels, FillingDiskSaysWriteFailedOncePerRun) {
  rectest::DebugLines debug;
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  Frames(ch, time.clock, 5);
  for (int run = 0; run < 2; ++run) {
    {
      core::testing::FailNth full(core::testing::Call::Writev, 1, ENOSPC, 1 << 30);
      Frames(ch, time.clock, 15);  // three key frames
    }
    Frames(ch, time.clock, 5);
  }
  ASSERT_TRUE(ch.Stop());
  EXPECT_EQ(debug.With("record: write failed").size(), 2u);
  const auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(ExpectNoPictureAfterAGap(files, ch), std::vector<size_t>{15});
}

// The recording's date folder, server folder or file renamed while it runs:
// the moved file is closed whole but not announced by a path that no longer
// names it, and the next key frame starts a new file in the layout's place.
TEST_F(RecordControlChannels, RenamedFolderGetsANewFileInItsPlace) {
  const std::string first = "S/20260302/camera 03/Realtime file/20260302-135950-03.dvf";
  struct Move {
    const char* renamed;  // below the save folder
    std::string movedFile;
  };
  for (const Move& m : {Move{"S/20260302", "S/20260302.moved/camera 03/Realtime file/20260302-135950-03.dvf"},
                        Move{"S", "S.moved/20260302/camera 03/Realtime file/20260302-135950-03.dvf"},
                        Move{first.c_str(), first + ".moved"}}) {
    SCOPED_TRACE(m.renamed);
    rectest::TempDir dir;
    rectest::ClockScope time;
    msg::RecordingTarget host;
    Channel ch(dir.path(), 3, &host);
    ASSERT_TRUE(ch.Begin());
    Frames(ch, time.clock, 12);
    ASSERT_EQ(::rename(dir.File(m.renamed).c_str(), (dir.File(m.renamed) + ".moved").c_str()), 0);
    Frames(ch, time.clock, 13);  // the rest of this group, then two more
    EXPECT_EQ(ch.m.fileOpen, 1);
    ASSERT_TRUE(ch.Stop());
    const std::vector<std::string> placed{dir.File("S/20260302/camera 03/Realtime file/20260302-135953-03.dvf")};
    EXPECT_EQ(Announced(host), placed);
    ExpectGoodFiles(placed, dir.path());
    EXPECT_EQ(ExpectNoPictureAfterAGap(placed, ch), std::vector<size_t>{10});
    const dvfcheck::Report moved = dvfcheck::CheckFile(dir.File(m.movedFile), dvfcheck::Options());
    EXPECT_TRUE(moved.problems.empty()) << "the moved file is closed whole";
    EXPECT_EQ(moved.videoRecords, 15u);
  }
}

// The recording's folder removed while it runs: the next key frame starts a
// new file (its folders made again), and the host is told of no file that is
// gone.
TEST_F(RecordControlChannels, RemovedFolderGetsANewFileAtTheNextKeyFrame) {
  Channel ch(dir.path(), 3, &host);
  ASSERT_TRUE(ch.Begin());
  Frames(ch, time.clock, 12);
  std::filesystem::remove_all(dir.File("S"));
  Frames(ch, time.clock, 13);  // the rest of this group, then two more
  ASSERT_TRUE(ch.Stop());
  auto files = rectest::DvfFiles(dir.path());
  ASSERT_EQ(NamesOf(files), std::vector<std::string>{"20260302-135953-03.dvf"});
  EXPECT_EQ(Announced(host), files);
  ExpectGoodFiles(files, dir.path());
  EXPECT_EQ(ExpectNoPictureAfterAGap(files, ch), std::vector<size_t>{10});
}

// The file renamed or removed within a second of its creation: the next key
// frame (0.4 s on) starts the new file, so no picture after it is lost.
TEST_F(RecordControlChannels, FileMovedWithinASecondIsReplacedAtTheNextKeyFrame) {
  const std::string file = "S/20260302/camera 03/Realtime file/20260302-135950-03.dvf";
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "renamed");
    rectest::TempDir dir;
    rectest::ClockScope time;
    msg::RecordingTarget host;
    Channel ch(dir.path(), 3, &host);
    ASSERT_TRUE(ch.Begin());
    auto frames = [&](int count) {
      for (int i = 0; i < count; ++i, ++ch.frame) {
        ch.Feed(Video(++ch.seq, ch.frame % 4 == 0, time.clock.TickMs(), 200));
        time.clock.AdvanceMs(100);
      }
    };
    frames(2);
    if (remove) {
      ASSERT_EQ(::unlink(dir.File(file).c_str()), 0);
    } else {
      ASSERT_EQ(::rename(dir.File(file).c_str(), (dir.File(file) + ".moved").c_str()), 0);
    }
    frames(10);
    ASSERT_TRUE(ch.Stop());
    const std::vector<std::string> placed{dir.File(file)};
    EXPECT_EQ(rectest::DvfFiles(dir.path()), placed);
    EXPECT_EQ(Announced(host), placed);
    ExpectGoodFiles(placed, dir.path());
    EXPECT_EQ(ExpectNoPictureAfterAGap(placed, ch), std::vector<size_t>{8}) << "pictures 4 to 11";
    if (!remove) {  // the moved file holds the group begun in it
      EXPECT_EQ(dvfcheck::CheckFile(dir.File(file) + ".moved", dvfcheck::Options()).videoRecords, 4u);
    }
  }
}

// ---- Threads ----------------------------------------------------------------

// A host whose handler of MSG_RECORD_FILE_CLOSED stops the recording, while
// the receive thread's rollover announces a file: nothing deadlocks.
TEST(RecordControlThreads, HostStopsFromInsideTheClosedMessage) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  Channel* channel = nullptr;
  std::atomic<int> stopsThatStopped{0};
  msg::RecordingTarget host([&](const msg::RecordingTarget::Message&) -> LRESULT {
    if (channel->Stop()) ++stopsThatStopped;
    return 0;
  });
  Channel ch(dir.path(), 3, &host);
  channel = &ch;
  ASSERT_TRUE(ch.Begin());
  std::thread receive([&] {
    core::ScopedThreadStopToken token(&ch.m.workerToken);
    Stream(ch, time.clock, 15);  // across 14:00
  });
  receive.join();
  ASSERT_TRUE(host.Flush());
  EXPECT_EQ(stopsThatStopped.load(), 1);
  EXPECT_EQ(host.Count(), 2u) << "the rolled-over file and the stopped one";
  EXPECT_EQ(ch.m.writer, nullptr);
  ExpectGoodFiles(rectest::DvfFiles(dir.path()), dir.path());
}

// The receive thread's own StopRecord (motion) does not wait for itself.
TEST(RecordControlThreads, StopOnTheReceiveThreadDoesNotWaitForItself) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  Channel ch(dir.path());
  ASSERT_TRUE(ch.Begin());
  long ms = 0;
  std::thread receive([&] {
    core::ScopedThreadStopToken token(&ch.m.workerToken);
    Stream(ch, time.clock, 1);
    auto t = std::chrono::steady_clock::now();
    EXPECT_TRUE(ch.Stop());
    ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  });
  receive.join();
  EXPECT_LT(ms, RECORD_STOP_WAIT_MS);
}

TEST(RecordControlThreads, HostBeginsAndStopsWhileSixteenChannelsWrite) {
  rectest::TempDir dir;
  rectest::ClockScope time;
  msg::RecordingTarget host;
  std::vector<std::unique_ptr<Channel>> channels;
  for (int i = 0; i < 16; ++i) channels.emplace_back(new Channel(dir.path(), i, &host));
  for (auto& ch : channels) ASSERT_TRUE(ch->Begin());
  std::atomic<bool> done{false};
  std::vector<std::thread> receivers;
  for (auto& ch : channels) {
    receivers.emplace_back([&, c = ch.get()] {
      core::ScopedThreadStopToken token(&c->m.workerToken);
      uint32_t n = 0;
      while (!done) {
        const DWORD ts = ++n * 40;
        c->Feed(Video(++c->seq, n % 25 == 1, ts, 300));
        if (n % 5 == 0) c->Feed(Audio(++c->seq, ts, 1008));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  std::mt19937 random(24);
  for (int i = 0; i < 120; ++i) {
    Channel& ch = *channels[random() % channels.size()];
    if (random() % 2) {
      ch.Begin();
    } else {
      ch.Stop();
    }
    time.clock.AdvanceMs(random() % 2 ? 1000 : 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  for (auto& t : receivers) t.join();
  for (auto& ch : channels) ch->Stop();
  ASSERT_TRUE(host.Flush());
  auto files = rectest::DvfFiles(dir.path());
  EXPECT_EQ(host.Count(), files.size()) << "every file announced once";
  EXPECT_GE(files.size(), 16u);
  ExpectGoodFiles(files, dir.path());
}

// ---- A recording process that is killed -----------------------------------

TEST(RecordControlKill, KilledRecorderLeavesEveryCompleteRecordReadable) {
  rectest::TempDir dir;
  const std::string save = dir.path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rectest::ClockScope time;  // 13:59:50 throughout: no rollover
    Channel ch(save);
    if (!ch.Begin()) _exit(3);
    for (uint32_t n = 1;; ++n) {
      ch.Feed(Video(n, n % 25 == 1, n * 40, 3000 + (n * 7919) % 20000));
      if (n % 4 == 0) ch.Feed(Audio(n, n * 40, 1500));
    }
  }
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < deadline;) {
    files = rectest::DvfFiles(save);
    if (!files.empty() && std::filesystem::file_size(files[0], ignored) > 2000000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  files = rectest::DvfFiles(save);
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> bytes = rectest::ReadBytes(files[0]);
  dvfcheck::Options o;
  o.closed = false;
  o.firstRecordKey = true;
  dvfcheck::Report r = dvfcheck::CheckBytes(bytes, o);
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_GT(r.videoRecords, 50u);
  for (const auto& rec : r.records) {
    if (rec.kind != 0) continue;
    std::vector<uint8_t> payload = dvfcheck::PayloadOf(bytes, rec);
    const uint32_t seq = wire::GetU32(payload.data());
    EXPECT_TRUE(dvrsim::CheckPatternPayload(seq, payload.data(), payload.size())) << "record at " << rec.offset;
  }
}

}  // namespace
