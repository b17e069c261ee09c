// A stand-in for the capture-chip vendor's SDK, built as TW68XX.dll for the
// installer's tests. Each call answers from an environment variable read at
// the call: TW68XX_INIT (TwInitSDK, default 1), TW68XX_BOARDS (default 1),
// TW68XX_DEVICES (default 1), TW68XX_SUBDEVICES (default 4). When
// TW68XX_LOG names a file, every call appends its name as a line to it, so a
// test sees the calls across loads and frees of the library. Built with
// TW_WITHOUT_UNINIT, the library has no TwUninitSDK.
#include <cstdio>
#include <cstdlib>

namespace {

int Answer(const char* name, const char* variable, int fallback) {
  if (const char* log = std::getenv("TW68XX_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s\n", name);
      std::fclose(file);
    }
  }
  const char* value = std::getenv(variable);
  return value && *value ? std::atoi(value) : fallback;
}

}  // namespace

#define TW_EXPORT extern "C" __attribute__((visibility("default")))

TW_EXPORT int TwInitSDK() { return Answer("TwInitSDK", "TW68XX_INIT", 1); }
TW_EXPORT int TwGetBoardCount() { return Answer("TwGetBoardCount", "TW68XX_BOARDS", 1); }
TW_EXPORT int TwGetDeviceCount() { return Answer("TwGetDeviceCount", "TW68XX_DEVICES", 1); }
TW_EXPORT int TwGetSubDeviceCount() { return Answer("TwGetSubDeviceCount", "TW68XX_SUBDEVICES", 4); }
#ifndef TW_WITHOUT_UNINIT
TW_EXPORT int TwUninitSDK() { return Answer("TwUninitSDK", "TW68XX_UNINIT", 1); }
#endif
