// The recording schedule of a stream client: the week of record modes read
// from the schedule database.
#include "StreamClient.h"

#include <cstring>
#include <string>
#include <vector>

#include "database/RecordDao.h"

namespace {

// The schedule value is copied through a buffer of this size; a value that
// does not fit with its terminator leaves the whole week zero.
constexpr size_t kScheduleBuffer = 180;

constexpr const char* kCameraScheduleSql =
    "select recordmode from schedule where server = ?1 and cameraid = ?2 and type = ?3";
constexpr const char* kServerScheduleSql =
    "select recordmode from schedule where server = ?1 and type = ?2";

}  // namespace

char CStreamClient::GetScheduleRecordState(int day, int hour) {
  if (day < 0 || day >= SCHEDULE_DAYS || hour < 0 || hour >= SCHEDULE_HOURS) return 0;
  return m_szSchedule[day * SCHEDULE_HOURS + hour];
}

int CStreamClient::LoadSchedule(const char* cameraId, int type) {
  std::memset(m_szSchedule, SCHEDULE_NONE, sizeof m_szSchedule);
  std::vector<CRecordDao::Value> params{std::string(m_szServerIP)};
  if (cameraId) params.emplace_back(std::string(cameraId));
  params.emplace_back(static_cast<int64_t>(type));
  std::vector<CRecordDao::Row> rows;
  if (g_RecordDao.Query(cameraId ? kCameraScheduleSql : kServerScheduleSql, params, &rows) != 0) return 0;
  if (rows.empty()) return 0;
  const CRecordDao::Row& first = rows.front();
  auto cell = first.find("recordmode");
  const std::string value = cell == first.end() ? std::string() : cell->second;
  char buffer[kScheduleBuffer] = {};
  if (value.size() + 1 <= sizeof buffer) std::memcpy(buffer, value.data(), value.size());
  std::memcpy(m_szSchedule, buffer, sizeof m_szSchedule);
  return 1;
}
