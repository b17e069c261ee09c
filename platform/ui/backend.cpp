#include "ui/backend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ui/qt_backend.h"
#include "ui/scripted.h"

namespace ui {
namespace {

std::mutex g_mutex;
Backend* g_explicit = nullptr;  // guarded by g_mutex

}  // namespace

Backend* SetBackend(Backend* backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Backend* previous = g_explicit;
  g_explicit = backend;
  return previous;
}

Backend& CurrentBackend() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_explicit) return *g_explicit;
  }
  const char* env = getenv("QZ_UI");
  if (env && strcmp(env, "scripted") == 0) {
    static ScriptedBackend* scripted = new ScriptedBackend();  // lives as long as the process
    return *scripted;
  }
  return QtBackendInstance();
}

}  // namespace ui
