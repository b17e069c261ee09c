/*
 * Maps drive letters to Linux paths for GetDriveTypeW and GetDiskFreeSpaceExW. The table comes
 * from SetDriveTable, else QZ_DRIVES, else /proc/self/mountinfo. From mountinfo, C is the home
 * folder (or / for root or without HOME), and each further accepted mount takes the next letter.
 * Unless configured, the table is rebuilt on each query, so mount and environment changes show at
 * once.
 */
#include "drives/drives.h"

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <sstream>

#include "core/file.h"
#include "core/text.h"
#include "process/errors.h"

namespace drives {
namespace {

std::mutex g_mutex;
// Guarded by g_mutex. Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
std::vector<Drive>& Configured() {
  static auto* const drives = new std::vector<Drive>;
  return *drives;
}

// mountinfo writes blanks, tabs, newlines and backslashes as octal escapes.
std::string Unescape(const std::string& field) {
  // A backslash and the next three characters are read as one octal byte, so \040 becomes a blank.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() + 1) {
      out.push_back(static_cast<char>(strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool Below(const std::string& path, const std::string& tree) {
  // Compares whole path components: /media matches /media and /media/usb but not /mediaserver.
  return path == tree || path.compare(0, tree.size() + 1, tree + "/") == 0;
}

bool IsRemovableDevice(const std::string& sysRoot, const std::string& majorMinor) {
  std::string dir = sysRoot + "/dev/block/" + majorMinor;
  // The parent folder is read as well, which for a partition is its whole disk; a flag starting
  // with '1' means removable.
  for (const std::string& file : {dir + "/removable", dir + "/../removable"}) {
    std::string flag;
    if (core::ReadWholeFile(file, &flag) && !flag.empty() && flag[0] == '1') return true;
  }
  return false;
}

UINT TypeOf(const std::string& fsType, const std::string& source, const std::string& mountPoint,
            const std::string& majorMinor, const std::string& sysRoot) {
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                               "ceph", "glusterfs", "9p", "davfs", "fuse.sshfs",
                                               "fuse.davfs2", "fuse.rclone", "fuse.glusterfs"};
  // Network and memory file systems are classed by type before the source is looked at, and
  // optical discs before the /dev test.
  if (remote.count(fsType)) return DRIVE_REMOTE;
  if (fsType == "tmpfs" || fsType == "ramfs") return DRIVE_RAMDISK;
  if (fsType == "iso9660" || fsType == "udf" || source.compare(0, 7, "/dev/sr") == 0) return DRIVE_CDROM;
  // Sources outside /dev give DRIVE_UNKNOWN, which BuildDriveTable skips.
  if (source.compare(0, 5, "/dev/") != 0) return DRIVE_UNKNOWN;  // a pseudo file system
  if (Below(mountPoint, "/media") || Below(mountPoint, "/run/media") || IsRemovableDevice(sysRoot, majorMinor)) {
    return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

UINT TypeFromName(const std::string& name) {
  if (name == "removable") return DRIVE_REMOVABLE;
  if (name == "remote") return DRIVE_REMOTE;
  if (name == "cdrom") return DRIVE_CDROM;
  if (name == "ramdisk") return DRIVE_RAMDISK;
  // An empty or unknown type name means a fixed drive.
  return DRIVE_FIXED;
}

std::vector<Drive> FromEnvironment(const char* spec) {
  std::vector<Drive> table;
  std::stringstream items(spec);
  std::string item;
  while (std::getline(items, item, ';')) {
    // Items read letter '=' path, optionally ':' type: "d=/mnt/share:remote" gives D at
    // /mnt/share, remote; items shorter than three characters or without '=' second are skipped.
    if (item.size() < 3 || item[1] != '=') continue;
    std::string path = item.substr(2), type;
    size_t colon = path.rfind(':');
    if (colon != std::string::npos) {
      type = path.substr(colon + 1);
      path = path.substr(0, colon);
    }
    table.push_back(Drive{static_cast<char>(toupper(static_cast<unsigned char>(item[0]))), path, TypeFromName(type)});
  }
  return table;
}

std::string CPath() {
  if (geteuid() == 0) return "/";
  const char* home = getenv("HOME");
  return home && *home ? home : "/";
}

// The drive of `root`, or false.
bool FindDrive(const WCHAR* root, Drive* drive) {
  // Accepts only "X:", "X:\" and "X:/" in either case; longer paths give false.
  if (!root || !root[0] || root[1] != u':' || (root[2] && root[2] != u'\\' && root[2] != u'/') ||
      (root[2] && root[3])) {
    return false;
  }
  // A non-ASCII first character becomes 0, which no drive letter matches.
  char letter = static_cast<char>(toupper(root[0] < 128 ? static_cast<int>(root[0]) : 0));
  for (const Drive& d : DriveTable()) {
    if (d.letter == letter) {
      *drive = d;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Drive> BuildDriveTable(const std::string& mountinfo, const std::string& cPath,
                                   const std::string& sysRoot) {
  std::vector<Drive> table{Drive{'C', cPath, DRIVE_FIXED}};
  std::set<std::string> devices;
  std::istringstream lines(mountinfo);
  std::string line;
  // The limit of 23 entries keeps letters within C to Y.
  while (std::getline(lines, line) && table.size() < 23) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint, options, field;
    if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options)) continue;
    // Skips the optional fields up to the "-" that precedes type and source.
    while (fields >> field && field != "-") {
    }
    std::string fsType, source;
    if (!(fields >> fsType >> source)) continue;
    mountPoint = Unescape(mountPoint);
    source = Unescape(source);
    // Only mounts of a file system's own root count, so bind mounts of a subfolder are skipped, as
    // are / and the C folder.
    if (Unescape(root) != "/" || mountPoint == "/" || mountPoint == cPath) continue;
    if ((Below(mountPoint, "/proc") || Below(mountPoint, "/sys") || Below(mountPoint, "/dev") ||
         Below(mountPoint, "/run")) &&
        !Below(mountPoint, "/run/media")) {
      continue;
    }
    UINT type = TypeOf(fsType, source, mountPoint, majorMinor, sysRoot);
    if (type == DRIVE_UNKNOWN) continue;
    // A block device mounted at several points keeps its first letter only; remote and memory file
    // systems are not deduplicated.
    if ((type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_CDROM) && !devices.insert(majorMinor).second) {
      continue;
    }
    // The letter follows the table size: the first accepted mount, with only C present, becomes D.
    table.push_back(Drive{static_cast<char>('C' + table.size()), mountPoint, type});
  }
  return table;
}

std::vector<Drive> DriveTable() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A configured table wins and is returned as a copy, so callers hold no lock while using it.
    if (!Configured().empty()) return Configured();
  }
  const char* spec = getenv("QZ_DRIVES");
  // A nonempty QZ_DRIVES replaces mountinfo entirely, C included.
  if (spec && *spec) return FromEnvironment(spec);
  std::string mountinfo;
  core::ReadWholeFile("/proc/self/mountinfo", &mountinfo);
  return BuildDriveTable(mountinfo, CPath(), "/sys");
}

std::string DrivePath(char letter) {
  for (const Drive& d : DriveTable()) {
    if (d.letter == toupper(static_cast<unsigned char>(letter))) return d.path;
  }
  return std::string();
}

void SetDriveTable(const std::vector<Drive>& table) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Configured().clear();
  for (const Drive& d : table) {
    // Letters outside C to Y are dropped; an empty table sends queries back to QZ_DRIVES or
    // mountinfo.
    if (d.letter >= 'C' && d.letter <= 'Y') Configured().push_back(d);
  }
}

UINT GetDriveTypeW(const WCHAR* root) {
  Drive drive;
  return FindDrive(root, &drive) ? drive.type : DRIVE_NO_ROOT_DIR;
}

BOOL GetDiskFreeSpaceExW(const WCHAR* root, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
  Drive drive;
  if (!FindDrive(root, &drive)) {
    process::SetLastError(process::ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A drive with fixedSizes reports its stored sizes without touching the file system; otherwise
  // statvfs counts are scaled by the fragment size.
  if (!drive.fixedSizes) {
    struct statvfs st;
    if (statvfs(drive.path.c_str(), &st) != 0) {
      process::SetLastError(process::ErrorFromErrno(errno));
      return FALSE;
    }
    drive.available = static_cast<ULONGLONG>(st.f_bavail) * st.f_frsize;
    drive.total = static_cast<ULONGLONG>(st.f_blocks) * st.f_frsize;
    drive.free = static_cast<ULONGLONG>(st.f_bfree) * st.f_frsize;
  }
  if (availableToCaller) availableToCaller->QuadPart = drive.available;
  if (totalBytes) totalBytes->QuadPart = drive.total;
  if (totalFreeBytes) totalFreeBytes->QuadPart = drive.free;
  process::SetLastError(process::ERROR_SUCCESS);
  return TRUE;
}

}  // namespace drives
