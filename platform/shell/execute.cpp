/*
 * Emulates ShellExecuteW and ShellExecuteExW. Execute checks the verb, resolves the file and
 * builds a Launch that either runs an executable with its split parameters or hands any other file
 * to xdg-open. The Launch goes to a test's launcher set by SetLauncher, or else to SpawnLauncher,
 * which records each child under its pid in a shared map and starts a thread that waits for it.
 * Execute then takes the child out of the map. ShellExecuteExW wraps it in a heap shared_ptr kept
 * in the handle set, which WaitForProcess, GetExitCodeProcess and CloseProcessHandle look up under
 * g_mutex.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/file.h"
#include "core/text.h"
#include "shell/shell.h"

// Every child gets this process's environment unchanged.
extern char** environ;

namespace shell {
namespace {

// A started child; its reaper thread fills in the end.
struct Child {
  // Guards ended and exitCode; cv is signalled once, when the waiting thread records the end.
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;  // guarded by m
  DWORD exitCode = 259;  // STILL_ACTIVE until ended; guarded by m
};

std::mutex g_mutex;
struct ExecuteState {
  // pid -> child from the spawn until Execute takes it; guarded by g_mutex
  std::map<int, std::shared_ptr<Child>> children;
  std::set<std::shared_ptr<Child>*> handles;  // handles given out; guarded by g_mutex
};
// Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
ExecuteState& State() {
  static auto* const state = new ExecuteState;
  return *state;
}

// Spawns for real; every child is waited for by a thread of its own, so none
// is left a zombie.
class SpawnLauncher : public Launcher {
 public:
  // Returns the child's pid, or the error number from posix_spawn negated, so Execute can tell a
  // failure (below zero) from a pid.
  int Start(const Launch& launch) override {
    std::vector<char*> argv;
    for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!launch.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
    // The child's standard input is /dev/null; its standard output and error are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // argv[0] is already a resolved path; posix_spawn does not search PATH.
    int rc = posix_spawn(&pid, launch.argv[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -rc;
    auto child = std::make_shared<Child>();
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The child is registered before its pid is returned, so Execute finds it even if the child
      // has already ended.
      State().children[pid] = child;
    }
    // The thread holds its own reference, so the Child outlives every handle if need be. The exit
    // code is the exit status, or 1 when the child ended other than by exiting.
    std::thread([pid, child] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      {
        std::lock_guard<std::mutex> lock(child->m);
        child->ended = true;
        child->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1u;
      }
      child->cv.notify_all();
    }).detach();
    return pid;
  }
};

Launcher* Spawner() {
  static Launcher* const spawner = new SpawnLauncher;  // never destroyed, as the state above
  return spawner;
}
Launcher* g_launcher = nullptr;  // a test's launcher, or null for the spawner; guarded by g_mutex

// Only a regular file this process may execute counts; a folder with execute permission does not.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file a name stands for: absolute as it is; relative below `directory`,
// then the current folder; a bare name also along PATH.
std::string Resolve(const std::string& file, const std::string& directory) {
  if (file.empty()) return std::string();
  if (file[0] == '/') return file;
  // For example, "setup.sh" with directory "/opt/qz" gives "/opt/qz/setup.sh" when that exists,
  // whatever its kind.
  if (!directory.empty() && core::PathExists(directory + "/" + file)) return directory + "/" + file;
  if (core::PathExists(file)) {
    char cwd[4096];
    // A name found in the current folder is made absolute; if getcwd fails, the relative name is
    // kept.
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + file : file;
  }
  if (file.find('/') == std::string::npos) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    // Loops while pos <= size so the entry after the last colon is tried; empty entries are
    // skipped, not taken as the current folder.
    while (pos <= dirs.size()) {
      size_t end = dirs.find(':', pos);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(pos, end - pos) + "/" + file;
      if (end > pos && IsExecutable(candidate)) return candidate;
      pos = end + 1;
    }
  }
  return std::string();
}

// Parameters split at blanks; double quotes group blanks into one argument.
std::vector<std::string> SplitParameters(const std::string& text) {
  // Quotes are removed and may appear inside a word. `any` records that something was seen, even
  // an empty quoted pair, so a "b c" "" gives a, b c and an empty argument.
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

bool HasWindowsProgramExtension(const std::string& path) {
  // Only a dot after the last '/' counts, so "/opt/a.b/setup" has no extension.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return ext == "cmd" || ext == "bat" || ext == "exe" || ext == "ocx";
}

HINSTANCE CodeFromErrno(int error) {
  switch (error) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    default: return ERROR_BAD_FORMAT;
  }
}

// Decides what to start and starts it; the child (null for a recorded
// launch) goes to `child`.
HINSTANCE Execute(const WCHAR* verb, const WCHAR* file, const WCHAR* parameters, const WCHAR* directory,
                  std::shared_ptr<Child>* child) {
  // An empty or null verb means open; runas is handled exactly as open.
  std::u16string v = verb ? verb : u"";
  if (!v.empty() && v != u"open" && v != u"runas") return SE_ERR_NOASSOC;
  if (!file) return SE_ERR_FNF;
  std::string dir = directory ? core::Utf16ToUtf8(directory) : std::string();
  std::string path = Resolve(core::Utf16ToUtf8(file), dir);
  // Checks the resolved name again, for example an absolute path that does not exist.
  if (path.empty() || !core::PathExists(path)) return SE_ERR_FNF;
  Launch launch;
  // The working folder is the directory given, not the folder of the resolved file.
  launch.workingFolder = dir;
  if (IsExecutable(path)) {
    launch.argv.push_back(path);
    for (std::string& a : SplitParameters(parameters ? core::Utf16ToUtf8(parameters) : "")) {
      launch.argv.push_back(std::move(a));
    }
  } else {
    // A Windows program that cannot run here is refused rather than passed to xdg-open.
    if (HasWindowsProgramExtension(path)) return SE_ERR_NOASSOC;
    // xdg-open is looked up on PATH. When it is not there, /usr/bin/xdg-open is tried anyway, and
    // an ENOENT from it becomes SE_ERR_NOASSOC below.
    std::string opener = Resolve("xdg-open", "");
    launch.argv = {opener.empty() ? "/usr/bin/xdg-open" : opener, path};
  }
  Launcher* launcher;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The launcher is read under the lock but called outside it, because SpawnLauncher::Start
    // takes g_mutex itself.
    launcher = g_launcher ? g_launcher : Spawner();
  }
  int started = launcher->Start(launch);
  if (started < 0) {
    bool opening = !IsExecutable(path);
    return opening && started == -ENOENT ? SE_ERR_NOASSOC : CodeFromErrno(-started);  // no xdg-open
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // A recorded launch leaves no entry, so the child stays null.
  auto it = State().children.find(started);
  if (it != State().children.end()) {
    *child = it->second;
    State().children.erase(it);
  }
  return kExecuteSuccess;
}

DWORD ErrorFromCode(HINSTANCE code) {
  switch (code) {
    case SE_ERR_FNF: return process::ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return process::ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return process::ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return process::ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_NOASSOC: return 1155;  // ERROR_NO_ASSOCIATION
    default: return 193;               // ERROR_BAD_EXE_FORMAT
  }
}

std::shared_ptr<Child> ChildOf(HANDLE process) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* handle = static_cast<std::shared_ptr<Child>*>(process);
  // The shared_ptr is copied under the lock, so the Child stays alive if CloseProcessHandle
  // deletes the handle while the caller waits.
  return State().handles.count(handle) ? *handle : nullptr;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND owner, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* directory, int show) {
  // No process handle is given here, so the child reference is dropped; the waiting thread still
  // reaps the child.
  std::shared_ptr<Child> child;
  return Execute(verb, file, parameters, directory, &child);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    process::SetLastError(process::ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Child> child;
  info->hProcess = nullptr;
  info->hInstApp = Execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, &child);
  // Codes of 32 or less are failures and become the last error.
  if (info->hInstApp <= 32) {
    process::SetLastError(ErrorFromCode(info->hInstApp));
    return FALSE;
  }
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A recorded launch gets a Child that has already ended with exit code 0, so waits on it
    // return at once.
    if (!child) {  // a recorded launch
      child = std::make_shared<Child>();
      child->ended = true;
      child->exitCode = 0;
    }
    // Each handle is a separate heap shared_ptr; the handle set makes a closed or foreign pointer
    // fail the lookups.
    auto* handle = new std::shared_ptr<Child>(child);
    State().handles.insert(handle);
    info->hProcess = handle;
  }
  process::SetLastError(process::ERROR_SUCCESS);
  return TRUE;
}

DWORD WaitForProcess(HANDLE process, DWORD ms) {
  std::shared_ptr<Child> child = ChildOf(process);
  if (!child) return 0xFFFFFFFFu;  // WAIT_FAILED
  std::unique_lock<std::mutex> lock(child->m);
  auto ended = [&] { return child->ended; };
  // A timeout of 0 only polls, because wait_for checks the predicate first.
  if (ms == INFINITE) {
    child->cv.wait(lock, ended);
  } else if (!child->cv.wait_for(lock, std::chrono::milliseconds(ms), ended)) {
    return 258;  // WAIT_TIMEOUT
  }
  // 0 means the child has ended.
  return 0;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  std::shared_ptr<Child> child = ChildOf(process);
  if (!child || !exitCode) return FALSE;
  std::lock_guard<std::mutex> lock(child->m);
  *exitCode = child->exitCode;
  return TRUE;
}

BOOL CloseProcessHandle(HANDLE process) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* handle = static_cast<std::shared_ptr<Child>*>(process);
  // A second close of the same handle fails, because the handle is no longer in the set.
  if (!State().handles.erase(handle)) return FALSE;
  // Only this handle's reference is released; the Child lives on while the waiting thread or a
  // waiter still holds one.
  delete handle;
  return TRUE;
}

// Returns the previous launcher so a test can put it back; null selects the spawner again.
Launcher* SetLauncher(Launcher* launcher) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Launcher* previous = g_launcher;
  g_launcher = launcher;
  return previous;
}

// Records the launch and returns result unchanged. A negative result acts as a failed start with
// that errno negated; any other value is taken as a pid with no Child.
int RecordingLauncher::Start(const Launch& launch) {
  launches.push_back(launch);
  return result;
}

}  // namespace shell
