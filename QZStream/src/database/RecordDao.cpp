#include "database/RecordDao.h"

#include <sqlite3.h>

// Constructed after the factory manager and before the library's attach
// step; destroyed at unload after the detach step.
CRecordDao g_RecordDao __attribute__((init_priority(103)));

namespace {

// SQLite hands out cells as UTF-8 text; NULL reads as the empty text.
std::string CellText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

CRecordDao::CRecordDao() : m_pDb(nullptr) {}

CRecordDao::~CRecordDao() {
  core::CsLock lock(m_cs);
  m_Rows.clear();
  CloseLocked();
}

void CRecordDao::CloseLocked() {
  if (m_pDb) {
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
  }
}

int CRecordDao::Open(const char* path) {
  core::CsLock lock(m_cs);
  CloseLocked();
  if (path == nullptr) return 0;
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) {
    sqlite3_close(db);  // SQLite hands out a handle even when the open fails
    return 0;
  }
  m_pDb = db;
  return 1;
}

int CRecordDao::Execute(const std::string& statement, int query) {
  core::CsLock lock(m_cs);
  m_Rows.clear();
  if (m_pDb == nullptr) return 1;
  if (query == 0) {
    return sqlite3_exec(m_pDb, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1;
  }
  char** table = nullptr;
  int rowCount = 0;
  int columnCount = 0;
  int rc = sqlite3_get_table(m_pDb, statement.c_str(), &table, &rowCount, &columnCount, nullptr);
  if (rc == SQLITE_OK) {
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
  core::CsLock lock(m_cs);
  return m_Rows;
}

int CRecordDao::Query(const char* sql, const std::vector<Value>& params, std::vector<Row>* rows) {
  rows->clear();
  core::CsLock lock(m_cs);
  if (m_pDb == nullptr || sql == nullptr) return 1;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_pDb, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 1;
  }
  int rc = SQLITE_OK;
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
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) {
    rows->clear();
    return 1;
  }
  return 0;
}
