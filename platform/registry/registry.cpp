/*
 * Emulates the registry with one folder per key below a root folder and one values file per key,
 * all under a single mutex. A handle is a heap Key holding a hive folder name, the list of level
 * names and the access it was granted; the three predefined keys are static Keys that are never
 * freed. Each operation finds the handle's folder again level by level (KeyFolderLocked) and reads
 * the whole values file; a write rewrites that file whole. Handles given out are kept in a set, so
 * an unknown or closed pointer gets ERROR_INVALID_HANDLE.
 */
#include "registry/registry.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "core/file.h"
#include "core/text.h"

namespace reg {

// A key: its hive folder and the names of the levels below it.
struct Key {
  std::string hive;
  // Names as the caller spelled them, not encoded; they are matched case-insensitively against the
  // stored folder names on every access.
  std::vector<std::u16string> levels;
  // Access granted to this handle; the value functions check it for KEY_QUERY_VALUE and
  // KEY_SET_VALUE.
  REGSAM sam;
};

namespace {

// HKEY_CLASSES_ROOT has no hive of its own: it starts two levels down in HKLM, so a sub-key opened
// under it lands in <root>/HKLM/Software/Classes.
Key g_classesRoot{"HKLM", {u"Software", u"Classes"}, KEY_ALL_ACCESS};
Key g_currentUser{"HKCU", {}, KEY_ALL_ACCESS};
Key g_localMachine{"HKLM", {}, KEY_ALL_ACCESS};

std::mutex g_mutex;          // serialises every registry operation
struct RegistryState {
  std::string root;          // guarded by g_mutex
  std::set<const Key*> open;  // handles given out; guarded by g_mutex
};
// Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
RegistryState& State() {
  static auto* const state = new RegistryState;
  return *state;
}

// Skipped when scanning for sub-key folders; no sub-key can share this name, because FolderName
// escapes '%' in level names ("%values" becomes "%25values").
const char kValuesFile[] = "%values";

bool IsPredefined(const Key* key) {
  return key == &g_classesRoot || key == &g_currentUser || key == &g_localMachine;
}

// Reads the open set, so it needs g_mutex held; a null pointer fails before the set is consulted.
bool ValidLocked(const Key* key) { return IsPredefined(key) || (key && State().open.count(key)); }

// ASCII-only folding: 'A' to 'Z' become lower case, and every other unit, non-ASCII letters
// included, must match exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool NamesEqual(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Percent-encodes the bytes of `name` that `keep` refuses.
template <typename Keep>
std::string Encode(const std::u16string& name, Keep keep) {
  // Works on the UTF-8 bytes, so a non-ASCII character is kept or escaped byte by byte; for
  // example, '/' becomes "%2F".
  std::string utf8 = core::Utf16ToUtf8(name), out;
  for (unsigned char c : utf8) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Reverses Encode: each "%XY" becomes one byte, and the bytes are read back as UTF-8. A '%' too
// close to the end to have two digits after it is kept as is.
std::u16string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return core::Utf8ToUtf16(out);
}

std::string FolderName(const std::u16string& level) {
  // Encode keeps '.', so these two names are escaped here; a level named ".." would otherwise step
  // up out of its parent folder.
  if (level == u"." || level == u"..") return level == u"." ? "%2E" : "%2E%2E";
  return Encode(level, [](unsigned char c) { return c != '/' && c != '%' && c >= 0x20; });
}

std::string ValueName(const std::u16string& name) {
  // The default value is stored as "@". A real name "@" is escaped to "%40" by the rule below, so
  // the two never collide.
  if (name.empty()) return "@";
  // Blanks are escaped because each values-file line is split at spaces; for example, "Install
  // Dir" is stored as "Install%20Dir".
  return Encode(name, [](unsigned char c) { return c > 0x20 && c != '%' && c != '@' && c != 0x7F; });
}

// The environment is read on each call unless SetRoot fixed a root. An empty result makes every
// key missing.
std::string RootLocked() {
  if (!State().root.empty()) return State().root;
  const char* env = getenv("QZ_REGISTRY_ROOT");
  if (env && *env) return env;
  const char* data = getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/qzdvr/registry";
  // Never below a home that does not exist (nor the home itself made).
  const char* home = getenv("HOME");
  if (!home || *home != '/' || !core::DirectoryExists(home)) return std::string();
  return std::string(home) + "/.local/share/qzdvr/registry";
}

// Splits a sub-key path at backslashes, dropping empty levels.
std::vector<std::u16string> SplitLevels(const WCHAR* subKey) {
  std::vector<std::u16string> levels;
  if (!subKey) return levels;
  std::u16string current;
  for (const WCHAR* p = subKey; *p; ++p) {
    if (*p == u'\\') {
      if (!current.empty()) levels.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) levels.push_back(current);
  return levels;
}

// The folder of `key`, found level by level with case-insensitive names;
// missing levels are created when `create` is set. False when a level is
// missing (or cannot be created).
bool KeyFolderLocked(const Key& key, bool create, std::string* folder) {
  // The path is searched again from the root on every call; the Key stores no folder path.
  const std::string root = RootLocked();
  if (root.empty()) return false;
  std::string path = root + "/" + key.hive;
  // Only the hive folder is created together with its parents; each level below is created on its
  // own, with mode 0700.
  if (create && !core::CreateDirectories(path, 0700)) return false;
  if (!core::DirectoryExists(path)) return false;
  for (const std::u16string& level : key.levels) {
    std::string found;
    if (DIR* dir = opendir(path.c_str())) {
      // The first entry whose decoded name matches and is a folder is used. Its stored spelling is
      // kept, so "software" finds an existing "Software".
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == kValuesFile) continue;
        if (NamesEqual(Decode(name), level) && core::DirectoryExists(path + "/" + name)) {
          found = name;
          break;
        }
      }
      closedir(dir);
    }
    if (found.empty()) {
      if (!create) return false;
      found = FolderName(level);
      if (!core::CreateDirectory(path + "/" + found, 0700)) return false;
    }
    path += "/" + found;
  }
  *folder = path;
  return true;
}

struct Value {
  std::string name;  // as stored (encoded)
  DWORD type;
  std::string data;
};

// Parses lines of the form "<type> <name> <hex>"; for example, "4 Version 01000000" gives type 4,
// name "Version" and bytes 01 00 00 00. A missing file reads as no values, a line with fewer than
// two spaces is skipped, and an odd last hex digit is dropped.
std::vector<Value> ReadValues(const std::string& folder) {
  std::vector<Value> values;
  std::string text;
  if (!core::ReadWholeFile(folder + "/" + kValuesFile, &text)) return values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) continue;  // not a value line
    Value v{line.substr(a + 1, b - a - 1), static_cast<DWORD>(strtoul(line.c_str(), nullptr, 10)), {}};
    std::string hex = line.substr(b + 1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      v.data.push_back(static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    values.push_back(std::move(v));
  }
  return values;
}

// Values are written in vector order, so existing values keep their place and a new one goes last.
bool WriteValues(const std::string& folder, const std::vector<Value>& values) {
  std::string text;
  for (const Value& v : values) {
    text += std::to_string(v.type) + " " + v.name + " ";
    for (unsigned char c : v.data) {
      char buf[3];
      snprintf(buf, sizeof buf, "%02x", c);
      text += buf;
    }
    text += "\n";
  }
  // Replaced whole, so a failed write never leaves half a file, nor the new
  // one beside it.
  return core::ReplaceWholeFile(folder + "/" + kValuesFile, text);
}

// Finds value `name` (case-insensitive).
Value* FindValue(std::vector<Value>& values, const WCHAR* name) {
  // A null name and an empty name both select the default value, stored as "@".
  std::u16string wanted = name ? name : u"";
  for (Value& v : values) {
    std::u16string stored = v.name == "@" ? std::u16string() : Decode(v.name);
    if (NamesEqual(stored, wanted)) return &v;
  }
  return nullptr;
}

// The new Key copies the parent's hive and levels and appends the sub-key's, so it does not depend
// on the parent staying open. For example, HKEY_CLASSES_ROOT with ".qz" gives hive HKLM with
// levels Software, Classes, .qz.
LONG OpenLocked(HKEY key, const WCHAR* subKey, REGSAM sam, bool create, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!ValidLocked(key)) return ERROR_INVALID_HANDLE;
  Key opened{key->hive, key->levels, sam};
  for (std::u16string& level : SplitLevels(subKey)) opened.levels.push_back(std::move(level));
  std::string folder;
  // A level that cannot be created is reported as ERROR_ACCESS_DENIED; a missing level when only
  // opening is ERROR_FILE_NOT_FOUND.
  if (!KeyFolderLocked(opened, create, &folder)) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  Key* handle = new Key(std::move(opened));
  State().open.insert(handle);
  *result = handle;
  return ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
const HKEY HKEY_CURRENT_USER = &g_currentUser;
const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM sam, HKEY* result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return OpenLocked(key, subKey, sam, false, result);
}

