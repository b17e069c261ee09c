#include "database/RecordDao.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/debug.h"

// Constructed after the factory manager and before the library's attach
// step; destroyed at unload after the detach step.
CRecordDao g_RecordDao __attribute__((init_priority(103)));

namespace {

// SQLite hands out cells as UTF-8 text; NULL reads as the empty text.
std::string CellText(const char* text) { return text ? std::string(text) : std::string(); }

// Another connection holds the database (or a table of it).
bool IsBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// How long a wait for a busy database sleeps between tries.
constexpr int kBusyRetryMs = 10;

}  // namespace

void CRecordDao::FairLock::lock() {
  std::unique_lock<std::mutex> hold(m_);
  const uint64_t ticket = next_++;
  turn_.wait(hold, [&] { return serving_ == ticket; });
}

bool CRecordDao::FairLock::try_lock() {
  std::lock_guard<std::mutex> hold(m_);
  if (next_ != serving_) return false;
  ++next_;
  return true;
}

void CRecordDao::FairLock::unlock() {
  {
    std::lock_guard<std::mutex> hold(m_);
    ++serving_;
  }
  turn_.notify_all();
}

template <class Attempt>
int CRecordDao::RetryWhileBusy(int busyMs, Attempt attempt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  for (;;) {
    int rc;
    {
      std::lock_guard<FairLock> lock(m_cs);
      rc = attempt();
    }
    const auto now = std::chrono::steady_clock::now();
    if (!IsBusy(rc) || now >= deadline) return rc;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(kBusyRetryMs)));
  }
}

CRecordDao::CRecordDao() : m_pDb(nullptr) {}

CRecordDao::~CRecordDao() {
  std::lock_guard<FairLock> lock(m_cs);
  m_Rows.clear();
  CloseLocked();
}

void CRecordDao::CloseLocked() {
  if (m_pDb) {
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
  }
}

namespace {

// What a new connection is: sound (the integrity check passes, or the file
// is busy and cannot be checked now), and with or without a schedule table.
// False, with the reason in `why`, for a file that is no sound database.
bool CheckDatabase(sqlite3* db, bool* hasSchedule, std::string* why) {
  *hasSchedule = true;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "pragma quick_check(1)", -1, &stmt, nullptr);
  std::string verdict;
  if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    verdict = CellText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return true;  // another program writes it: a database
  if (rc != SQLITE_ROW) {
    *why = sqlite3_errmsg(db);
    return false;
  }
  if (verdict != "ok") {
    *why = verdict;
    return false;
  }
  rc = sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = 'schedule'", -1,
                          &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc == SQLITE_DONE) *hasSchedule = false;
  return true;
}

}  // namespace

// The new file is opened and checked outside the lock (the check may wait
// for a busy file); only the swap takes it.
int CRecordDao::Open(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  sqlite3* db = nullptr;
  // Closed on every way out that does not keep it, an exception's too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(nullptr, sqlite3_close);
  const int opened = sqlite3_open(path, &db);
  owned.reset(db);  // SQLite hands out a handle even when the open fails
  if (opened != SQLITE_OK) {
    core::OutputDebugText(std::string("schedule: cannot open ") + path + ": " + sqlite3_errmsg(db) + "\n");
    return 0;
  }
  sqlite3_busy_timeout(db, RECORD_DAO_BUSY_MS);
  bool hasSchedule = true;
  std::string why;
  if (!CheckDatabase(db, &hasSchedule, &why)) {
    core::OutputDebugText(std::string("schedule: ") + path + " is not a usable database: " + why + "\n");
    return 0;
  }
  if (!hasSchedule) {
    core::OutputDebugText(std::string("schedule: ") + path +
                          " holds no schedule table; every schedule reads 'N'\n");
  }
  // Statements wait for a busy database in RetryWhileBusy, outside the lock.
  sqlite3_busy_timeout(db, 0);
  std::lock_guard<FairLock> lock(m_cs);
  CloseLocked();
  m_pDb = owned.release();
  return 1;
}

