// Where OutputDebugStringW texts go: nowhere by default, to stderr when the
// environment variable QZ_DEBUG is set, or to a callback a test installs.
#pragma once

#include <functional>
#include <string>

namespace core {

// Sends one diagnostic text (UTF-16) to the sink.
void OutputDebugStringW(const char16_t* text);
// The same for UTF-8 text.
void OutputDebugText(const std::string& text);

using DebugSink = std::function<void(const std::string& utf8)>;
// Installs a sink (called on the thread that writes; must be thread-safe);
// an empty one restores the default. Returns the previous sink.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace core
