#include "TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FolderFunctions.h"
#include "core/text.h"
#include "process/process.h"

namespace {

constexpr char kMarker[] = ".setup.lock";
constexpr size_t kRandomPart = 6;  // the XXXXXX of mkdtemp

// A folder without a marker is an installer's only when it is still empty
// (a run between making it and its marker) or holds an unpacked set (an
// installer that kept no marker); anything else of the same name is the
// user's own.
bool LooksLikeAnInstallersFolder(const core::Folder& dir, const std::string& folder) {
  struct stat st{};
  if (::fstatat(dir.Fd(), "Setup/version.ini", &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(st.st_mode);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool empty = true;
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(listing);
  return empty;
}

// Takes the marker of `folder` when no process holds it: an existing
// marker that can be locked, or a missing one made here. False when it is
// held, being made by its own run, or the folder is not an installer's.
bool TakeUnheld(const std::string& folder, core::File* marker) {
  core::Folder dir;
  if (!dir.Open(folder)) return false;
  if (!marker->OpenAt(dir, kMarker, core::File::Mode::ReadWrite)) {
    if (errno != ENOENT || !LooksLikeAnInstallersFolder(dir, folder) ||
        !marker->OpenAt(dir, kMarker, core::File::Mode::CreateNew)) {
      return false;
    }
  }
  return marker->TryLock();
}

}  // namespace

void HeldTempFolder::RemoveAbandoned(const std::string& prefix) {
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
    if (!TakeUnheld(folder, &marker)) continue;
    // The marker goes first, while it is locked: a run that is still making
    // this folder sees its marker gone and makes another.
    ::unlink((folder + "/" + kMarker).c_str());
    DeleteFolderTree(core::Utf8ToUtf16(folder));
  }
}

std::string HeldTempFolder::Create(const std::string& prefix) {
  marker_.Close();
  RemoveAbandoned(prefix);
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
