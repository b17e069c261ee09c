// Drive letters C: to Y: over the machine's mounts, as GetDriveTypeW and
// GetDiskFreeSpaceExW see them.
//
// C: is "/" when the process runs as root, else $HOME; it is always a fixed
// drive. D: onward are the other mounts of /proc/self/mountinfo in their
// order: local block devices (fixed, or removable when sysfs marks the device
// removable or it is mounted below /media or /run/media), optical file
// systems (iso9660, udf), network file systems (nfs, cifs, sshfs, ...) and RAM
// file systems (tmpfs, ramfs). Mounts below /proc, /sys, /dev and /run (but
// /run/media), bind mounts of a sub-tree, "/" and C:'s own folder take no
// letter; a device mounted twice takes one.
//
// The table is built again at every call unless a configured table is in
// force: SetDriveTable, or the environment variable QZ_DRIVES
// ("C=/path;D=/other:removable", types fixed, removable, remote, cdrom,
// ramdisk). Any thread may call; configure before other threads use it.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"

namespace drives {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

struct Drive {
  char letter;        // 'C'..'Y'
  std::string path;   // the mount point or folder
  UINT type;
  // Sizes reported instead of statvfs (a configured table for tests).
  bool fixedSizes = false;
  ULONGLONG total = 0, free = 0, available = 0;
};

// The type of the drive named by `root` ("D:", "D:\", "d:/"): DRIVE_NO_ROOT_DIR
// for a letter without a drive, a null or malformed root.
UINT GetDriveTypeW(const WCHAR* root);
// The sizes in bytes of the drive's file system (statvfs: available to this
// user, total, free). Any output may be null. FALSE with the last error
// ERROR_PATH_NOT_FOUND for a letter without a drive, or the system's error.
BOOL GetDiskFreeSpaceExW(const WCHAR* root, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes);

// The drives in force, in letter order.
std::vector<Drive> DriveTable();
// The folder of a drive letter, empty when there is none.
std::string DrivePath(char letter);

// Installs a configured table (letters outside C..Y are dropped); an empty
// table returns to the machine's mounts.
void SetDriveTable(const std::vector<Drive>& table);

// The table of the rules above from the text of a mountinfo file; `cPath` is
// C:'s folder and `sysRoot` the sysfs root ("/sys") for the removable flag.
std::vector<Drive> BuildDriveTable(const std::string& mountinfo, const std::string& cPath,
                                   const std::string& sysRoot);

}  // namespace drives
