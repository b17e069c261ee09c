// The recording schedule of a stream client: the week of record modes read
// from the schedule database.
#include "StreamClient.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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

// The hour of the clock, counted from 1970.
int64_t ScheduleHour() { return core::GetClock().UnixSeconds() / 3600; }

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
  if (g_RecordDao.Query(cameraId ? kCameraScheduleSql : kServerScheduleSql, params, &rows, &why) != 0) {
    // Not read is not "no schedule": the last one read stays; before the
    // first (all zero bytes) the week is 'N'.
    if (std::all_of(std::begin(m_szSchedule), std::end(m_szSchedule),
                    [](const char& c) { return LoadShared(c) == 0; })) {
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
  GetRecordSchedule();
}
