// CRecordDao: the schedule database that the host creates and fills; the
// library only reads it. Text is UTF-8 throughout: statements, column names
// and cells.
//
// Every operation takes the object's own lock, so clients on several threads
// may query at once. Execute and GetRows share the rows of the last query;
// Query hands its rows to the caller and is what the clients use.
//
// A database that another program is writing is waited for, at most
// RECORD_DAO_BUSY_MS a statement, before a statement fails as busy. The lock
// is held for one try of one statement only, never through that wait, and
// threads waiting for it are let in in the order they came.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

// How long a statement waits for a database that another connection holds.
constexpr int RECORD_DAO_BUSY_MS = 2000;

// What Query gives besides 0 (read) and 1 (failed: no database, or a
// statement or database fault).
constexpr int RECORD_DAO_BUSY = 2;    // another connection holds the database
constexpr int RECORD_DAO_IN_USE = 3;  // with no wait: another thread holds the lock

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
  // result rows in `rows`; else rows are empty and `why`, when given, holds
  // the reason: RECORD_DAO_BUSY for a database that stayed busy or locked
  // for `busyMs`, 1 for any other failure. With `busyMs` 0 nothing is
  // waited for: a lock another thread holds gives RECORD_DAO_IN_USE.
  int Query(const char* sql, const std::vector<Value>& params, std::vector<Row>* rows,
            std::string* why = nullptr, int busyMs = RECORD_DAO_BUSY_MS);

 private:
  // Lets threads in one at a time in the order they asked.
  class FairLock {
   public:
    void lock();
    bool try_lock();
    void unlock();

   private:
    std::mutex m_;
    std::condition_variable turn_;
    uint64_t next_ = 0;     // the ticket the next thread draws
    uint64_t serving_ = 0;  // the ticket that holds the lock
  };

  void CloseLocked();
  // Runs `attempt` (an SQLite result code) under the lock, again after short
  // sleeps outside it while it gives BUSY or LOCKED, for at most `busyMs`.
  template <class Attempt>
  int RetryWhileBusy(int busyMs, Attempt attempt);

  FairLock m_cs;
  std::vector<Row> m_Rows;  // guarded by m_cs
  sqlite3* m_pDb;           // guarded by m_cs; null until Open
};

// The process's schedule database, opened by InitDllGlobalData.
extern CRecordDao g_RecordDao;
