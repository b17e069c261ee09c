/*
 * Appends one timestamped line per call to a log file: WriteDebugLogFormat formats printf-style,
 * WriteDebugLog prefixes a UTC minute/second/millisecond stamp, re-encodes via ToMultiByteLine,
 * and writes under a process-wide mutex. Past DEBUG_LOG_LIMIT bytes the file is renamed to
 * "<name>.old".
 */
#include "record/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"

namespace {

// Keeps the size check and the renaming of one process's lines together.
std::mutex g_logLock;

}  // namespace

int ToMultiByteLine(const std::string& text, std::string* bytes) {
  // An empty text returns 0 and leaves bytes untouched, which makes WriteDebugLog skip the line.
  if (text.empty() || bytes == nullptr) return 0;
  *bytes = core::Utf16ToUtf8(core::Utf8ToUtf16(text));
  return static_cast<int>(bytes->size());
}

void WriteDebugLog(const std::string& text, const std::string& fileName) {
  const core::SystemTime t = core::GetClock().UtcTime();
  char stamp[32];
  // Minute 5, second 7, millisecond 42 give "05  7 042------".
  std::snprintf(stamp, sizeof stamp, "%02d %2d %03d------", t.minute, t.second, t.milliseconds);
  std::string line;
  if (ToMultiByteLine(stamp + text, &line) == 0) return;

  std::lock_guard<std::mutex> lock(g_logLock);
  core::File file;
  if (!file.Open(fileName, core::File::Mode::AppendNoLink)) return;
  if (!file.Write(line.data(), line.size())) return;
  // The size is checked after the write, so the line just written goes into the renamed file; a
  // failed rename is ignored.
  if (file.Size() > DEBUG_LOG_LIMIT) core::RenameFile(fileName, fileName + ".old");
}

void WriteDebugLogFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measuring consumes a va_list, so a copy is measured and args kept for the real write. When n
  // is 0 or negative, text stays empty and only the stamp is logged.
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
