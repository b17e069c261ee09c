// A POSIX file with the operations the recording writers and the installer
// use, and the path tests and folder creation around it.
//
// Results are bool (or a byte count, -1 on failure); errno tells why. Writes,
// renames and locks go through the system-call table, so tests can fail the
// N-th one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace core {

// A folder held open, so that what is made below it stays below it whatever
// links its path holds. Folders and files made through it go through the
// system-call table.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at `path`; symbolic links in `path` are followed.
  bool Open(const std::string& path);
  // Makes the folder `name` (one level, no '/') below this one when it is
  // missing, and goes into it. A symbolic link or anything but a folder at
  // `name` is refused (ELOOP / ENOTDIR) and never followed. On failure the
  // folder stays the one it was.
  bool Enter(const std::string& name, mode_t mode = 0755);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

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
    // As Append, but a symbolic link in its place is refused and the open
    // never waits (O_NONBLOCK: a FIFO without a reader fails at once).
    AppendNoLink,
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::string& path, Mode mode);
  // As Open, but only a regular file is opened: a symbolic link at the last
  // component of `path` is refused (ELOOP) and never followed, and anything
  // else that is not a regular file (a FIFO, a device, a folder) is refused
  // (EINVAL) by an open that cannot wait.
  bool OpenRegular(const std::string& path, Mode mode);
  // Opens `name` (one level, no '/') in `folder`; a symbolic link there is
  // refused and never followed.
  bool OpenAt(const Folder& folder, const std::string& name, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  bool Close();
  int Fd() const { return fd_; }

  // Reads up to `len` bytes at the current position; returns the count (0 at
  // the end) or -1.
  ssize_t Read(void* buf, size_t len);
  // Reads from the current position to the end into `contents`.
  bool ReadRest(std::string* contents);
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
  // The open file is a regular file (not a FIFO, a device or a folder).
  bool IsRegular() const;
  // `path` names this open file (the same file, not one put in its place);
  // a link at `path` is not followed.
  bool IsAt(const std::string& path) const;
  bool IsAt(const char* path) const;  // without making a string of `path`
  // An exclusive advisory lock on the open file (flock), held until Close;
  // never waits: false with EWOULDBLOCK while another open file holds it.
  bool TryLock();
  // Names that lead to the open file (0 once every one is removed); -1 on
  // failure.
  int64_t LinkCount() const;
  bool Sync();
  // Flushes the data (and the size) to the disk, not every inode field.
  bool DataSync();

 private:
  static int OpenFlags(Mode mode);
  bool WritevRest(const struct iovec* iov, int count, size_t skip);

  int fd_ = -1;
};

// open(2) of `path` with `flags` (O_NOFOLLOW and O_CLOEXEC added) that
// gives only a regular file: a symbolic link at its last component is
// refused (ELOOP), anything else but a regular file (EINVAL); the open
// itself never waits (O_NONBLOCK, cleared again on the descriptor given).
// The descriptor, or -1 with errno set.
int OpenRegularFile(const std::string& path, int flags, mode_t mode);

bool PathExists(const std::string& path);
bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a directory (links followed)
// Creates one folder; true also when it exists already as a folder.
bool CreateDirectory(const std::string& path, mode_t mode = 0755);
// Creates every missing level of `path`, one at a time.
bool CreateDirectories(const std::string& path, mode_t mode = 0755);
bool RemoveFile(const std::string& path);
// rename(2), through the system-call table: replaces `to` when it exists.
bool RenameFile(const std::string& from, const std::string& to);
bool ReadWholeFile(const std::string& path, std::string* contents);
bool WriteWholeFile(const std::string& path, const std::string& contents);

// A file written beside the one it replaces: a new file with a temporary
// name in the target's folder, renamed over the target by Commit once it is
// complete and flushed. Until then the target stays exactly as it was; a
// replacement that is not committed (or whose commit fails) removes its new
// file. The new file gets the owner (where the process may give it) and the
// permission bits of the file it replaces, or
// for a new name those of a file created with 0644 (less the umask); a caller
// may change them on Fd() before Commit; the owner is given at Commit, so
// that until then the new file is this process's own. A symbolic link at
// the target's name is replaced, never followed. The new file is locked
// (flock) while it is written; Begin removes the target's leftover new
// files of earlier replacements that ended before their Commit (this
// user's regular files of the temporary name's form whose lock is free),
// never following a link. Creating and renaming go through the system-call
// table.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the new file beside `target`; false (errno set) when it cannot.
  bool Begin(const std::string& target);
  // As Begin, with the owner and permission bits of `like` (the file the
  // caller read the earlier contents from) in place of those found at
  // `target`.
  bool Begin(const std::string& target, const struct stat& like);
  bool Write(const void* buf, size_t len);
  int Fd() const { return file_.Fd(); }
  // Flushes, closes and renames the new file over the target; on failure
  // the new file is removed and the target left as it was.
  bool Commit();
  // Removes the new file; the target stays as it was.
  void Abandon();

 private:
  bool Start(const std::string& target, const struct stat* like);
  void RemoveLeftovers(const Folder& folder, const std::string& mine) const;

  File file_;
  std::string target_, temp_;
  bool giveOwner_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Replaces the file at `path` with `contents` through a FileReplacement.
bool ReplaceWholeFile(const std::string& path, const std::string& contents);

}  // namespace core
