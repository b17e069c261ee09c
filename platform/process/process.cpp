#include "process/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "core/dynlib.h"
#include "core/file.h"
#include "core/text.h"

namespace process {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// Handles handed out by CreateMutexW: each owns one descriptor.
struct LockHandle {
  int fd;
  int fallbackFd;  // -1 unless the fallback place's lock file was there too
};

std::mutex g_mutex;
struct ProcessState {
  std::string lockFolder;      // guarded by g_mutex
  std::string modulePath;      // guarded by g_mutex
  int windowsMajor = 0;        // guarded by g_mutex; 0 = default
  std::set<LockHandle*> locks;  // guarded by g_mutex
};
// Made on first use and never destroyed, so that load-time and exit-time
// callers (an application object that closes its lock handle while static
// destruction runs) find it whatever the order of initialisers and
// destructors.
ProcessState& State() {
  static ProcessState* state = new ProcessState;
  return *state;
}

std::string LockFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!State().lockFolder.empty()) return State().lockFolder;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  return "/tmp";
}

// A mutex name becomes a file name: separators and control characters turn
// into '_'.
std::string LockFileName(const std::u16string& name) {
  std::string out = core::Utf16ToUtf8(name);
  for (char& c : out) {
    if (c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20)) c = '_';
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out + ".lock";
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_INVALID_PARAMETER;
  }
}

namespace {

// A lock file, made when `create`. Both places may be shared with other
// users (/tmp, or a runtime folder under sudo): a link is not followed, the
// open never waits, and a file that is not this user's own regular file is
// not used (-1, EACCES).
int OpenOwnLock(const std::string& path, bool create) {
  const int fd = core::OpenRegularFile(path, O_RDWR | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (errno == EINVAL) errno = EACCES;
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

HANDLE CreateMutexW(const void* security, BOOL initialOwner, const WCHAR* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = LockFolder() + "/" + LockFileName(name);
  // The fallback name carries the user, so that another user's file at the
  // usual name (or a link there) sends this user's lock to it.
  std::string fallback = LockFileName(name);
  fallback.insert(fallback.size() - 5, "-" + std::to_string(geteuid()));
  fallback = TempFolderRoot() + "/" + fallback;
  int fd = OpenOwnLock(path, true);
  int second = -1;
  bool taken;
  if (fd >= 0) {
    taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // A copy that had to lock in the fallback place (its lock folder may
    // have been made since) holds the name too.
    second = OpenOwnLock(fallback, false);
    if (second >= 0 && flock(second, LOCK_EX | LOCK_NB) != 0) {
      taken = false;
      flock(fd, LOCK_UN);  // the name is the other copy's: hold nothing of it
    }
  } else {
    const int error = errno;
    fd = OpenOwnLock(fallback, true);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(error));
      return nullptr;
    }
    taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  }
  auto* handle = new LockHandle{fd, second};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    State().locks.insert(handle);
  }
  SetLastError(taken ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  auto* lockHandle = static_cast<LockHandle*>(handle);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!handle || State().locks.erase(lockHandle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  close(lockHandle->fd);  // releases the lock if this open held it
  if (lockHandle->fallbackFd >= 0) close(lockHandle->fallbackFd);
  delete lockHandle;
  return TRUE;
}

void SetLockFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  State().lockFolder = folder;
}

LANGID LangIdFromLocale(const std::string& locale) {
  // "ll_CC.codeset@modifier": language and country only.
  std::string base = locale.substr(0, locale.find_first_of(".@"));
  std::string language = base.substr(0, base.find('_'));
  std::string country = base.find('_') == std::string::npos ? "" : base.substr(base.find('_') + 1);
  for (char& c : language) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (char& c : country) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (language == "zh") {
    if (country == "TW") return 1028;
    if (country == "HK") return 3076;
    if (country == "SG") return 4100;
    if (country == "CN" || country.empty()) return 2052;
  } else if (language == "pt") {
    if (country == "BR") return 1046;
    if (country == "PT" || country.empty()) return 2070;
  }
  return 1033;
}

LANGID GetSystemDefaultLangID() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(var);
    if (value && *value) return LangIdFromLocale(value);
  }
  return 1033;
}

std::string ModulePath() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!State().modulePath.empty()) return State().modulePath;
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void SetModulePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  State().modulePath = path;
}

DWORD GetModuleFileNameW(void* module, WCHAR* buffer, DWORD size) {
  if (module || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path = core::Utf8ToUtf16(ModulePath());
  if (path.size() + 1 > size) {
    std::copy(path.begin(), path.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetVersion() {
  int major;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    major = State().windowsMajor;
  }
  if (major == 0) {
    const char* env = getenv("QZ_WINDOWS_MAJOR");
    major = env && atoi(env) > 0 ? atoi(env) : 6;
  }
  return static_cast<DWORD>(major & 0xFF);
}

void SetWindowsMajorVersion(int major) {
  std::lock_guard<std::mutex> lock(g_mutex);
  State().windowsMajor = major;
}

HMODULE LoadLibraryW(const WCHAR* path) {
  auto* library = new core::DynamicLibrary();
  if (!path || !library->Open(core::Utf16ToUtf8(path))) {
    delete library;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return library;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  void* symbol = module && name ? static_cast<core::DynamicLibrary*>(module)->Symbol(name) : nullptr;
  SetLastError(symbol ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
  return symbol;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<core::DynamicLibrary*>(module);
  return TRUE;
}

std::string TempFolderRoot() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string CreatePrivateTempFolder(const std::string& prefix) {
  std::string pattern = TempFolderRoot() + "/" + prefix + "XXXXXX";
  std::string buf = pattern;
  if (!mkdtemp(buf.data())) {  // mkdtemp creates the folder with mode 0700
    SetLastError(ErrorFromErrno(errno));
    return std::string();
  }
  return buf;
}

}  // namespace process
