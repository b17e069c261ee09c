#include "client/CallGuard.h"

#include <cstdio>
#include <exception>
#include <new>

#include "core/debug.h"

void NoteCallFailure(const char* call) noexcept {
  // The line is made inside the handler: the exception goes when it ends.
  char line[256];
  auto format = [&](const char* cause) {
    std::snprintf(line, sizeof line, "qzstream: %s failed: %s\n", call, cause);
  };
  try {
    throw;
  } catch (const std::bad_alloc&) {
    format("out of memory");
  } catch (const std::exception& e) {
    format(e.what());
  } catch (...) {
    format("unknown exception");
  }
  try {
    core::OutputDebugText(line);
  } catch (...) {
  }
}
