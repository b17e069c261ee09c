/*
 * Resolves the desktop and programs folders for the installer and exposes them through
 * Windows-shaped shell calls. SpecialFolder first looks up a test or host override in a map
 * guarded by g_mutex. Otherwise the desktop comes from running xdg-user-dir, and the programs
 * folder from XDG_DATA_HOME, each falling back to a path under an existing HOME.
 * SHGetSpecialFolderLocation wraps that path in a heap ITEMIDLIST, SHGetPathFromIDListW copies it
 * out, and ILFree deletes it. GetShortPathNameW hands back an existing path unchanged.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "core/file.h"
#include "core/text.h"
#include "shell/shell.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace shell {
namespace {

// Held only for the override lookup and released before Home and XdgDesktop run, so no lock is
// held while a child runs.
std::mutex g_mutex;
// Guarded by g_mutex. Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
std::map<int, std::string>& Overrides() {
  static auto* const overrides = new std::map<int, std::string>;
  return *overrides;
}

// The home folder, when it exists: folders below a missing home are never
// made, nor the home itself.
std::string Home() {
  const char* home = getenv("HOME");
  // A relative, empty or missing HOME gives "", and every HOME-based fallback below then gives "".
  return home && *home == '/' && core::DirectoryExists(home) ? home : "";
}

// What `xdg-user-dir DESKTOP` prints, without its line end; empty when the
// program is missing or fails.
std::string XdgDesktop() {
  int pipeFds[2];
  // Both ends are close-on-exec; the copy that adddup2 makes onto fd 1 does not carry the flag, so
  // the child keeps only its stdout.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-user-dir", arg[] = "DESKTOP";
  char* argv[] = {program, arg, nullptr};
  pid_t pid = -1;
  std::string out;
  // Only these fixed folders are tried, in this order, not PATH; a spawn that fails in the first
  // matching folder is not retried elsewhere.
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/xdg-user-dir";
    if (access(path.c_str(), X_OK) == 0) {
      if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see end of file
  // while this process still holds a writer.
  close(pipeFds[1]);
  if (pid > 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // A nonzero exit or a death by signal discards whatever was printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  close(pipeFds[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

// An override is returned for any id, including ids with no built-in folder.
std::string SpecialFolder(int csidl) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Overrides().find(csidl);
    if (it != Overrides().end()) return it->second;
  }
  std::string home = Home();
  if (csidl == CSIDL_DESKTOPDIRECTORY) {
    std::string desktop = XdgDesktop();
    // An empty or relative answer falls back to HOME/Desktop.
    if (!desktop.empty() && desktop[0] == '/') return desktop;
    return home.empty() ? std::string() : home + "/Desktop";
  }
  if (csidl == CSIDL_PROGRAMS) {
    const char* data = getenv("XDG_DATA_HOME");
    // Used only when absolute; for example "/x" gives "/x/applications".
    if (data && *data == '/') return std::string(data) + "/applications";
    return home.empty() ? std::string() : home + "/.local/share/applications";
  }
  return std::string();
}

void SetSpecialFolder(int csidl, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (path.empty()) {
    Overrides().erase(csidl);
  } else {
    Overrides()[csidl] = path;
  }
}

HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* result) {
  if (!result) return E_INVALIDARG;
  *result = nullptr;
  // Only these two ids are accepted here, even when SpecialFolder holds an override for another
  // id.
  if (csidl != CSIDL_PROGRAMS && csidl != CSIDL_DESKTOPDIRECTORY) return E_INVALIDARG;
  std::string path = SpecialFolder(csidl);
  if (path.empty()) return E_FAIL;
  *result = new ITEMIDLIST{core::Utf8ToUtf16(path)};
  return S_OK;
}

BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, WCHAR* path) {
  // The terminator must fit in MAX_PATH: a 259-character path is copied, and a 260-character one
  // is refused.
  if (!list || !path || list->path.size() >= MAX_PATH) return FALSE;
  list->path.copy(path, list->path.size());
  path[list->path.size()] = 0;
  return TRUE;
}

void ILFree(LPITEMIDLIST list) { delete list; }

DWORD GetShortPathNameW(const WCHAR* longPath, WCHAR* shortPath, DWORD size) {
  if (!longPath) {
    process::SetLastError(process::ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path = longPath;
  if (!core::PathExists(core::Utf16ToUtf8(path))) {
    process::SetLastError(process::ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // A buffer too small gets the needed size with its terminator. For "/tmp" with size 4 it returns
  // 5 and copies nothing; with size 5 it copies and returns 4.
  if (!shortPath || size < path.size() + 1) return static_cast<DWORD>(path.size() + 1);
  path.copy(shortPath, path.size());
  shortPath[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

HWND FindWindowW(const WCHAR* className, const WCHAR* windowName) { return nullptr; }

}  // namespace shell