LONG RegCreateKeyW(HKEY key, const WCHAR* subKey, HKEY* result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return OpenLocked(key, subKey, KEY_ALL_ACCESS, true, result);
}

LONG RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!ValidLocked(key)) return ERROR_INVALID_HANDLE;
  if ((key->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // A buffer needs a size to give its capacity; a null data with a size asks only for the size.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string folder;
  if (!KeyFolderLocked(*key, false, &folder)) return ERROR_FILE_NOT_FOUND;  // deleted under the handle
  std::vector<Value> values = ReadValues(folder);
  const Value* v = FindValue(values, name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD needed = static_cast<DWORD>(v->data.size());
  // The buffer is left untouched and *size receives the bytes needed, so the caller can retry with
  // a larger buffer.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data) v->data.copy(reinterpret_cast<char*>(data), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!ValidLocked(key)) return ERROR_INVALID_HANDLE;
  if ((key->sam & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string folder;
  // Predefined keys create their folders on the first write, so HKEY_CURRENT_USER works under an
  // empty root; an opened key's folder must still exist.
  if (!KeyFolderLocked(*key, IsPredefined(key), &folder)) return ERROR_FILE_NOT_FOUND;
  std::vector<Value> values = ReadValues(folder);
  // A null data is accepted only with size 0, and then stores an empty value.
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  if (Value* v = FindValue(values, name)) {
    v->type = type;
    v->data = bytes;
  } else {
    values.push_back(Value{ValueName(name ? name : u""), type, bytes});
  }
  return WriteValues(folder, values) ? ERROR_SUCCESS : process::ErrorFromErrno(errno);
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Closing a predefined key succeeds and changes nothing. A second close of another key fails,
  // because the key has left the open set.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  if (!key || State().open.erase(key) == 0) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

// Takes effect at the next operation; handles already open find their folders under the new root.
void SetRoot(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  State().root = folder;
}

std::string Root() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return RootLocked();
}

}  // namespace reg
