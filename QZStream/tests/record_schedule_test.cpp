#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Mp4FileStreamClient.h"
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "QZStream.h"
#include "camera_address.h"
#include "core/sync.h"
#include "database/RecordDao.h"
#include "dvrsim/server.h"
#include "live/MicrosecondTime.h"
#include "live_client_fixture.h"
#include "record_fixture.h"

namespace {

struct Row {
  std::string server;
  std::string cameraid;
  int type;
  std::optional<std::string> recordmode;  // nullopt = NULL
};

// A real SQLite file in the host's layout, `cameraid` as TEXT.
void MakeScheduleDatabase(const std::string& path, const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "create table schedule(id integer primary key, server TEXT, cameraid TEXT, "
                         "type INTEGER, recordmode TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "insert into schedule(server, cameraid, type, recordmode) values(?, ?, ?, ?)",
                               -1, &insert, nullptr),
            SQLITE_OK);
  for (const Row& r : rows) {
    sqlite3_bind_text(insert, 1, r.server.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, r.cameraid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, r.type);
    if (r.recordmode) {
      sqlite3_bind_text(insert, 4, r.recordmode->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 4);
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// A temporary folder that also closes the process's database at the end.
class TempDir : public rectest::TempDir {
 public:
  ~TempDir() { g_RecordDao.Close(); }
};

// The week as GetScheduleRecordState reads it, hour by hour.
std::string Week(CStreamClient& client) {
  std::string week;
  for (int day = 0; day < 7; ++day) {
    for (int hour = 0; hour < 24; ++hour) week += client.GetScheduleRecordState(day, hour);
  }
  return week;
}

const std::string kServer = "192.168.0.20";

// 168 hours, mostly 'N', motion on Monday 06:00 (index 30) and some host
// characters, so that a copy shows any shift.
std::string MondaySixWeek() {
  std::string w(168, 'N');
  w[30] = 'M';
  w[0] = 'A';
  w[167] = 'Z';
  w[100] = 'T';
  return w;
}

const std::string kWeek = MondaySixWeek();
const std::string kOther(168, 'X');
const std::string kAllN(168, 'N');
const std::string kZero(168, '\0');

struct ScheduleCase {
  const char* what;
  std::vector<Row> rows;
  bool camera;          // the camera client, else the DVR live client
  std::string server;
  int cameraId;
  int result;
  std::string week;
};

std::string E(int n) {  // n two-byte UTF-8 characters
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xC3\xA9";
  return s;
}

const ScheduleCase kScheduleCases[] = {
    {"camera 7 reads '07', not '7'", {{kServer, "7", 0, kOther}, {kServer, "07", 0, kWeek}}, false, kServer, 7, 1, kWeek},
    {"the first of two rows wins", {{kServer, "07", 0, kWeek}, {kServer, "07", 0, kOther}}, false, kServer, 7, 1, kWeek},
    {"camera 12", {{kServer, "07", 0, kOther}, {kServer, "12", 0, kWeek}}, false, kServer, 12, 1, kWeek},
    {"a camera row is no DVR row", {{kServer, "07", 1, kWeek}}, false, kServer, 7, 0, kAllN},
    {"another server", {{"192.168.0.2", "07", 0, kWeek}}, false, kServer, 7, 0, kAllN},
    {"no row leaves all 'N'", {}, false, kServer, 7, 0, kAllN},
    {"100 characters leave the rest zero", {{kServer, "07", 0, kWeek.substr(0, 100)}}, false, kServer, 7, 1,
     kWeek.substr(0, 100) + std::string(68, '\0')},
    {"179 bytes: the first 168", {{kServer, "07", 0, kWeek + std::string(11, 'q')}}, false, kServer, 7, 1, kWeek},
    {"180 bytes leave the week zero", {{kServer, "07", 0, kWeek + std::string(12, 'q')}}, false, kServer, 7, 1, kZero},
    {"180 bytes of two-byte characters", {{kServer, "07", 0, E(90)}}, false, kServer, 7, 1, kZero},
    {"a NULL value reads empty", {{kServer, "07", 0, std::nullopt}}, false, kServer, 7, 1, kZero},
    {"a quote in the server text matches nothing", {{kServer, "07", 0, kWeek}}, false, "x' OR '1'='1", 7, 0, kAllN},
    {"a quoted server text is compared as it stands",
     {{kServer, "07", 0, kOther}, {"x' OR '1'='1", "07", 0, kWeek}}, false, "x' OR '1'='1", 7, 1, kWeek},
    {"a UTF-8 server text", {{"\xE6\x91\x84\xE5\x83\x8F-1", "03", 0, kWeek}}, false, "\xE6\x91\x84\xE5\x83\x8F-1", 3,
     1, kWeek},
    {"camera: the type 1 row of its server", {{kServer, "07", 0, kOther}, {kServer, "", 1, kWeek}}, true, kServer, 7,
     1, kWeek},
    {"camera: DVR rows do not count", {{kServer, "07", 0, kWeek}}, true, kServer, 7, 0, kAllN},
    {"camera: injection matches nothing", {{kServer, "", 1, kWeek}}, true, "x' OR '1'='1", 7, 0, kAllN},
};

TEST(RecordSchedule, ClientsLoadTheirWeekFromTheDatabase) {
  for (const ScheduleCase& c : kScheduleCases) {
    TempDir dir;
    const std::string path = dir.path() + "/schedule.db";
    MakeScheduleDatabase(path, c.rows);
    ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);
    std::unique_ptr<CStreamClient> client;
    if (c.camera) {
      client.reset(new CQZCamStreamClient);
    } else {
      client.reset(new CMp4StreamClient);
    }
    ASSERT_EQ(client->Init(c.server.c_str(), c.cameraId), 1);
    EXPECT_EQ(client->GetRecordSchedule(), c.result) << c.what;
    EXPECT_EQ(Week(*client), c.week) << c.what;
  }
}

TEST(RecordSchedule, RemoteFileClientUsesTheDvrRows) {
  TempDir dir;
  const std::string path = dir.path() + "/schedule.db";
  MakeScheduleDatabase(path, {{kServer, "05", 0, kWeek}});
  ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);
  std::unique_ptr<CMp4FileStreamClient> client(new CMp4FileStreamClient);
  client->Init(kServer.c_str(), 5);
  EXPECT_EQ(client->GetRecordSchedule(), 1);
  EXPECT_EQ(client->GetScheduleRecordState(1, 6), 'M') << "Monday 06:00 is index 30";
  EXPECT_EQ(client->GetScheduleRecordState(6, 23), 'Z');
  EXPECT_EQ(client->GetScheduleRecordState(0, 0), 'A');
}

