// The registry subset the installer uses, kept in files.
//
// Each key is a folder below the registry root: <root>/HKLM/Software/Classes
// for HKEY_LOCAL_MACHINE\Software\Classes. HKEY_CLASSES_ROOT is an alias of
// HKEY_LOCAL_MACHINE\Software\Classes; HKEY_CURRENT_USER is <root>/HKCU. A
// key's values live in the file "%values" of its folder, one line per value
// ("<type> <name> <data in hex>", the name percent-encoded, "@" for the
// default value). Key and value names compare case-insensitively (ASCII) and
// keep the spelling they were created with; in folder names '/', '%' and
// the names "." and ".." are percent-encoded, so no name leaves the root.
//
// The root is chosen by SetRoot, else the environment variable
// QZ_REGISTRY_ROOT, else $XDG_DATA_HOME/qzdvr/registry (with
// $HOME/.local/share for an unset XDG_DATA_HOME; none, and every key missing,
// when that home is not an existing folder).
//
// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_MORE_DATA, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER). Handles from RegOpenKeyExW and RegCreateKeyW
// belong to the caller until RegCloseKey; any thread may use any handle, and
// one process updates a key's values file at a time.
#pragma once

#include <string>

#include "core/compat.h"
#include "process/errors.h"

namespace reg {

struct Key;
typedef Key* HKEY;
typedef DWORD REGSAM;

using process::ERROR_ACCESS_DENIED;
using process::ERROR_FILE_NOT_FOUND;
using process::ERROR_INVALID_HANDLE;
using process::ERROR_INVALID_PARAMETER;
using process::ERROR_MORE_DATA;
using process::ERROR_SUCCESS;

// The predefined keys: never closed, never freed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Opens an existing key below `key` (a null or empty `subKey` opens `key`
// itself again; a trailing backslash is ignored). ERROR_FILE_NOT_FOUND when a
// level is missing. `options` is ignored. The handle may do what `sam` grants.
LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens a key, creating every missing level; the handle has full access.
LONG RegCreateKeyW(HKEY key, const WCHAR* subKey, HKEY* result);
// Reads value `name` (null or "" is the key's default value). `type` and
// `data` may be null. `size` holds the buffer's size in bytes and receives
// the value's size. A value larger than the buffer gives ERROR_MORE_DATA with
// the buffer untouched; a null `data` with a `size` gives ERROR_SUCCESS and
// the size. Needs KEY_QUERY_VALUE.
LONG RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores `size` bytes of `data` as value `name` of type `type` (strings are
// given with their terminator: (length + 1) * 2 bytes). Needs KEY_SET_VALUE.
LONG RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);

// Chooses the registry root folder (empty restores the default).
void SetRoot(const std::string& folder);
std::string Root();

}  // namespace reg
