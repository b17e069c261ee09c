#include "TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "FolderFunctions.h"
#include "core/text.h"
#include "process/process.h"

namespace {

constexpr char kMarker[] = ".setup.lock";
constexpr size_t kRandomPart = 6;  // the XXXXXX of mkdtemp
constexpr size_t kCopySuffix = 9;  // ".<8 hex digits>" of a replacement's copy

// The name `name` would have as the hidden copy of a replacement
// (".<name>.<8 hex>"), or empty when it is not of that form.
std::string CopiedName(const std::string& name) {
  if (name.size() <= 1 + kCopySuffix || name[0] != '.' || name[name.size() - kCopySuffix] != '.') return {};
  for (size_t i = name.size() - kCopySuffix + 1; i < name.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return {};
  }
  return name.substr(1, name.size() - 1 - kCopySuffix);
}

// True when the folder open at `fd` (at `relative` below the temporary
// folder, "" or ending in '/') holds only what a run writes: the folders of
// `runFiles` and the files of it, regular, or their hidden copies. Links,
// other kinds of file and anything that cannot be read count as not.
bool HoldsOnlyRunFiles(int fd, const std::string& relative, const RunFiles& runFiles) {
  const int listingFd = ::dup(fd);
  if (listingFd < 0) return false;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    ::close(listingFd);
    return false;
  }
  bool only = true;
  while (only) {
    errno = 0;
    dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      only = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      only = false;
    } else if (S_ISDIR(st.st_mode)) {
      const std::string folder = relative + name + "/";
      // A folder is the run's when it, or a path below it, is listed.
      const auto next = runFiles.lower_bound(folder);
      only = next != runFiles.end() && next->compare(0, folder.size(), folder) == 0;
      const int child =
          only ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      only = child >= 0 && HoldsOnlyRunFiles(child, folder, runFiles);
      if (child >= 0) ::close(child);
    } else if (S_ISREG(st.st_mode)) {
      const std::string copied = CopiedName(name);
      only = (relative.empty() && name == kMarker) || runFiles.count(relative + name) != 0 ||
             (!copied.empty() && runFiles.count(relative + copied) != 0);
    } else {
      only = false;
    }
  }
  ::closedir(listing);
  return only;
}

// Takes the marker of `folder` when no process holds it and the folder holds
// only what a run writes: an existing marker that can be locked, or a
// missing one made here. False when it is held, being made by its own run,
// or the folder is not an installer's.
bool TakeUnheld(const std::string& folder, const RunFiles& runFiles, core::File* marker) {
  core::Folder dir;
  if (!dir.Open(folder)) return false;
  if (marker->OpenAt(dir, kMarker, core::File::Mode::ReadWrite)) {
    if (!marker->TryLock()) return false;
    // Checked under the lock: a run that holds its folder writes into it.
    if (HoldsOnlyRunFiles(dir.Fd(), "", runFiles)) return true;
    marker->Close();
    return false;
  }
  // A folder without a marker: still empty (a run between making it and its
  // marker) or left by an installer that kept none.
  return errno == ENOENT && HoldsOnlyRunFiles(dir.Fd(), "", runFiles) &&
         marker->OpenAt(dir, kMarker, core::File::Mode::CreateNew) && marker->TryLock();
}

// Deletes `folder` with everything in it, its marker last: a run killed in
// between leaves a folder that still has its marker, and so still counts as
// an installer's. The caller holds the marker's lock (when it has one), so
// that a run making this folder does not take it meanwhile.
void DeleteMarkerLast(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != kMarker) names.push_back(name);
    }
    ::closedir(listing);
  }
  for (const std::string& name : names) DeleteFolderTree(core::Utf8ToUtf16(folder + "/" + name));
  DeleteFolderTree(core::Utf8ToUtf16(folder + "/" + kMarker));
  DeleteFolderTree(core::Utf8ToUtf16(folder));
}

}  // namespace

void HeldTempFolder::RemoveAbandoned(const std::string& prefix, const RunFiles& runFiles) {
  const std::string root = process::TempFolderRoot();
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(root.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0)
        candidates.push_back(root + "/" + name);
    }
    ::closedir(dir);
  }
  for (const std::string& folder : candidates) {
    struct stat st{};
    // A private folder of this user, as its run made it (mode 0700).
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700) {
      continue;
    }
    core::File marker;
    if (TakeUnheld(folder, runFiles, &marker)) DeleteMarkerLast(folder);
  }
}

void HeldTempFolder::Remove(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty()) DeleteMarkerLast(path);
  marker_.Close();
}

std::string HeldTempFolder::Create(const std::string& prefix, const RunFiles& runFiles) {
  marker_.Close();
  RemoveAbandoned(prefix, runFiles);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string folder = process::CreatePrivateTempFolder(prefix);
    if (folder.empty()) return folder;
    core::Folder dir;
    if (!dir.Open(folder)) return std::string();
    // A marker made or taken by another run's RemoveAbandoned in between
    // leaves this folder to it.
    if (!marker_.OpenAt(dir, kMarker, core::File::Mode::CreateNew)) {
      // Taken (EEXIST) or removed (ENOENT) by another run's RemoveAbandoned
      // in between: that folder is not this run's.
      if (errno == EEXIST || errno == ENOENT) continue;
      return folder;  // used unheld: nothing can take what it cannot lock either
    }
    if (marker_.TryLock()) {
      if (marker_.LinkCount() > 0 && marker_.IsAt(folder + "/" + kMarker)) return folder;
    } else if (errno != EWOULDBLOCK) {
      return folder;  // a file system without locks: as above
    }
    marker_.Close();
  }
  return std::string();
}