void CRecordDao::Close() {
  std::lock_guard<FairLock> lock(m_cs);
  m_Rows.clear();
  CloseLocked();
}

int CRecordDao::Execute(const std::string& statement, int query) {
  int rc = RetryWhileBusy(RECORD_DAO_BUSY_MS, [&] {
    m_Rows.clear();
    if (m_pDb == nullptr) return SQLITE_MISUSE;
    if (query == 0) return sqlite3_exec(m_pDb, statement.c_str(), nullptr, nullptr, nullptr);
    char** table = nullptr;
    int rowCount = 0;
    int columnCount = 0;
    int result = sqlite3_get_table(m_pDb, statement.c_str(), &table, &rowCount, &columnCount, nullptr);
    if (result == SQLITE_OK) {
      // The first columnCount cells are the column names, then the rows.
      for (int r = 1; r <= rowCount; ++r) {
        Row row;
        for (int c = 0; c < columnCount; ++c) {
          row.emplace(CellText(table[c]), CellText(table[r * columnCount + c]));
        }
        m_Rows.push_back(std::move(row));
      }
    }
    sqlite3_free_table(table);
    return result;
  });
  return rc == SQLITE_OK ? 0 : 1;
}

int CRecordDao::Select(const char* table, const char* columns, const char* where) {
  if (table == nullptr) return -1;
  std::string statement = "select ";
  statement += columns ? columns : "*";
  statement += " from ";
  statement += table;
  if (where) {
    statement += " where ";
    statement += where;
  }
  return Execute(statement, 1);
}

int CRecordDao::Select(const std::string& columns, const std::string& table, const std::string& where) {
  std::string statement = "select " + columns + " from " + table;
  if (!where.empty()) statement += " where " + where;
  return Execute(statement, 1);
}

std::vector<CRecordDao::Row> CRecordDao::GetRows() {
  std::lock_guard<FairLock> lock(m_cs);
  return m_Rows;
}

int CRecordDao::Query(const char* sql, const std::vector<Value>& params, std::vector<Row>* rows,
                      std::string* why, int busyMs) {
  rows->clear();
  bool noDatabase = false;
  // One try of the statement, under the lock.
  auto attempt = [&]() -> int {
    rows->clear();
    if (m_pDb == nullptr || sql == nullptr) {
      noDatabase = true;
      return SQLITE_MISUSE;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_pDb, sql, -1, &stmt, nullptr);
    for (size_t i = 0; i < params.size() && rc == SQLITE_OK; ++i) {
      int index = static_cast<int>(i) + 1;
      if (const std::string* text = std::get_if<std::string>(&params[i])) {
        rc = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_int64(stmt, index, std::get<int64_t>(params[i]));
      }
    }
    if (rc == SQLITE_OK) {
      const int columnCount = sqlite3_column_count(stmt);
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < columnCount; ++c) {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace(CellText(sqlite3_column_name(stmt, c)), CellText(text));
        }
        rows->push_back(std::move(row));
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && why != nullptr) *why = sqlite3_errmsg(m_pDb);
    sqlite3_finalize(stmt);
    return rc;
  };
  int rc;
  if (busyMs > 0) {
    rc = RetryWhileBusy(busyMs, attempt);
  } else {
    std::unique_lock<FairLock> lock(m_cs, std::try_to_lock);
    if (!lock.owns_lock()) {
      if (why != nullptr) *why = "the schedule database is in use on another thread";
      return RECORD_DAO_IN_USE;
    }
    rc = attempt();
  }
  if (rc == SQLITE_OK) return 0;
  rows->clear();
  if (noDatabase) {
    if (why != nullptr) *why = "no schedule database is open";
    return 1;
  }
  return IsBusy(rc) ? RECORD_DAO_BUSY : 1;
}
