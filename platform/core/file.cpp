#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <utility>
#include <vector>

#include "core/syscalls.h"

namespace core {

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
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT; break;
    case Mode::Truncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::TruncateNoLink: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::AppendNoLink: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW; break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, 0644);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0 || errno == EINTR;
}

ssize_t File::Read(void* buf, size_t len) {
  ssize_t r;
  do {
    r = ::read(fd_, buf, len);
  } while (r < 0 && errno == EINTR);
  return r;
}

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

bool File::Write(const void* buf, size_t len) {
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t r = Sys().write(fd_, p, len);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    p += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

bool File::Pwrite(const void* buf, size_t len, uint64_t offset) {
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t r = Sys().pwrite(fd_, p, len, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    p += r;
    offset += static_cast<uint64_t>(r);
    len -= static_cast<size_t>(r);
  }
  return true;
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
    return WritevRest(iov, count, static_cast<size_t>(r));
  }
  return WritevRest(iov, count, 0);
}

bool File::WritevRest(const struct iovec* iov, int count, size_t skip) {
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

int64_t File::LinkCount() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_nlink);
}

bool File::IsAt(const std::string& path) const {
  struct stat mine{}, there{};
  return ::fstat(fd_, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
         mine.st_ino == there.st_ino;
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
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
  File f;
  if (!f.Open(path, File::Mode::Read)) return false;
  contents->clear();
  char buf[65536];
  for (;;) {
    ssize_t r = f.Read(buf, sizeof buf);
    if (r < 0) return false;
    if (r == 0) return true;
    contents->append(buf, static_cast<size_t>(r));
  }
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
  File f;
  if (!f.Open(path, File::Mode::Truncate)) return false;
  return f.Write(contents.data(), contents.size()) && f.Close();
}

}  // namespace core
