// Process-wide services the installer asks of Windows at start-up.
//
//   CreateMutexW         the single-instance lock. A named mutex is an
//                        exclusive flock on "<lock folder>/<name>.lock"; the
//                        lock folder is $XDG_RUNTIME_DIR (else /tmp), or what
//                        SetLockFolder chose; where the lock file cannot be
//                        opened there (a missing or read-only folder, a
//                        folder at its name) or is not this user's own
//                        regular file (a link, which is never followed,
//                        another user's file), "<TempFolderRoot()>/<name>-
//                        <uid>.lock" in its place, used on the same terms;
//                        where that file exists, a lock taken in the lock
//                        folder takes it too. When another
//                        open of the same name (in this or another process)
//                        holds the lock, the call still gives a handle and
//                        sets the last error to ERROR_ALREADY_EXISTS;
//                        otherwise ERROR_SUCCESS. The lock lives as long as
//                        the handle: until CloseHandle or the end of the
//                        process.
//   GetSystemDefaultLangID  the language id of LC_ALL, LC_MESSAGES or LANG
//                        (the first one set and non-empty).
//   GetModuleFileNameW   the running program's path (/proc/self/exe unless
//                        SetModulePath chose another).
//   GetVersion           low byte the Windows major version the system is told
//                        it runs on (default 6; SetWindowsMajorVersion or the
//                        environment variable QZ_WINDOWS_MAJOR change it).
//   LoadLibraryW         a shared library loaded by path, its functions by name.
//   CreatePrivateTempFolder  a fresh folder only this user can enter.
//
// All functions may be called from any thread; the setters are meant for
// start-up and tests, before other threads use the values.
#pragma once

#include <string>

#include "core/compat.h"
#include "process/errors.h"

namespace process {

typedef WORD LANGID;

// --- single instance ---
// `security` is ignored; `initialOwner` is ignored (the lock is taken at
// once). Null (with the last error of the first place set) when the lock
// file can be opened in neither place.
HANDLE CreateMutexW(const void* security, BOOL initialOwner, const WCHAR* name);
// Releases a handle from CreateMutexW. FALSE for null or an unknown handle.
BOOL CloseHandle(HANDLE handle);
// Chooses the lock folder (empty restores the default).
void SetLockFolder(const std::string& folder);

// --- language ---
// zh_TW 1028, zh_HK 3076, zh_CN and zh 2052, zh_SG 4100, pt_BR 1046, pt_PT and
// pt 2070, anything else (C, POSIX, unset included) 1033.
LANGID GetSystemDefaultLangID();
// The mapping on its own, for a locale name such as "zh_TW.UTF-8".
LANGID LangIdFromLocale(const std::string& locale);

// --- module path ---
// Copies the path (UTF-16) with its terminator into `buffer` of `size`
// characters and returns its length. When it does not fit, copies size-1
// characters and a terminator, returns `size` and sets
// ERROR_INSUFFICIENT_BUFFER. `module` must be null (the program itself).
DWORD GetModuleFileNameW(void* module, WCHAR* buffer, DWORD size);
std::string ModulePath();
// Sets the path GetModuleFileNameW reports (empty restores /proc/self/exe).
void SetModulePath(const std::string& path);

// --- Windows version ---
// Low byte major version, second byte minor version (0).
DWORD GetVersion();
// Sets the major version (0 restores the default: QZ_WINDOWS_MAJOR or 6).
void SetWindowsMajorVersion(int major);

// --- libraries loaded at run time ---
typedef void* HMODULE;
typedef void* FARPROC;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
// Loads a shared library by path (dlopen). Null with ERROR_MOD_NOT_FOUND
// when it cannot be loaded (a Windows DLL never can). The handle belongs to
// the caller until FreeLibrary.
HMODULE LoadLibraryW(const WCHAR* path);
// The address of an exported function, or null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// --- private temporary folder ---
// Creates "<TempFolderRoot()>/<prefix>XXXXXX" with mode 0700 and returns its
// path; empty (last error set) on failure. The caller owns and removes it.
std::string CreatePrivateTempFolder(const std::string& prefix = "qz-");
// $TMPDIR when set and not empty, else /tmp.
std::string TempFolderRoot();

}  // namespace process
