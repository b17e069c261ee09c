/*
 * Wraps POSIX descriptors for folders and files, retrying calls that EINTR interrupts and refusing
 * links where asked. Folder walks down one name at a time from an open directory descriptor, and
 * File opens, reads, writes and locks its own descriptor. FileReplacement builds on both: Begin
 * creates and locks a hidden, uniquely named file beside the target and sweeps away unlocked
 * leftovers, and Write fills it. Commit then syncs it and renames it over the target, while
 * Abandon deletes it.
 */
#include "core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <utility>
#include <vector>

#include "core/syscalls.h"

namespace core {

Folder::~Folder() { Close(); }

void Folder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int OpenatRetrying(int dirfd, const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = Sys().openat(dirfd, path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool Folder::Open(const std::string& path) {
  Close();
  fd_ = OpenatRetrying(AT_FDCWD, path, kFolderFlags, 0);
  return fd_ >= 0;
}

bool Folder::Enter(const std::string& name, mode_t mode) {
  // Only a single real name is accepted, so the walk can never climb out or skip levels; errno is
  // EBADF when no folder is open, else EINVAL.
  if (fd_ < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  // An existing entry is not an error here, because the open below then finds out whether it is a
  // folder; mode applies only to a newly made one.
  if (Sys().mkdirat(fd_, name.c_str(), mode) != 0 && errno != EEXIST) return false;
  const int fd = OpenatRetrying(fd_, name, kFolderFlags | O_NOFOLLOW, 0);
  if (fd < 0) {
    // O_DIRECTORY reports a link as "not a folder"; say what it is.
    struct stat st{};
    if (errno == ENOTDIR && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
    }
    return false;
  }
  ::close(fd_);
  // The parent descriptor is swapped only after the child has opened, so on every failure the
  // Folder stays at its old level.
  fd_ = fd;
  return true;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode) {
  Close();
  const int flags = OpenFlags(mode);
  do {
    fd_ = ::open(path.c_str(), flags, 0644);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool File::OpenRegular(const std::string& path, Mode mode) {
  Close();
  fd_ = OpenRegularFile(path, OpenFlags(mode), 0644);
  return fd_ >= 0;
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a link
    // in the last place fail; the type check below then drops anything that is not a regular file.
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A failed fstat leaves st zeroed, so that case also reports EINVAL.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Non-blocking mode was forced only for the open; it stays only if the caller's flags asked for
  // it.
  if ((flags & O_NONBLOCK) == 0) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

bool File::OpenAt(const Folder& folder, const std::string& name, Mode mode) {
  Close();
  // The name must be one component directly inside the folder, and O_NOFOLLOW below rejects a link
  // there.
  if (!folder.IsOpen() || name.empty() || name.find('/') != std::string::npos) {
    errno = folder.IsOpen() ? EINVAL : EBADF;
    return false;
  }
  fd_ = OpenatRetrying(folder.Fd(), name, OpenFlags(mode) | O_NOFOLLOW, 0644);
  return fd_ >= 0;
}

int File::OpenFlags(Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT; break;
    case Mode::Truncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::TruncateNoLink: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    // Append without links also opens non-blocking, so a FIFO at the path does not stall the open.
    case Mode::AppendNoLink: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK; break;
  }
  return flags;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  // fd_ is cleared whatever close returns, so the descriptor is never closed twice; a close
  // interrupted by EINTR counts as done.
  return r == 0 || errno == EINTR;
}

// One read only: it may return fewer bytes than asked, 0 at end of file, and -1 only for errors
// other than EINTR.
ssize_t File::Read(void* buf, size_t len) {
  ssize_t r;
  do {
    r = ::read(fd_, buf, len);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Loops until len bytes or end of file: asking for 100 bytes where 40 remain returns 40. An error
// returns -1 even after some bytes arrived.
ssize_t File::Pread(void* buf, size_t len, uint64_t offset) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < len) {
    ssize_t r = ::pread(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// Writes all LEN bytes of BUF through write_some(data, size, written), which
// writes up to size bytes that lie written bytes into BUF. An interrupted
// write is made again; a write of nothing fails with EIO.
template <class WriteSome>
bool WriteAll(const void* buf, size_t len, WriteSome&& write_some) {
  const char* p = static_cast<const char*>(buf);
  size_t written = 0;
  while (written < len) {
    const ssize_t r = write_some(p + written, len - written, written);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool File::Write(const void* buf, size_t len) {
  // The written count is unused because write itself moves the file position past each piece.
  return WriteAll(buf, len, [this](const char* p, size_t size, size_t) { return Sys().write(fd_, p, size); });
}

bool File::Pwrite(const void* buf, size_t len, uint64_t offset) {
  // Each retry writes at offset + written, so a short write resumes at the right place without
  // touching the file position.
  return WriteAll(buf, len, [this, offset](const char* p, size_t size, size_t written) {
    return Sys().pwrite(fd_, p, size, static_cast<off_t>(offset + written));
  });
}

bool File::Writev(const struct iovec* iov, int count) {
  if (count < 0) {
    errno = EINVAL;
    return false;
  }
  // Usually one call writes everything; only a short write copies the
  // buffer list to step over what went out.
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  if (total == 0) return true;
  // Lists longer than IOV_MAX can't go in one writev, so they go straight to the batching path.
  if (count <= IOV_MAX) {
    ssize_t r;
    do {
      r = Sys().writev(fd_, iov, count);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return false;
    if (static_cast<size_t>(r) == total) return true;
    if (r == 0) {
      errno = EIO;
      return false;
    }
    // A short write hands over its count: with lengths 10 and 20 and r = 15, the first buffer and
    // 5 bytes of the second are skipped, leaving 15 to write.
    return WritevRest(iov, count, static_cast<size_t>(r));
  }
  return WritevRest(iov, count, 0);
}

bool File::WritevRest(const struct iovec* iov, int count, size_t skip) {
  // The caller's list is const, so a copy is advanced in place; first marks the first buffer not
  // yet fully sent.
  std::vector<struct iovec> left(iov, iov + count);
  size_t first = 0;
  size_t done = skip;
  for (;;) {
    while (done > 0 && first < left.size()) {
      size_t take = std::min(done, left[first].iov_len);
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + take;
      left[first].iov_len -= take;
      done -= take;
      if (left[first].iov_len == 0) ++first;
    }
    while (first < left.size() && left[first].iov_len == 0) ++first;
    if (first >= left.size()) return true;
    int n = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    ssize_t r = Sys().writev(fd_, left.data() + first, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    done = static_cast<size_t>(r);
  }
}

bool File::ReadRest(std::string* contents) {
  // Cleared first, so after a read error contents holds whatever arrived before it. Reading starts
  // at the current position.
  contents->clear();
  char buf[65536];
  for (;;) {
    const ssize_t r = Read(buf, sizeof buf);
    if (r < 0) return false;
    if (r == 0) return true;
    contents->append(buf, static_cast<size_t>(r));
  }
}

int64_t File::Seek(int64_t offset, int whence) { return ::lseek(fd_, static_cast<off_t>(offset), whence); }

bool File::Truncate(uint64_t size) {
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

int64_t File::Size() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::IsRegular() const {
  struct stat st{};
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t File::LinkCount() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_nlink);
}

bool File::IsAt(const std::string& path) const { return IsAt(path.c_str()); }

// lstat keeps a link at path from matching, because the link's own device and inode are compared,
// not its target's.
bool File::IsAt(const char* path) const {
  struct stat mine{}, there{};
  return path != nullptr && ::fstat(fd_, &mine) == 0 && ::lstat(path, &there) == 0 && mine.st_dev == there.st_dev &&
         mine.st_ino == there.st_ino;
}

bool File::TryLock() {
  int r;
  do {
    r = Sys().flock(fd_, LOCK_EX | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

bool File::Sync() { return ::fsync(fd_) == 0; }

bool File::DataSync() {
  int r;
  do {
    r = ::fdatasync(fd_);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const std::string& path, mode_t mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  if (errno == EEXIST && DirectoryExists(path)) return true;
  if (errno == EEXIST) errno = ENOTDIR;
  return false;
}

bool CreateDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Creates each prefix that ends before a slash, then the whole path: 'a/b/c' makes 'a', 'a/b'
  // and 'a/b/c'. A leading slash is never split off alone, because the search starts after
  // position 0.
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string level = path.substr(0, pos);
    if (level.empty() || level == "/") continue;
    if (!CreateDirectory(level, mode)) return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  return Sys().rename(from.c_str(), to.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  File f;
  return f.Open(path, File::Mode::Read) && f.ReadRest(contents);
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
  File f;
  if (!f.Open(path, File::Mode::Truncate)) return false;
  return f.Write(contents.data(), contents.size()) && f.Close();
}

namespace {

// A name for a new file in the folder of `name` that no one else is likely
// to pick: ".<name>.<suffix>", shortened so that it stays a valid file name.
std::string TemporaryName(std::string name, unsigned attempt) {
  if (name.size() > 200) name.resize(200);
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mixed =
      now ^ (static_cast<unsigned long long>(::getpid()) << 24) ^ ((counter++ + attempt) * 2654435761ull);
  char suffix[24];
  // Masked to 32 bits, so the suffix always has exactly 8 lowercase hex digits, the shape
  // RemoveLeftovers looks for.
  std::snprintf(suffix, sizeof suffix, "%08llx", mixed & 0xffffffffull);
  return "." + name + "." + suffix;
}

constexpr size_t kSuffixDigits = 8;  // the %08llx above

// `name` in `folder` is the file open as `fd` (not one put in its place).
bool IsEntryOf(const Folder& folder, const std::string& name, int fd) {
  struct stat mine{}, there{};
  // Fails if the name was removed or now names another file, since device and inode must both
  // match.
  return ::fstat(fd, &mine) == 0 && ::fstatat(folder.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& target) { return Start(target, nullptr); }

bool FileReplacement::Begin(const std::string& target, const struct stat& like) {
  return Start(target, &like);
}

bool FileReplacement::Start(const std::string& target, const struct stat* like) {
  Abandon();
  const size_t slash = target.rfind('/');
  // 'file' splits into '.' and 'file', '/file' into '/' and 'file', and 'a/b' into 'a' and 'b'. A
  // target ending in '/' leaves an empty name and fails with EISDIR.
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  Folder folder;
  if (!folder.Open(folderPath)) return false;
  // CreateNew never reuses an existing name. Only EEXIST moves on to the next of 16 names; any
  // other error ends Begin.
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = TemporaryName(name, attempt);
    if (!file_.OpenAt(folder, temp, File::Mode::CreateNew)) {
      if (errno != EEXIST) return false;
      continue;
    }
    // Locked while it is written, so that another replacement's clean-up
    // leaves it alone; one that took it between the open and the lock has
    // removed it (or is about to): another name then.
    if (file_.TryLock()) {
      if (!IsEntryOf(folder, temp, file_.Fd())) {
        file_.Close();
        continue;
      }
    } else if (errno == EWOULDBLOCK) {
      file_.Close();
      continue;
    }
    struct stat st{};
    // Without a given stat, a regular file already at the target, not a link, supplies the mode
    // and owner to copy.
    if (like == nullptr && ::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      like = &st;
    }
    if (like != nullptr) {
      ::fchmod(file_.Fd(), like->st_mode & 07777);
      // Only recorded here: Commit makes the change of owner, and only when the old owner differs
      // from this process's effective ids.
      giveOwner_ = like->st_uid != ::geteuid() || like->st_gid != ::getegid();
      uid_ = like->st_uid;
      gid_ = like->st_gid;
    }
    target_ = target;
    // The temporary path keeps the target's folder prefix, so 'a/b' gets 'a/.b.' plus its 8 digits
    // and the later rename stays within one folder.
    temp_ = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + temp;
    // Runs only once this file is ours and locked, so the sweep cannot take it; it also skips its
    // own name.
    RemoveLeftovers(folder, temp);
    return true;
  }
  return false;
}

void FileReplacement::RemoveLeftovers(const Folder& folder, const std::string& mine) const {
  // Every temporary name of this target: ours but for the suffix.
  const std::string prefix = mine.substr(0, mine.size() - kSuffixDigits);
  std::vector<std::string> found;
  // A second descriptor is opened because fdopendir takes over the one it is given and closedir
  // closes it, while folder's descriptor must stay open.
  const int listingFd = ::openat(folder.Fd(), ".", kFolderFlags);
  if (listingFd < 0) return;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    ::close(listingFd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    // An entry of the same length and prefix, followed by 8 lowercase hex digits, is a sibling
    // temporary name of this target.
    if (entryName.size() != mine.size() || entryName == mine ||
        entryName.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (std::all_of(entryName.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entryName.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      found.push_back(entryName);
  }
  ::closedir(listing);
  // Names are gathered first and removed after the listing is closed, so no removal runs during
  // readdir.
  for (const std::string& entryName : found) {
    // Opened without following a link or waiting; only this user's own
    // regular file whose writer is gone (its lock is free) is removed.
    const int fd = ::openat(folder.Fd(), entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    // The lock stays held until the close below. The entry is checked again after locking, so a
    // name taken over meanwhile is spared.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsEntryOf(folder, entryName, fd)) {
      ::unlinkat(folder.Fd(), entryName.c_str(), 0);
    }
    ::close(fd);
  }
}

bool FileReplacement::Write(const void* buf, size_t len) {
  if (!file_.IsOpen()) {
    errno = EBADF;
    return false;
  }
  return file_.Write(buf, len);
}

bool FileReplacement::Commit() {
  if (!file_.IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (giveOwner_) {
    // The earlier file's owner where this process may give it (root
    // writing over a user's file); a change of owner clears set-id bits,
    // which are set again.
    struct stat st{};
    if (::fstat(file_.Fd(), &st) == 0 && ::fchown(file_.Fd(), uid_, gid_) == 0 && (st.st_mode & 06000) != 0) {
      ::fchmod(file_.Fd(), st.st_mode & 07777);
    }
  }
  // Renamed while it is still open and locked: another replacement's
  // clean-up would take a closed one for a leftover.
  bool ok = file_.DataSync();
  // errno from the sync is kept, replaced by the rename's when the sync succeeded, and restored
  // after Abandon, whose own calls could change it.
  int error = errno;
  if (ok && RenameFile(temp_, target_)) {
    temp_.clear();
    target_.clear();
    giveOwner_ = false;
    file_.Close();  // the data is on the disk already
    return true;
  }
  if (ok) error = errno;
  Abandon();
  errno = error;
  return false;
}

void FileReplacement::Abandon() {
  file_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
  giveOwner_ = false;
}

// Readers of path see either the old contents or the new ones, never a mix, since the new file
// arrives by a single rename.
bool ReplaceWholeFile(const std::string& path, const std::string& contents) {
  FileReplacement file;
  return file.Begin(path) && file.Write(contents.data(), contents.size()) && file.Commit();
}

}  // namespace core