TEST(RecordSchedule, StateOutsideTheWeekIsZero) {
  TempDir dir;
  const std::string path = dir.path() + "/schedule.db";
  MakeScheduleDatabase(path, {{kServer, "05", 0, std::string(168, 'M')}});
  ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);
  std::unique_ptr<CMp4StreamClient> client(new CMp4StreamClient);
  client->Init(kServer.c_str(), 5);
  ASSERT_EQ(client->GetRecordSchedule(), 1);
  const int outside[][2] = {{-1, 0}, {7, 0}, {0, -1}, {0, 24}, {-100000, 5}, {3, 1 << 30}};
  for (const auto& dh : outside) EXPECT_EQ(client->GetScheduleRecordState(dh[0], dh[1]), 0) << dh[0] << "/" << dh[1];
}

TEST(RecordSchedule, WithoutAUsableDatabaseTheWeekIsAllN) {
  TempDir dir;
  const std::string empty = dir.path() + "/empty.db";  // created by the open, has no table
  // The folder cannot be opened; the empty database stays.
  const char* const paths[] = {empty.c_str(), dir.path().c_str()};
  const int opened[] = {1, 0};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(g_RecordDao.Open(paths[i]), opened[i]) << paths[i];
    std::unique_ptr<CMp4StreamClient> dvr(new CMp4StreamClient);
    std::unique_ptr<CQZCamStreamClient> camera(new CQZCamStreamClient);
    for (CStreamClient* c : {static_cast<CStreamClient*>(dvr.get()), static_cast<CStreamClient*>(camera.get())}) {
      c->Init(kServer.c_str(), 1);
      EXPECT_EQ(c->GetRecordSchedule(), 0) << paths[i];
      EXPECT_EQ(Week(*c), kAllN) << paths[i];
    }
  }
}

class RecordDaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/dao.db";
    ASSERT_EQ(dao_.Open(path_.c_str()), 1);
    ASSERT_EQ(dao_.Execute("create table t(a TEXT, b TEXT)", 0), 0);
    ASSERT_EQ(dao_.Execute("insert into t values('1', NULL), ('2', 'two')", 0), 0);
  }
  TempDir dir_;
  std::string path_;
  CRecordDao dao_;
};

TEST_F(RecordDaoTest, QueriesKeepRowsInOrderWithTextCells) {
  ASSERT_EQ(dao_.Select("t", nullptr, nullptr), 0);
  std::vector<CRecordDao::Row> rows = dao_.GetRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (CRecordDao::Row{{"a", "1"}, {"b", ""}})) << "NULL reads as the empty text";
  EXPECT_EQ(rows[1], (CRecordDao::Row{{"a", "2"}, {"b", "two"}}));

  ASSERT_EQ(dao_.Select(std::string("b, a as b"), std::string("t"), std::string("a = '2'")), 0);
  EXPECT_EQ(dao_.GetRows(), (std::vector<CRecordDao::Row>{{{"b", "two"}}})) << "the first of two names is kept";

  ASSERT_EQ(dao_.Select("t", "a", "a = '3'"), 0);
  EXPECT_TRUE(dao_.GetRows().empty());
  EXPECT_EQ(dao_.Select(nullptr, "a", nullptr), -1);
  EXPECT_EQ(dao_.Execute("select nothing from nowhere", 1), 1);
  EXPECT_TRUE(dao_.GetRows().empty()) << "a failed query leaves no rows";
  EXPECT_EQ(dao_.Execute("not sql at all", 0), 1);
}

