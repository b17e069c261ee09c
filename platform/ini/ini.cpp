#include "ini/ini.h"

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
  if (!core::ReplaceWholeFile(path, doc.Serialize())) {
    process::SetLastError(errno == ENOENT ? process::ERROR_PATH_NOT_FOUND : process::ErrorFromErrno(errno));
    return FALSE;
  }
  process::SetLastError(process::ERROR_SUCCESS);
  return TRUE;
}

}  // namespace ini
