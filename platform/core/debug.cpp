/*
 * Routes diagnostic text to one process-wide sink guarded by a mutex. With no sink installed, text
 * goes to stderr only if QZ_DEBUG was set when the first such text arrived.
 */
#include "core/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/init_order.h"
#include "core/text.h"

namespace core {
namespace {

std::mutex g_sinkLock;
Immortal<DebugSink> g_sinkHolder QZ_PLATFORM_INIT;  // written to by threads that outlive exit's destructors
DebugSink& g_sink = g_sinkHolder.value;                // guarded by g_sinkLock

}  // namespace

void OutputDebugText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  if (g_sink) {
    // The sink runs with the lock held, so it must not send debug text itself.
    g_sink(text);
    return;
  }
  static const bool toStderr = std::getenv("QZ_DEBUG") != nullptr;
  if (toStderr) {
    std::fprintf(stderr, "%s%s", text.c_str(), (!text.empty() && text.back() == '\n') ? "" : "\n");
  }
}

void OutputDebugStringW(const char16_t* text) {
  if (!text) return;
  OutputDebugText(Utf16ToUtf8(text, WideLength(text)));
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  DebugSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

}  // namespace core