TEST_F(RecordDaoTest, OpenReplacesTheEarlierDatabaseOnlyWhenItSucceeds) {
  const std::string other = dir_.path() + "/other.db";
  ASSERT_EQ(dao_.Open(other.c_str()), 1);
  EXPECT_EQ(dao_.Select("t", nullptr, nullptr), 1) << "the new database has no table t";
  ASSERT_EQ(dao_.Execute("create table u(x)", 0), 0);
  for (const char* path : {dir_.path().c_str(), "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(dao_.Open(path), 0) << (path ? path : "null");
    EXPECT_EQ(dao_.Select("u", nullptr, nullptr), 0) << "the earlier database stays open";
  }
}

TEST_F(RecordDaoTest, QueryBindsValuesAndReturnsItsOwnRows) {
  std::vector<CRecordDao::Row> rows;
  ASSERT_EQ(dao_.Query("select a, b from t where a = ?1 or b = ?2", {std::string("1"), std::string("two")}, &rows), 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("b"), "two");
  ASSERT_EQ(dao_.Query("select ?1 + 1 as n", {int64_t{41}}, &rows), 0);
  EXPECT_EQ(rows, (std::vector<CRecordDao::Row>{{{"n", "42"}}}));
  EXPECT_EQ(dao_.Query("select a from missing where a = ?1", {std::string("1")}, &rows), 1);
  EXPECT_TRUE(rows.empty());
}

// Clients on several threads load their schedules from the one database at
// once; each sees its own row.
TEST(RecordScheduleThreads, ParallelLoadsReadTheirOwnRows) {
  TempDir dir;
  const std::string path = dir.path() + "/schedule.db";
  std::vector<Row> rows;
  constexpr int kClients = 4;
  for (int i = 0; i < kClients; ++i) rows.push_back({kServer, "0" + std::to_string(i), 0, std::string(168, 'a' + i)});
  MakeScheduleDatabase(path, rows);
  ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);

  int mismatches[kClients] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([i, &mismatches] {
      std::unique_ptr<CMp4StreamClient> client(new CMp4StreamClient);
      client->Init(kServer.c_str(), i);
      for (int n = 0; n < 100; ++n) {
        if (client->GetRecordSchedule() != 1 || client->GetScheduleRecordState(3, 3) != 'a' + i) ++mismatches[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(mismatches[i], 0) << "client " << i;
}

// ---- A database that another program holds, and broken ones ---------------

// Another connection holding the database in an exclusive transaction, as a
// host saving its schedules does, until Release.
class ExclusiveHolder {
 public:
  explicit ExclusiveHolder(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~ExclusiveHolder() {
    Release();
    sqlite3_close(db_);
  }
  void Release() {
    if (held_) sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

// A schedule that cannot be read keeps the last one read, is told once in the
// debug output while it stays unread, and reads again once the database is
// free.
TEST(RecordSchedule, UnreadScheduleKeepsTheLastReadAndIsToldOnce) {
  TempDir dir;
  const std::string path = dir.path() + "/schedule.db";
  MakeScheduleDatabase(path, {{kServer, "05", 0, kWeek}});
  ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);
  rectest::DebugLines debug;
  CMp4StreamClient client;
  client.Init(kServer.c_str(), 5);
  ASSERT_EQ(client.GetRecordSchedule(), 1);
  {
    ExclusiveHolder holder(path);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(client.GetRecordSchedule(), 0);
      EXPECT_EQ(Week(client), kWeek) << "the last schedule read stays";
    }
    const auto told = debug.With("could not be read");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(kServer + " camera 05"), std::string::npos) << told[0];
  }
  EXPECT_EQ(client.GetRecordSchedule(), 1);
  CMp4StreamClient fresh;
  fresh.Init(kServer.c_str(), 5);
  {
    ExclusiveHolder holder(path);
    EXPECT_EQ(fresh.GetRecordSchedule(), 0);
    EXPECT_EQ(Week(fresh), kAllN) << "nothing read yet: no recording";
  }
  EXPECT_EQ(debug.With("could not be read").size(), 2u) << "each client tells its own";

  // The client set to another camera keeps nothing of the first one's week.
  client.Init(kServer.c_str(), 6);
  {
    ExclusiveHolder holder(path);
    EXPECT_EQ(client.GetRecordSchedule(), 0);
    EXPECT_EQ(Week(client), kAllN) << "another camera's schedule is not read";
  }
}

// What InitDllGlobalData makes of files that are no schedule database; a
// failed call keeps the database opened before.
TEST(RecordSchedule, InitDllGlobalDataTellsBrokenDatabasesAndKeepsTheEarlierOne) {
  TempDir dir;
  const std::string good = dir.path() + "/good.db";
  MakeScheduleDatabase(good, {{kServer, "05", 0, kWeek}});
  std::vector<Row> many;
  for (int i = 0; i < 300; ++i) many.push_back({kServer, std::to_string(i), 0, kOther});
  const std::string truncated = dir.path() + "/truncated.db";
  MakeScheduleDatabase(truncated, many);
  std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 3);
  const std::string random = dir.path() + "/random.db";
  {
    std::ofstream out(random, std::ios::binary);
    uint32_t x = 12345;
    for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  }
  const std::string empty = dir.path() + "/empty.db";
  std::ofstream(empty).close();
  const std::string noTable = dir.path() + "/notable.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(noTable.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "create table other(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  struct Case {
    const char* what;
    std::string path;
    int result;
    const char* told;  // part of the debug line; null: none
  } cases[] = {
      {"random bytes", random, 0, "is not a usable database"},
      {"a cut database", truncated, 0, "is not a usable database"},
      {"a folder", dir.path(), 0, "cannot open"},
      {"the empty text", "", 0, nullptr},
      {"an empty file", empty, 1, "holds no schedule table"},
      {"a database without the table", noTable, 1, "holds no schedule table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(InitDllGlobalData(good.c_str()), 1);
    rectest::DebugLines debug;
    EXPECT_EQ(InitDllGlobalData(c.path.c_str()), c.result);
    EXPECT_EQ(debug.With("schedule: ").size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(debug.With(c.told).size(), 1u);
    }
    CMp4StreamClient client;
    client.Init(kServer.c_str(), 5);
    EXPECT_EQ(client.GetRecordSchedule(), c.result ? 0 : 1) << "a failed call keeps the good database";
  }
  EXPECT_EQ(InitDllGlobalData(nullptr), 0);
}

// A database that can be read but holds no schedule table, opened after one
// that gave a week: no schedule, every hour 'N', and one reason told.
TEST(RecordSchedule, DatabaseWithoutTheTableAfterOneWithSchedulesReadsN) {
  TempDir dir;
  const std::string good = dir.path() + "/good.db";
  MakeScheduleDatabase(good, {{kServer, "05", 0, std::string(168, 'M')}});
  const std::string noTable = dir.path() + "/notable.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(noTable.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "create table other(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ASSERT_EQ(InitDllGlobalData(good.c_str()), 1);
  CMp4StreamClient client;
  client.Init(kServer.c_str(), 5);
  ASSERT_EQ(client.GetRecordSchedule(), 1);
  ASSERT_EQ(Week(client), std::string(168, 'M'));
  rectest::DebugLines debug;
  ASSERT_EQ(InitDllGlobalData(noTable.c_str()), 1);
  EXPECT_EQ(client.GetRecordSchedule(), 0);
  EXPECT_EQ(Week(client), kAllN);
  EXPECT_EQ(debug.With("the last one read stays").size(), 0u);
  EXPECT_GE(debug.With("reads 'N'").size(), 1u);
}

// Each camera of these tests on an address of its own, also when the tests
// run in processes of their own side by side.
int CameraOfThisTest() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name == "HeldForAMomentWhileTheChannelStarts") return 1;
  return name == "HeldThroughTheStartIsReadAgainAtTheNextHour" ? 2 : 3;
}

// 2026-03-02 12:00:00 UTC, a Monday.
constexpr int64_t kNoon = 1772452800000;

// A network camera in motion mode with the record flag, whose schedule marks
// every hour 'M', and whose pictures all carry motion: it records from its
// first key frame once it has read its schedule.
class IntegrationScheduleBusyThreads : public ::testing::Test {
 protected:
  IntegrationScheduleBusyThreads() { ResetMicrosecondTimeBase(); }
  void SetUp() override {
    path = dir.path() + "/schedule.db";
    MakeScheduleDatabase(path, {{address, "", 1, std::string(168, 'M')}});
    ASSERT_EQ(g_RecordDao.Open(path.c_str()), 1);
    cfg.address = address;
    cfg.stream = livetest::CifServer();
    cfg.stream.delivery.loop = true;
    cfg.stream.delivery.paced = true;
    cfg.stream.delivery.motion = {{1, 1}};
    camera = std::make_unique<dvrsim::CameraSim>(cfg);
    ASSERT_TRUE(camera->Start());
    ASSERT_EQ(client.InitClient(livetest::Render(), address.c_str(), 8000, 0, 1, 1, MAIN_STREAM), 1);
    client.SetPreviewVideoFlag(0);
    client.SetRecordSaveDir(saves.path().c_str());
    client.SetUserAndPassword("admin", "pw");
    ASSERT_EQ(client.OnValidateUser(), 1);
    ASSERT_EQ(client.OnConnect(), 1);
  }
  size_t Recorded() {
    dvfcheck::Options open;
    open.closed = false;
    size_t n = 0;
    for (const auto& f : rectest::DvfFiles(saves.path())) n += dvfcheck::CheckFile(f, open).videoRecords;
    return n;
  }

  TempDir dir;
  vrtest::ScopedCurrentDir cwd{dir.path()};
  rectest::TempDir saves;
  rectest::ClockScope time{kNoon};
  std::string path;
  std::string address = camtest::CameraAddress(27, CameraOfThisTest());
  dvrsim::CameraConfig cfg;
  std::unique_ptr<dvrsim::CameraSim> camera;
  CQZCamStreamClient client;
};

// Held for a moment while the camera starts: OnRun waits for it and the
// camera records as its schedule says.
TEST_F(IntegrationScheduleBusyThreads, HeldForAMomentWhileTheChannelStarts) {
  ExclusiveHolder holder(path);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Release();
  });
  EXPECT_EQ(client.OnRun(), 1);
  releaser.join();
  EXPECT_EQ(client.GetScheduleRecordState(1, 12), 'M');
  ASSERT_EQ(client.OnPlay(), 1);
  EXPECT_TRUE(livetest::WaitFor([&] { return Recorded() >= 10; }, 20000)) << Recorded();
  client.OnStop();
}

// Held all through the start: the camera does not record in an hour its
// schedule could not tell, and reads the schedule again at the next hour.
TEST_F(IntegrationScheduleBusyThreads, HeldThroughTheStartIsReadAgainAtTheNextHour) {
  {
    ExclusiveHolder holder(path);
    EXPECT_EQ(client.OnRun(), 1);
  }
  EXPECT_EQ(client.GetScheduleRecordState(1, 12), 'N');
  ASSERT_EQ(client.OnPlay(), 1);
  const int sent = camera->Stream().RecordsSent();
  ASSERT_TRUE(livetest::WaitFor([&] { return camera->Stream().RecordsSent() > sent + 5; }, 20000));
  time.clock.AdvanceMs(3600 * 1000);
  EXPECT_TRUE(livetest::WaitFor([&] { return client.GetScheduleRecordState(1, 13) == 'M'; }, 20000));
  client.SetRecordFlag(1);  // the stop for want of motion hours cleared it
  EXPECT_TRUE(livetest::WaitFor([&] { return Recorded() >= 10; }, 20000)) << Recorded();
  client.OnStop();
}

// Held all through the start while host threads read schedules in a loop,
// each read waiting for the database: the receive thread's retry at the next
// hour waits neither for the database nor for those threads, so the camera's
// records go on arriving while the reads go on.
TEST_F(IntegrationScheduleBusyThreads, RecordsGoOnWhileHostThreadsReadAcrossTheHour) {
  ExclusiveHolder holder(path);
  EXPECT_EQ(client.OnRun(), 1);
  client.SetMontionFlag(0);  // a plain recording, whatever the schedule says
  ASSERT_EQ(client.OnPlay(), 1);
  client.BeginRecord();
  ASSERT_TRUE(livetest::WaitFor([&] { return Recorded() >= 5; }, 20000)) << Recorded();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        std::vector<CRecordDao::Row> rows;
        g_RecordDao.Query("select recordmode from schedule", {}, &rows);
        ++reads;
      }
    });
  }
  ASSERT_TRUE(livetest::WaitFor([&] { return reads >= 2; }, 20000));
  const size_t before = Recorded();
  const int readsBefore = reads;
  time.clock.AdvanceMs(3600 * 1000);
  // Each read waits 2 s for the database: 20 records (under a second of the
  // stream) come before four more reads end.
  livetest::WaitFor([&] { return Recorded() >= before + 20 || reads >= readsBefore + 4; }, 60000);
  EXPECT_GE(Recorded(), before + 20) << "reads made meanwhile: " << reads - readsBefore;
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(client.GetScheduleRecordState(1, 13), 'N') << "not read while the database is held";
  client.OnStop();
}

}  // namespace
