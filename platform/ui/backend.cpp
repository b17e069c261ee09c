#include "ui/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/file.h"
#include "ui/qt_backend.h"
#include "ui/scripted.h"

namespace ui {
namespace {

std::mutex g_mutex;
Backend* g_explicit = nullptr;  // guarded by g_mutex

// The script of QZ_UI_SCRIPT (a file, see ParseScript), whose records go to
// standard error; no script without it. A script that cannot be read is
// reported and left out.
ScriptedBackend* MakeScriptedFromEnvironment() {
  const char* path = getenv("QZ_UI_SCRIPT");
  if (!path) return new ScriptedBackend();
  std::string text, error;
  std::vector<Action> actions;
  if (!core::ReadWholeFile(path, &text)) {
    std::fprintf(stderr, "scripted: cannot read %s\n", path);
  } else if (!ParseScript(text, &actions, &error)) {
    std::fprintf(stderr, "scripted: %s: %s\n", path, error.c_str());
    actions.clear();
  }
  auto* backend = new ScriptedBackend(std::move(actions));
  backend->EchoRecords();
  return backend;
}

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
    static ScriptedBackend* scripted = MakeScriptedFromEnvironment();  // lives as long as the process
    return *scripted;
  }
  return QtBackendInstance();
}

}  // namespace ui
