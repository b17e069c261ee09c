/*
 * Builds, checks and deletes installer paths on a POSIX file system, converting each UTF-16 path
 * to UTF-8 before the system call. GetModuleFolder finds and stores the setup folder.
 * IsSafeRelativePath guards names that come from outside, and JoinSafePath and CreateFolderPath
 * depend on it. MakeFolder is where folders are created by name, and DeleteFolderTree walks a tree
 * depth-first using lstat.
 */
#include "FolderFunctions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "InstallChoices.h"
#include "core/text.h"
#include "process/process.h"

std::u16string g_strSetupFolder;

namespace {

std::string Narrow(const std::u16string& path) { return core::Utf16ToUtf8(path); }

constexpr DWORD kLongestModulePath = 32768;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A name read from bytes that were not UTF-8 holds U+FFFD in their place and
// would make a folder of another name: none is made.
bool MakeFolder(const std::u16string& path) {
  if (path.find(u'\uFFFD') != std::u16string::npos) {
    // EILSEQ gives a caller that reads errno a cause, as mkdir's own failures do.
    errno = EILSEQ;
    return false;
  }
  // The mode 0755 is still narrowed by the process umask.
  return ::mkdir(Narrow(path).c_str(), 0755) == 0;
}

}  // namespace

std::u16string GetModuleFolder() {
  // A path of any length the system gives.
  std::vector<WCHAR> buffer(kLongestModulePath);
  const DWORD length = process::GetModuleFileNameW(nullptr, buffer.data(), kLongestModulePath);
  // A length that fills the buffer means the path may have been cut, so it is treated as unknown,
  // like a failure.
  if (length == 0 || length >= kLongestModulePath) return std::u16string();
  const std::u16string path(buffer.data(), length);
  size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return std::u16string();
  // Cutting at slash + 1 keeps the trailing '/': "/opt/setup/setup" gives "/opt/setup/".
  g_strSetupFolder = path.substr(0, slash + 1);
  return g_strSetupFolder;
}

bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  struct stat st{};
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(Narrow(path).c_str(), &st) == 0;
}

int EnsureFolder(const std::u16string& path) {
  // An existing path is accepted only without a trailing '/'; any other path goes straight to
  // creation.
  if (!path.empty() && path.back() != u'/' && FileExists(path)) return 1;
  if (MakeFolder(path)) return 1;
  return MakeFolder(path) ? 1 : 0;
}

int CreateFolderPath(const std::u16string& base, const std::u16string& relative) {
  if (!IsSafeRelativePath(relative)) return 0;
  // Example for "a/b/c.txt": head is "a" and rest is "b/c.txt". base/a is made, and the call
  // repeats on base/a with "b/c.txt", which makes base/a/b. "c.txt" has no separator, so the
  // recursion stops there with 1.
  size_t cut = relative.find_first_of(u"/\\");
  std::u16string head, rest;
  if (cut == std::u16string::npos) {
    rest = relative;
  } else {
    head = relative.substr(0, cut);
    while (!head.empty() && IsSeparator(head.back())) head.pop_back();
    size_t from = cut;
    while (from < relative.size() && IsSeparator(relative[from])) ++from;
    rest = relative.substr(from);
  }
  // Without a separator there is only the file name: nothing to create.
  if (cut == std::u16string::npos) return 1;
  std::u16string folder = base + u"/" + head;
  if (folder.size() >= static_cast<size_t>(SETUP_MAX_PATH)) return 0;
  // A failed MakeFolder is not checked; the result stays 1.
  if (!FileExists(folder)) MakeFolder(folder);
  size_t next = rest.find_first_of(u"/\\");
  if (next != std::u16string::npos && next > 0) return CreateFolderPath(folder, rest);
  return 1;
}

bool CreateFolderTree(const std::u16string& path) {
  struct stat st{};
  // stat follows links, so a link to a folder counts as a folder.
  auto isFolder = [&] { return ::stat(Narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode); };
  if (isFolder()) return true;
  // The cumulative prefixes at each separator; the first one (the root, or
  // a drive prefix) is never created.
  std::vector<std::u16string> prefixes;
  // Example for "/opt/a/b": the prefixes are "", "/opt", "/opt/a" and "/opt/a/b". The empty first
  // one is skipped and the others are made in order.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'/') {
      if (i > 0) prefixes.push_back(path.substr(0, i));
      else prefixes.push_back(std::u16string());
    }
  }
  for (size_t i = 1; i < prefixes.size(); ++i) {
    // A prefix ending in '/' comes from a doubled separator and names the same folder as the
    // prefix before it.
    if (prefixes[i].empty() || prefixes[i].back() == u'/') continue;
    // chmod follows creation because mkdir's mode is narrowed by the umask and chmod's is not;
    // only folders made here get it.
    if (MakeFolder(prefixes[i])) ::chmod(Narrow(prefixes[i]).c_str(), 0755);
  }
  // The result is checked again with stat, so folders that already existed count too.
  return isFolder();
}

void (*g_pfnBeforeDeletion)(const std::string& path) = nullptr;

namespace {

void DeleteTree(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {  // files and links alike: the entry itself goes
    if (g_pfnBeforeDeletion) g_pfnBeforeDeletion(path);
    ::unlink(path.c_str());
    return;
  }
  // Owner read, write and search are added so that the folder's entries can be listed and removed.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), st.st_mode | S_IRWXU);
  if (DIR* dir = ::opendir(path.c_str())) {
    // The names are collected and the stream is closed before recursing, so only one directory
    // stream is open at a time and deletions never disturb a listing in progress.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) DeleteTree(path + "/" + name);
  }
  // The folder itself is removed last, after all its entries.
  if (g_pfnBeforeDeletion) g_pfnBeforeDeletion(path);
  ::rmdir(path.c_str());
}

}  // namespace

void DeleteFolderTree(const std::u16string& path) {
  if (path.empty()) return;
  std::string narrow = Narrow(path);
  while (narrow.size() > 1 && narrow.back() == '/') narrow.pop_back();
  DeleteTree(narrow);
}

std::u16string NormalizeRelativePath(const std::u16string& relative) {
  std::u16string out;
  for (char16_t c : relative) {
    if (IsSeparator(c)) {
      // Example: "a\\\\b/c" gives "a/b/c"; a leading run of separators becomes a single '/'.
      if (!out.empty() && out.back() == u'/') continue;
      out.push_back(u'/');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool IsSafeRelativePath(const std::u16string& relative) {
  if (relative.empty() || IsSeparator(relative[0])) return false;
  if (relative.size() >= 2 && relative[1] == u':') return false;  // a drive prefix
  for (char16_t c : relative) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  size_t start = 0;
  // Each component between separators is compared whole: "a/../b" is refused at its second
  // component, while "a/..b" passes. A trailing separator ends the loop with one empty component.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of(u"/\\", start);
    if (end == std::u16string::npos) end = relative.size();
    if (relative.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool JoinSafePath(const std::u16string& base, const std::u16string& relative, std::u16string* path) {
  if (!IsSafeRelativePath(relative)) return false;
  // Example: "/opt/dvr/" plus "bmp\\x.bmp" gives "/opt/dvr/bmp/x.bmp".
  std::u16string joined = base + NormalizeRelativePath(relative);
  // A result shorter than SETUP_MAX_PATH leaves room for the terminator in a buffer of that size.
  if (joined.size() >= static_cast<size_t>(SETUP_MAX_PATH)) return false;
  *path = joined;
  return true;
}
