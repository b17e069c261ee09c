#include "log/DebugLog.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"

namespace {

// Keeps the lines of one process's threads apart; the lock on the file keeps
// those of several processes sharing the folder apart.
std::mutex g_logLock;

// How long a line waits for another process to finish its line, in 1 ms
// steps; past that the line is dropped.
constexpr int DEBUG_LOG_LOCK_TRIES = 1000;
// Opens before a line gives up on a log that other processes keep rotating.
constexpr int DEBUG_LOG_OPEN_TRIES = 3;

// The lock on `file`; false when another process holds it too long. Where the
// file system has no such locks the line goes on without one.
bool LockLog(core::File& file) {
  for (int i = 0; i < DEBUG_LOG_LOCK_TRIES; ++i) {
    if (file.TryLock()) return true;
    if (errno != EWOULDBLOCK) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Opens the log for one line without ever waiting on what stands at its
// name: only a regular file is taken (a FIFO, a device or a folder drops the
// line). After the lock, the name must still name the file opened: another
// process may have rotated it in between, and then its successor is opened.
bool OpenLog(const std::string& fileName, core::File* file) {
  for (int i = 0; i < DEBUG_LOG_OPEN_TRIES; ++i) {
    if (!file->Open(fileName, core::File::Mode::AppendNoLink) || !file->IsRegular() || !LockLog(*file)) return false;
    if (file->IsAt(fileName)) return true;
    file->Close();
  }
  return false;
}

// A log past its bound becomes "<name>.old"; where it cannot be renamed (a
// folder in the way, a read-only folder) it starts afresh, so it never
// grows past the bound. Called with the file's lock held.
void RotateLog(core::File& file, const std::string& fileName) {
  if (!core::RenameFile(fileName, fileName + ".old")) file.Truncate(0);
}

}  // namespace

int ToMultiByteLine(const std::string& text, std::string* bytes) {
  if (text.empty() || bytes == nullptr) return 0;
  *bytes = core::Utf16ToUtf8(core::Utf8ToUtf16(text));
  return static_cast<int>(bytes->size());
}

void WriteDebugLog(const std::string& text, const std::string& fileName) {
  const core::SystemTime t = core::GetClock().UtcTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d %2d %03d------", t.minute, t.second, t.milliseconds);
  std::string line;
  if (ToMultiByteLine(stamp + text, &line) == 0) return;

  std::lock_guard<std::mutex> lock(g_logLock);
  core::File file;
  if (!OpenLog(fileName, &file)) return;
  if (!file.Write(line.data(), line.size())) return;
  if (file.Size() > DEBUG_LOG_LIMIT) RotateLog(file, fileName);
}

void WriteDebugLogFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  WriteDebugLog(text, DEBUG_LOG_FILE);
}
