// The shell functions the installer uses.
//
// Special folders: the current user's desktop is what `xdg-user-dir DESKTOP`
// prints (else $HOME/Desktop); the programs folder is
// $XDG_DATA_HOME/applications (else $HOME/.local/share/applications). A
// $HOME that is not an existing folder gives no folder below it.
// SetSpecialFolder overrides either, for tests and hosts.
//
// Shell links (IShellLinkW with IPersistFile) are saved as freedesktop
// Desktop Entries: a link file name ending in ".lnk" is saved with ".desktop"
// instead; Exec holds the quoted target (behind "xdg-open" when the target is
// no executable file), Path the working folder, Comment the description,
// Name the link's file name without its extension. Nothing in a link passes
// through a shell: values are escaped as the Desktop Entry format demands. A
// link is written beside its file and renamed over it, so a failed Save leaves
// the earlier file or none.
//
// ShellExecuteW / ShellExecuteExW start a file: a file with the execute bit
// is spawned directly with an argument vector (the parameters split at
// blanks, double quotes grouping); any other file is opened with xdg-open;
// Windows command files and programs (.cmd, .bat, .exe, .ocx) without the
// execute bit have no handler here and give SE_ERR_NOASSOC with nothing
// started. The verbs "open" (or none) and "runas" are accepted; "runas" never
// raises rights. Children are always reaped. A test installs a Launcher to
// record what would start instead of starting it.
//
// COM: CoCreateInstance knows the shell link class only; COM start-up is
// core/startup.h's.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"
#include "process/errors.h"
#include "process/guid.h"

namespace shell {

// ---------------------------------------------------------------- folders

constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr DWORD MAX_PATH = 260;

// An item identifier list: here simply a folder path. Free with ILFree.
struct ITEMIDLIST {
  std::u16string path;
};
typedef ITEMIDLIST* LPITEMIDLIST;

// S_OK and a new list, or E_INVALIDARG for an unknown folder id or a null
// output, E_FAIL when the folder cannot be found.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* result);
// Copies the list's path into `path` (MAX_PATH characters). FALSE for a null
// list or a path longer than MAX_PATH - 1.
BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, WCHAR* path);
void ILFree(LPITEMIDLIST list);
// The folder of `csidl` as UTF-8, empty when unknown.
std::string SpecialFolder(int csidl);
// Overrides a folder (an empty path removes the override).
void SetSpecialFolder(int csidl, const std::string& path);

// The short form of an existing path is the path itself. Returns the length
// copied (without terminator); when `size` is too small the size needed with
// its terminator and nothing copied; 0 with ERROR_FILE_NOT_FOUND for a path
// that does not exist.
DWORD GetShortPathNameW(const WCHAR* longPath, WCHAR* shortPath, DWORD size);

// No window of another program is ever found: null.
HWND FindWindowW(const WCHAR* className, const WCHAR* windowName);

// ---------------------------------------------------------------- COM and links

using process::GUID;

extern const GUID CLSID_ShellLink;
extern const GUID IID_IUnknown;
extern const GUID IID_IShellLinkW;
extern const GUID IID_IPersistFile;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

// Reference-counted interfaces: each QueryInterface or CoCreateInstance
// result is released once by its holder. Not shared between threads.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IShellLinkW : public IUnknown {
 public:
  virtual HRESULT SetPath(const WCHAR* file) = 0;
  virtual HRESULT SetDescription(const WCHAR* description) = 0;
  virtual HRESULT SetWorkingDirectory(const WCHAR* folder) = 0;
};

class IPersistFile : public IUnknown {
 public:
  // Writes the link to `file` (".lnk" becomes ".desktop"), replacing an
  // existing one. HRESULT_FROM_WIN32 of the system error on failure; E_FAIL
  // when no target was set.
  virtual HRESULT Save(const WCHAR* file, BOOL remember) = 0;
};

// Creates a shell link object (CLSID_ShellLink) and gives the interface
// `iid`. REGDB_E_CLASSNOTREG for any other class.
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** object);

// The desktop entry text of a link (what Save writes).
std::string DesktopEntry(const std::u16string& name, const std::u16string& target,
                         const std::u16string& description, const std::u16string& workingFolder);

// Failure injection for tests: while set, the named steps of the shell link
// give these results instead of doing their work (S_OK = no fault).
struct LinkFaults {
  HRESULT create = S_OK, queryPersistFile = S_OK, setPath = S_OK, setDescription = S_OK,
          setWorkingDirectory = S_OK, save = S_OK;
};
void SetLinkFaults(const LinkFaults& faults);

// ---------------------------------------------------------------- execute

typedef intptr_t HINSTANCE;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr HINSTANCE SE_ERR_FNF = 2;
constexpr HINSTANCE SE_ERR_PNF = 3;
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
constexpr HINSTANCE SE_ERR_OOM = 8;
constexpr HINSTANCE ERROR_BAD_FORMAT = 11;
constexpr HINSTANCE SE_ERR_NOASSOC = 31;
constexpr HINSTANCE kExecuteSuccess = 42;  // any value above 32 means success
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  const WCHAR* lpVerb;
  const WCHAR* lpFile;
  const WCHAR* lpParameters;
  const WCHAR* lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: the result code of ShellExecuteW
  HANDLE hProcess;     // out with SEE_MASK_NOCLOSEPROCESS: the child (or null)
};

// Starts `file` (relative names are taken from `directory`, else the current
// folder, else PATH for a bare name). Returns a value above 32 on success,
// else SE_ERR_FNF (missing file), SE_ERR_NOASSOC (no handler, unknown verb),
// SE_ERR_ACCESSDENIED, ERROR_BAD_FORMAT (an executable file that cannot be
// run), SE_ERR_OOM.
HINSTANCE ShellExecuteW(HWND owner, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* directory, int show);
// The same; TRUE on success, else FALSE with the last error set.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// A child from ShellExecuteExW. WAIT_OBJECT_0 (0) once it has ended, else
// WAIT_TIMEOUT (258) after `ms`. A handle stays valid until CloseHandle.
DWORD WaitForProcess(HANDLE process, DWORD ms);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);  // 259 while running
BOOL CloseProcessHandle(HANDLE process);

// What starts a program: argv[0] is the program's full path.
struct Launch {
  std::vector<std::string> argv;
  std::string workingFolder;  // empty: the current folder
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the launch; gives the child's pid (> 0), or -errno.
  virtual int Start(const Launch& launch) = 0;
};

// Installs `launcher` (not owned; null restores the spawning one). Returns
// the previous one.
Launcher* SetLauncher(Launcher* launcher);

// A launcher for tests: records every launch and starts nothing.
class RecordingLauncher : public Launcher {
 public:
  int Start(const Launch& launch) override;
  std::vector<Launch> launches;
  int result = 4242;  // what Start gives
};

}  // namespace shell
