// The recording schedule of a stream client: the week of record modes read
// from the schedule database.
#include "StreamClient.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/AtomicField.h"
#include "core/clock.h"
#include "core/debug.h"
#include "database/RecordDao.h"

namespace {

// The schedule value is copied through a buffer of this size; a value that
// does not fit with its terminator leaves the whole week zero.
constexpr size_t kScheduleBuffer = 180;

constexpr const char* kCameraScheduleSql =
    "select recordmode from schedule where server = ?1 and cameraid = ?2 and type = ?3";
constexpr const char* kServerScheduleSql =
    "select recordmode from schedule where server = ?1 and type = ?2";

// The local hour, as the schedule counts hours: a retry comes when the
// hour of the local clock has changed.
int64_t ScheduleHour() {
  const core::SystemTime t = core::GetClock().LocalTime();
  return ((static_cast<int64_t>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour;
}

// Which schedule a read asks for (server, camera text, type), never 0.
DWORD ScheduleKey(const char* server, const char* cameraId, int type) {
  DWORD h = 2166136261u;
  const auto mix = [&h](const char* text) {
    for (const char* p = text; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    h = (h ^ 0xFFu) * 16777619u;
  };
  mix(server);
  mix(cameraId != nullptr ? cameraId : "");
  h = (h ^ static_cast<DWORD>(type)) * 16777619u;
  return h | 1u;
}

// How long a read on this thread waits for a busy database: the receive
// thread's retry does not wait (it must go on reading its stream).
thread_local int t_scheduleBusyMs = RECORD_DAO_BUSY_MS;

}  // namespace

char CStreamClient::GetScheduleRecordState(int day, int hour) {
  if (day < 0 || day >= SCHEDULE_DAYS || hour < 0 || hour >= SCHEDULE_HOURS) return 0;
  return LoadShared(m_szSchedule[day * SCHEDULE_HOURS + hour]);
}

int CStreamClient::LoadSchedule(const char* cameraId, int type) {
  std::vector<CRecordDao::Value> params{std::string(m_szServerIP)};
  if (cameraId) params.emplace_back(std::string(cameraId));
  params.emplace_back(static_cast<int64_t>(type));
  std::vector<CRecordDao::Row> rows;
  std::string why;
  const DWORD key = ScheduleKey(m_szServerIP, cameraId, type);
  const bool sameSchedule = LoadShared(m_dwScheduleKey) == key;
  StoreShared(m_dwScheduleKey, key);
  const int read = g_RecordDao.Query(cameraId ? kCameraScheduleSql : kServerScheduleSql, params, &rows, &why,
                                     t_scheduleBusyMs);
  // Another thread in the database: the retry comes again at the next step.
  if (read == RECORD_DAO_IN_USE) return 0;
  if (read == RECORD_DAO_BUSY) {
    // Not read is not "no schedule": the last one read of this server and
    // camera stays; before the first (or after one of another) the week is
    // 'N'.
    if (!sameSchedule) {
      for (char& c : m_szSchedule) StoreShared(c, SCHEDULE_NONE);
    }
    StoreShared(m_nScheduleFailHour, ScheduleHour());
    StoreShared(m_bScheduleUnread, 1);
    if (CompareAndSwapShared(m_bScheduleFailTold, 0, 1)) {
      core::OutputDebugText(std::string("schedule: the schedule of ") + m_szServerIP +
                            (cameraId ? std::string(" camera ") + cameraId : std::string()) +
                            " could not be read (" + why +
                            "); the last one read stays, tried again at the next hour\n");
    }
    return 0;
  }
  if (read != 0) {
    // A database that can be read but holds no schedule (no table, another
    // layout): no schedule, as with no row.
    if (CompareAndSwapShared(m_bScheduleFailTold, 0, 1)) {
      core::OutputDebugText(std::string("schedule: the schedule of ") + m_szServerIP +
                            (cameraId ? std::string(" camera ") + cameraId : std::string()) +
                            " is not in the database (" + why + "); every schedule reads 'N'\n");
    }
    StoreShared(m_bScheduleUnread, 0);
    for (char& c : m_szSchedule) StoreShared(c, SCHEDULE_NONE);
    return 0;
  }
  StoreShared(m_bScheduleUnread, 0);
  StoreShared(m_bScheduleFailTold, 0);
  char week[sizeof m_szSchedule];
  std::memset(week, SCHEDULE_NONE, sizeof week);
  if (!rows.empty()) {
    const CRecordDao::Row& first = rows.front();
    auto cell = first.find("recordmode");
    const std::string value = cell == first.end() ? std::string() : cell->second;
    char buffer[kScheduleBuffer] = {};
    if (value.size() + 1 <= sizeof buffer) std::memcpy(buffer, value.data(), value.size());
    std::memcpy(week, buffer, sizeof week);
  }
  for (size_t i = 0; i < sizeof week; ++i) StoreShared(m_szSchedule[i], week[i]);
  return rows.empty() ? 0 : 1;
}

void CStreamClient::RetryScheduleIfDue() {
  if (!LoadShared(m_bScheduleUnread) || ScheduleHour() == LoadShared(m_nScheduleFailHour)) return;
  t_scheduleBusyMs = 0;
  GetRecordSchedule();
  t_scheduleBusyMs = RECORD_DAO_BUSY_MS;
}
