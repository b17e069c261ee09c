#include "core/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/text.h"

namespace core {
namespace {

std::mutex g_sinkLock;
// Guarded by g_sinkLock. Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
DebugSink& Sink() {
  static DebugSink* const sink = new DebugSink;
  return *sink;
}

}  // namespace

void OutputDebugText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  if (Sink()) {
    Sink()(text);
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
  DebugSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

}  // namespace core
