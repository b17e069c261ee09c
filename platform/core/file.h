// A POSIX file with the operations the recording writers and the installer
// use, and the path tests and folder creation around it.
//
// Results are bool (or a byte count, -1 on failure); errno tells why. Writes
// go through the system-call table, so tests can fail the N-th write.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace core {

class File {
 public:
  enum class Mode {
    Read,       // existing file, read only
    ReadWrite,  // existing file
    Create,     // create or open, keep the contents
    Truncate,   // create or open, cut to 0
    TruncateNoLink,  // as Truncate, but a symbolic link in its place is refused
    CreateNew,  // must not exist yet
    Append,     // create or open, every write goes to the end
    AppendNoLink,  // as Append, but a symbolic link in its place is refused
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  bool Close();
  int Fd() const { return fd_; }

  // Reads up to `len` bytes at the current position; returns the count (0 at
  // the end) or -1.
  ssize_t Read(void* buf, size_t len);
  // Reads exactly `len` bytes at `offset` unless the file ends; returns the
  // count read or -1.
  ssize_t Pread(void* buf, size_t len, uint64_t offset);
  // Writes all `len` bytes (looping over short writes); false on failure.
  bool Write(const void* buf, size_t len);
  bool Pwrite(const void* buf, size_t len, uint64_t offset);
  // Writes every buffer in order, looping over short writes.
  bool Writev(const struct iovec* iov, int count);
  // SEEK_SET / SEEK_CUR / SEEK_END; returns the new position or -1.
  int64_t Seek(int64_t offset, int whence);
  bool Truncate(uint64_t size);
  int64_t Size() const;
  // Names that lead to the open file (0 once every one is removed); -1 on
  // failure.
  int64_t LinkCount() const;
  // `path`, not followed when it is a link, names the open file.
  bool IsAt(const std::string& path) const;
  bool Sync();
  // Flushes the data (and the size) to the disk, not every inode field.
  bool DataSync();

 private:
  bool WritevRest(const struct iovec* iov, int count, size_t skip);

  int fd_ = -1;
};

bool PathExists(const std::string& path);
bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a directory (links followed)
// Creates one folder; true also when it exists already as a folder.
bool CreateDirectory(const std::string& path, mode_t mode = 0755);
// Creates every missing level of `path`, one at a time.
bool CreateDirectories(const std::string& path, mode_t mode = 0755);
bool RemoveFile(const std::string& path);
// rename(2): replaces `to` when it exists.
bool RenameFile(const std::string& from, const std::string& to);
bool ReadWholeFile(const std::string& path, std::string* contents);
bool WriteWholeFile(const std::string& path, const std::string& contents);

}  // namespace core
