#include "ini/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file.h"
#include "core/text.h"
#include "ini/document.h"
#include "process/errors.h"

namespace ini {
namespace {

// Reads `file` into `doc`. False (last error set) when it cannot be read.
bool Load(const WCHAR* file, Document* doc) {
  std::string bytes;
  if (!core::ReadWholeFile(core::Utf16ToUtf8(file), &bytes)) {
    process::SetLastError(process::ErrorFromErrno(errno));
    return false;
  }
  *doc = Document(bytes);
  return true;
}

// The value, or null when there is none.
bool Lookup(const WCHAR* section, const WCHAR* key, const WCHAR* file, std::u16string* value) {
  if (!section || !key || !file) return false;
  Document doc;
  if (!Load(file, &doc)) return false;
  if (!doc.Find(section, key, value)) {
    process::SetLastError(process::ERROR_FILE_NOT_FOUND);
    return false;
  }
  process::SetLastError(process::ERROR_SUCCESS);
  return true;
}

// A new file renamed over `path` keeps what a write into it gives: none is
// there yet, or it is a regular file of one name that this process may
// write, in a folder it may write. Otherwise the file is written in place,
// as the system call does: a read-only file is refused, a link's target and
// every name of a hard-linked file get the new contents, and a file in a
// folder the process cannot write is still written.
bool ReplacementKeepsTheFile(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue, WCHAR* buffer,
                               DWORD size, const WCHAR* file) {
  if (!buffer || size == 0) return 0;
  std::u16string value;
  if (!Lookup(section, key, file, &value)) {
    value = defaultValue ? defaultValue : u"";
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t')) value.pop_back();
  }
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* file) {
  std::u16string value;
  if (!Lookup(section, key, file, &value) || value.empty()) return static_cast<UINT>(defaultValue);
  UINT result = 0;
  for (char16_t c : value) {
    if (c < u'0' || c > u'9') break;
    result = result * 10 + static_cast<UINT>(c - u'0');  // wraps like the 32-bit original
  }
  return result;
}

BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file) {
  if (!section || !key || !value || !file) {
    process::SetLastError(process::ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = core::Utf16ToUtf8(file);
  Document doc;
  if (core::PathExists(path) && !Load(file, &doc)) return FALSE;
  if (!doc.Set(section, key, value)) {
    process::SetLastError(process::ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string text = doc.Serialize();
  if (!(ReplacementKeepsTheFile(path) ? core::ReplaceWholeFile(path, text)
                                      : core::WriteWholeFile(path, text))) {
    process::SetLastError(errno == ENOENT ? process::ERROR_PATH_NOT_FOUND : process::ErrorFromErrno(errno));
    return FALSE;
  }
  process::SetLastError(process::ERROR_SUCCESS);
  return TRUE;
}

}  // namespace ini
