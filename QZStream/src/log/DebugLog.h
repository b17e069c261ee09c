// The debug log: plain text lines appended to a file in the process's
// current directory ("1.txt" for every caller in the library).
//
// Each line is "MM SS mmm------text" with the UTC minute, second and
// millisecond; no line end is added. A line is one open (appending, never
// through a symbolic link, never waiting: only a regular file is written),
// one write and one close, under a lock on the file, so lines of concurrent
// threads and of processes sharing the folder never interleave. When the
// file passes DEBUG_LOG_LIMIT bytes it is renamed to "<name>.old" (replacing
// an older one, once however many processes write it) and a new file
// begins; a file that cannot be renamed starts again empty. A line that
// cannot be written is lost silently.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* DEBUG_LOG_FILE = "1.txt";
constexpr int64_t DEBUG_LOG_LIMIT = 16 * 1024 * 1024;

// The library's lines (printf formats, UTF-8).
constexpr const char* LOG_CONNECT_TO_SERVER = "m_Socket======ConnectToServer======%d";  // the socket
constexpr const char* LOG_BEGIN_RECORD = "\u5f00\u59cb\u5f55\u50cf\r\n";  // start recording
constexpr const char* LOG_STOP_RECORD = "\u505c\u6b62\u5f55\u50cf\r\n";   // stop recording
constexpr const char* LOG_MOTION_FLAG = "Flag =%d,m_bHasBeginRecor=%d\r\n";     // key nibble, flag
constexpr const char* LOG_MOTION_KEPT = "Reserve =------------%d\r\n";          // 1
constexpr const char* LOG_NO_MOTION = "Reserve =-----------%d\r\n";             // the motion byte
constexpr const char* LOG_MOTION_GAP = "m_curtime- m_pretime=%d\r\n";           // seconds

// Appends one line; reports nothing.
void WriteDebugLog(const std::string& text, const std::string& fileName);
// `text` in the system code page (UTF-8, invalid sequences replaced) into
// `bytes`, without a terminator; the byte count. 0 for an empty text, which
// leaves `bytes` alone.
int ToMultiByteLine(const std::string& text, std::string* bytes);
// A printf-formatted line into DEBUG_LOG_FILE.
void WriteDebugLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
