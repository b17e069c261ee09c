// CRecordDao: the schedule database that the host creates and fills; the
// library only reads it. Text is UTF-8 throughout: statements, column names
// and cells.
//
// Every operation takes the object's own lock, so clients on several threads
// may query at once. Execute and GetRows share the rows of the last query;
// Query hands its rows to the caller and is what the clients use.
//
// A database that another program is writing is waited for, at most
// RECORD_DAO_BUSY_MS a statement, before a statement fails as busy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/sync.h"

struct sqlite3;

// How long a statement waits for a database that another connection holds.
constexpr int RECORD_DAO_BUSY_MS = 2000;

class CRecordDao {
 public:
  // Column name to cell text; a NULL cell is the empty text, and of two
  // columns with the same name the first is kept.
  typedef std::map<std::string, std::string> Row;
  // A value bound to a statement parameter.
  typedef std::variant<std::string, int64_t> Value;

  CRecordDao();
  virtual ~CRecordDao();  // discards the rows and closes the database
  CRecordDao(const CRecordDao&) = delete;
  CRecordDao& operator=(const CRecordDao&) = delete;

  // Opens (or creates) the database file at `path` in place of an earlier
  // one. 1 on success. 0, with the earlier database (if any) still open, for
  // a null or empty path (SQLite would make a temporary database of ""), a
  // file that cannot be opened, or one that is not a sound SQLite database;
  // the debug output says why. A database without a `schedule` table opens
  // (1) and the debug output says so: every schedule then reads 'N'.
  int Open(const char* path);
  // Closes the database; queries fail until the next Open.
  void Close();
  // Runs one statement; with `query` nonzero its result rows become the
  // rows of GetRows. 0 on success, 1 on failure (also with no database).
  int Execute(const std::string& statement, int query);
  // "select <columns or *> from <table>[ where <where>]" as a query; -1 for
  // a null table. For fixed text only: nothing is quoted.
  int Select(const char* table, const char* columns, const char* where);
  int Select(const std::string& columns, const std::string& table, const std::string& where);
  // A copy of the rows of the last Execute.
  std::vector<Row> GetRows();
  // Runs one query with `params` bound to ?1, ?2, ... in order. 0 with the
  // result rows in `rows`, 1 on failure (rows then empty; `why`, when given,
  // then holds SQLite's reason). A busy database is waited for at most
  // `busyMs` (0: not at all).
  int Query(const char* sql, const std::vector<Value>& params, std::vector<Row>* rows,
            std::string* why = nullptr, int busyMs = RECORD_DAO_BUSY_MS);

 private:
  void CloseLocked();

  core::CriticalSection m_cs;
  std::vector<Row> m_Rows;  // guarded by m_cs
  sqlite3* m_pDb;           // guarded by m_cs; null until Open
};

// The process's schedule database, opened by InitDllGlobalData.
extern CRecordDao g_RecordDao;
