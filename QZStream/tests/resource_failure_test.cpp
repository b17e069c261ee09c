// What the host sees when the process runs out of what a call or a worker
// needs: descriptors, threads, memory. The call fails with its documented
// result, a failed worker ends its own channel with MSG_THREAD_FAILED, and
// the host and its other channels go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FactoryManager.h"
#include "HostMessages.h"
#include "Mp4PlaybackClient.h"
#include "Mp4StreamClient.h"
#include "PlaybackClient.h"
#include "QZStream.h"
#include "StreamClient.h"
#include "WriteDVRFile.h"
#include "core/syscalls.h"
#include "dvf_fixture.h"
#include "failing_new.h"
#include "live_client_fixture.h"
#include "msg/msg_target.h"
#include "record_fixture.h"
#include "watched_client.h"

namespace {

using livetest::Render;
using livetest::WaitFor;
using qztest::FailingNew;
using qztest::NewOn;

constexpr int kScreen = 3;

dvrsim::ServerConfig LoopingServer() {
  dvrsim::ServerConfig cfg = livetest::CifServer();
  cfg.delivery.loop = true;
  cfg.delivery.pauseMs = 2;
  return cfg;
}

bool Connect(CStreamClient& c, uint16_t port, const std::string& saveDir, HWND wnd, int recordFlag) {
  if (!c.InitClient(Render(), "127.0.0.1", port, kScreen, 7, recordFlag, MAIN_STREAM)) return false;
  c.SetPreviewVideoFlag(0);
  c.SetMsgWndHandel(wnd);
  c.SetRecordSaveDir(saveDir.c_str());
  return c.OnConnect() == 1;
}

// The descriptors of this process that name something below `dir`.
int OpenBelow(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link;
    const std::string target = std::filesystem::read_symlink(e.path(), link).string();
    if (!link && target.rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

uintmax_t RecordedBytes(const std::string& dir) {
  uintmax_t total = 0;
  for (const auto& f : rectest::DvfFiles(dir)) total += std::filesystem::file_size(f);
  return total;
}

// ---- Threads ----------------------------------------------------------------

// OnPlay whose first or second thread the system refuses: 0, and the
// recording the record flag began is stopped, closed and announced.
TEST(IntegrationResourceFailure, RefusedThreadLeavesNoRecording) {
  for (int refused : {1, 2}) {
    SCOPED_TRACE(refused);
    rectest::TempDir dir;
    rectest::ClockScope time;
    msg::RecordingTarget host;
    dvrsim::StreamServer server(LoopingServer());
    ASSERT_TRUE(server.Start());
    CMp4StreamClient c;
    ASSERT_TRUE(Connect(c, server.Port(), dir.path(), &host, 1));
    ASSERT_EQ(c.OnRun(), 1);
    {
      core::testing::FailNth fail(core::testing::Call::ThreadCreate, refused, EAGAIN);
      EXPECT_EQ(c.OnPlay(), 0);
    }
    EXPECT_EQ(c.IsRecording(), 0);
    EXPECT_EQ(OpenBelow(dir.path()), 0);
    for (const auto& f : rectest::DvfFiles(dir.path())) {
      EXPECT_EQ(host.CountOf(MSG_RECORD_FILE_CLOSED), 1u) << f;
    }
    c.OnStop();
  }
}

// ---- Descriptors ------------------------------------------------------------

// Run in a child process: with every descriptor below the limit taken, each
// Create gives null and says why, the recording channel already running goes
// on growing its file, and once descriptors are back a Create succeeds.
int CreateAtDescriptorLimit() {
  rectest::TempDir dir;
  rectest::DebugLines debug;
  dvrsim::StreamServer server(LoopingServer());
  if (!server.Start()) return 10;
  CFactoryManager* manager = CFactoryManager::GetFactoryManager();
  if (manager == nullptr || manager->InitFactoryManager() != 1) return 11;
  CStreamClient* running = manager->CreateDVRStreamClient();
  if (running == nullptr || !Connect(*running, server.Port(), dir.path(), nullptr, 1) ||
      running->OnRun() != 1 || running->OnPlay() != 1)
    return 12;
  if (!WaitFor([&] { return RecordedBytes(dir.path()) > 0; }, 20000)) return 13;
  // The recording's size, through a descriptor taken before the limit.
  const std::vector<std::string> files = rectest::DvfFiles(dir.path());
  if (files.size() != 1) return 14;
  const int recording = ::open(files[0].c_str(), O_RDONLY | O_CLOEXEC);
  auto size = [recording] {
    struct stat st {};
    return ::fstat(recording, &st) == 0 ? st.st_size : -1;
  };

  // Each kind made and freed once: UBSan checks an object's type through a
  // pipe the first time it meets it, which the limit would refuse.
  manager->FreeStreamClient(manager->CreateDVRStreamClient());
  manager->FreeStreamClient(manager->CreateDVRFileStreamClient());
  manager->FreeStreamClient(manager->CreateQZCamStreamClient());
  manager->FreePlaybackClient(manager->CreateDVRPlaybackClient());
  try {
    throw std::runtime_error("the error a refused descriptor gives");
  } catch (const std::exception& e) {
    if (e.what() == nullptr) return 17;
  }

  rlimit before{};
  getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = 256;
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 15;
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  if (errno != EMFILE) return 16;
  const off_t grown = size();

  int result = 0;
  if (manager->CreateDVRStreamClient() != nullptr) result = 20;
  if (manager->CreateDVRFileStreamClient() != nullptr) result = 21;
  if (manager->CreateQZCamStreamClient() != nullptr) result = 22;
  if (manager->CreateDVRPlaybackClient() != nullptr) result = 23;
  if (debug.With("Create client failed").size() != 4) result = 24;
  // Recording needs no new descriptor: the file goes on growing.
  if (result == 0 && !WaitFor([&] { return size() > grown + 4096; }, 20000)) result = 25;
  if (running->IsRecording() != 1) result = 26;

  for (int fd : taken) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &before);
  ::close(recording);
  CStreamClient* later = manager->CreateDVRStreamClient();
  if (result == 0 && later == nullptr) result = 27;
  manager->FreeStreamClient(later);
  manager->FreeStreamClient(running);
  return result;
}

TEST(IntegrationResourceFailure, CreateAtTheDescriptorLimitGivesNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(CreateAtDescriptorLimit()), ::testing::ExitedWithCode(0), "");
}

// ---- Memory -----------------------------------------------------------------

// Memory that runs out on the worker threads while a channel streams (its
// connection lost, so the receive thread must make a new one): the channel
// ends with MSG_THREAD_FAILED, and the host and another channel go on.
TEST(IntegrationResourceFailure, WorkerOutOfMemoryEndsItsChannel) {
  livetest::Timings timings(20, 2000);
  rectest::TempDir dir;
  msg::RecordingTarget host;
  dvrsim::ServerConfig cfg = LoopingServer();
  cfg.faults.closeAfter = 8;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  livetest::Watched<CMp4StreamClient> c;
  ASSERT_TRUE(Connect(c, server.Port(), dir.path(), &host, 0));
  ASSERT_EQ(c.OnRun(), 1);
  ASSERT_EQ(c.OnPlay(), 1);
  // Both threads in their loops: a picture came out.
  ASSERT_TRUE(WaitFor([&] { return c.Pictures() >= 1; }, 20000));
  {
    FailingNew fail(NewOn::kWorkerThreads, 1, INT_MAX / 2);
    ASSERT_TRUE(WaitFor([&] { return host.CountOf(MSG_THREAD_FAILED) >= 1; }, 20000))
        << fail.Calls() << " allocations on the workers, " << server.Connections() << " connections";
    EXPECT_GT(fail.Failures(), 0);
  }
  for (const auto& m : host.Messages()) {
    if (m.message == MSG_THREAD_FAILED) {
      EXPECT_EQ(m.lParam, kScreen);
    }
  }
  EXPECT_EQ(c.OnStop(), 1);

  dvrsim::StreamServer other(LoopingServer());
  ASSERT_TRUE(other.Start());
  CMp4StreamClient next;
  ASSERT_TRUE(Connect(next, other.Port(), dir.path(), &host, 0));
  ASSERT_EQ(next.OnRun(), 1);
  ASSERT_EQ(next.OnPlay(), 1);
  EXPECT_TRUE(WaitFor([&] { return other.RecordsSent() >= 4; }, 20000));
  next.OnStop();
}

// Runs `call` with the host thread's allocation number 1, 2, ... failing in
// turn until one run needs no more allocations than that. No exception
// leaves the call; a run in which an allocation failed gives `failure`,
// or, where `absorbed` allows it, `success` (a part the call does without,
// such as a schedule that is read again later).
template <class Setup, class Call>
void EachAllocationFails(Setup setup, Call call, int failure, int success, bool absorbed = false) {
  for (int nth = 1; nth < 400; ++nth) {
    setup();
    int result = -1;
    int failures;
    {
      FailingNew fail(NewOn::kThisThread, nth);
      try {
        result = call();
      } catch (...) {
        ADD_FAILURE() << "an exception left the call at allocation " << nth;
      }
      failures = fail.Failures();
    }
    if (failures == 0) {
      EXPECT_EQ(result, success) << "with all its memory";
      return;
    }
    if (absorbed && result == success) continue;
    EXPECT_EQ(result, failure) << "allocation " << nth;
  }
  ADD_FAILURE() << "the call never ran with all its memory";
}

TEST(ResourceFailure, InitDllGlobalDataOutOfMemoryGivesZero) {
  rectest::TempDir dir;
  const std::string db = dir.File("empty.db");  // opens, holds no schedule table
  std::ofstream(db).close();
  EachAllocationFails([] {}, [&] { return InitDllGlobalData(db.c_str()); }, 0, 1);
}

// The recording writers' calls, which a host may make itself: each gives
// its failure result, and the writer can still be closed and deleted.
TEST(ResourceFailure, WriterCallsOutOfMemoryGiveTheirFailure) {
  rectest::TempDir dir;
  std::unique_ptr<CWriteDVRFile> w;
  const auto fresh = [&] {
    w = std::make_unique<CWriteDVRFile>(0, 3, "10.0.0.5", dir.path().c_str());
    w->SetRecordFileType(RECORD_FILE_REALTIME);
  };
  EachAllocationFails(fresh, [&] { return w->CreateFileW(); }, 0, 1);
  std::vector<char> frame(64, 0);
  EachAllocationFails(
      [&] {
        fresh();
        ASSERT_EQ(w->CreateFileW(), 1);
        w->PreWriteFileHead();
      },
      [&] {
        w->WriteDataToFile(frame.data(), static_cast<DWORD>(frame.size()));
        w->CloseFile();
        w.reset();
        return 1;
      },
      1, 1);
}

TEST(IntegrationResourceFailure, OnRunOutOfMemoryGivesZero) {
  rectest::TempDir dir;
  dvrsim::StreamServer server(LoopingServer());
  ASSERT_TRUE(server.Start());
  CMp4StreamClient c;
  EachAllocationFails([&] { ASSERT_TRUE(Connect(c, server.Port(), dir.path(), nullptr, 0)); },
                      [&] { return c.OnRun(); }, 0, 1, true);
  c.OnStop();
}

TEST(ResourceFailure, PlaybackOnPlayOutOfMemoryGivesZero) {
  dvftest::TempDir dir;
  dvftest::DvfSpec spec;
  spec.records = {dvftest::MakeRecord(FRAME_KIND_VIDEO, 0, std::vector<BYTE>(64, 0))};
  const std::string path = dir.File("clip.dvf");
  dvftest::WriteBytes(path, dvftest::DvfBytes(spec));
  std::unique_ptr<CMp4PlaybackClient> p;
  EachAllocationFails(
      [&] {
        if (p) p->OnStop();
        p = std::make_unique<CMp4PlaybackClient>();
        ASSERT_EQ(p->InitClient(Render(), path.c_str(), kScreen), 1);
      },
      [&] { return p->OnPlay(); }, 0, 1);
  p->OnStop();
}

}  // namespace
