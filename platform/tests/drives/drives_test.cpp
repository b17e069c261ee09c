/*
 * Tests how a Linux mount table maps onto Windows-style drive letters. BuildDriveTable turns
 * mountinfo text, a home path and a sysfs root into lettered drives with Windows drive types.
 * SetDriveTable installs a table that GetDriveTypeW, GetDiskFreeSpaceExW and DrivePath then answer
 * from. The first test fakes the sysfs removable flag in a private temporary folder, and the third
 * empties the process-wide table it set before it ends.
 */
#include "drives/drives.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/file.h"
#include "process/process.h"

namespace {

using namespace drives;

// A desktop's mount table: root and home on one disk, a second disk, a USB
// stick, a DVD, a network share, a RAM disk and the usual pseudo file systems.
const char kMountinfo[] =
    "21 27 0:20 / /proc rw - proc proc rw\n"
    "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "28 27 8:2 / /home rw - ext4 /dev/sda2 rw\n"
    "29 27 8:17 / /srv/video\\040store rw - xfs /dev/sdb1 rw\n"
    "30 27 8:17 /backup /mnt/bind rw - xfs /dev/sdb1 rw\n"
    "31 27 8:33 / /mnt/usb rw - vfat /dev/sdc1 rw\n"
    "32 27 11:0 / /mnt/dvd ro - iso9660 /dev/sr0 ro\n"
    "33 27 0:50 / /mnt/share rw shared:5 - cifs //nas/share rw\n"
    "34 27 0:51 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "35 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
    "36 27 0:24 / /run rw - tmpfs tmpfs rw\n"
    "37 27 8:49 / /run/media/ann/STICK rw - exfat /dev/sdd1 rw\n"
    "38 27 8:17 / /srv/again rw - xfs /dev/sdb1 rw\n"
    "39 27 0:60 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "garbage line\n";

TEST(DrivesTable, MountsGetLettersAndWindowsTypes) {
  // A private fake sysfs root in which only device 8:33, the USB stick, has a removable flag in
  // its own folder.
  std::string sys = process::CreatePrivateTempFolder("qzsys-");
  ASSERT_TRUE(core::CreateDirectories(sys + "/dev/block/8:33"));
  // A removable flag one level above the device folders; the expected table keeps the other disks
  // fixed, so no device takes it.
  ASSERT_TRUE(core::WriteWholeFile(sys + "/dev/block/removable", "1\n"));  // the parent of 8:33/..
  ASSERT_TRUE(core::WriteWholeFile(sys + "/dev/block/8:33/removable", "1\n"));

  // The home mount takes C. The expected list drops the root, /proc, the bind of sdb1, the second
  // mount of 8:17 at /srv/again, /dev/shm, /run, cgroup2 and the garbage line. The \040 escape
  // comes back as a space, and the stick under /run/media counts as removable with no sysfs flag.
  std::vector<Drive> table = BuildDriveTable(kMountinfo, "/home", sys);
  struct Expected {
    char letter;
    const char* path;
    UINT type;
  } expected[] = {
      {'C', "/home", DRIVE_FIXED},        {'D', "/srv/video store", DRIVE_FIXED},
      {'E', "/mnt/usb", DRIVE_REMOVABLE}, {'F', "/mnt/dvd", DRIVE_CDROM},
      {'G', "/mnt/share", DRIVE_REMOTE},  {'H', "/mnt/ram", DRIVE_RAMDISK},
      {'I', "/run/media/ann/STICK", DRIVE_REMOVABLE},
  };
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].letter, expected[i].letter);
    EXPECT_EQ(table[i].path, expected[i].path);
    EXPECT_EQ(table[i].type, expected[i].type) << table[i].path;
  }
  std::system(("rm -rf '" + sys + "'").c_str());
}

TEST(DrivesTable, LettersStopAtY) {
  std::string many;
  // Forty distinct devices, none of them at the home path "/".
  for (int i = 0; i < 40; ++i) many += "1 1 9:" + std::to_string(i) + " / /d" + std::to_string(i) + " rw - ext4 /dev/x rw\n";
  std::vector<Drive> table = BuildDriveTable(many, "/", "/nonexistent");
  // Letters run C through Y, 23 of them, so the last 17 mounts get none.
  ASSERT_EQ(table.size(), 23u);
  EXPECT_EQ(table.back().letter, 'Y');
}

TEST(DrivesTable, ConfiguredTableAnswersTypeAndSpace) {
  std::string dir = process::CreatePrivateTempFolder("qzdrv-");
  // Letter, path and type, then the flag and three sizes that GetDiskFreeSpaceExW reads back as
  // total, free and available.
  Drive gib{'D', dir, DRIVE_FIXED, true, 1ull << 30, 1ull << 29, 1ull << 28};
  // Z is in the table yet is still refused below.
  SetDriveTable({Drive{'C', dir, DRIVE_FIXED}, gib, Drive{'E', "/net", DRIVE_REMOTE}, Drive{'Z', "/z", DRIVE_FIXED}});
  EXPECT_EQ(GetDriveTypeW(u"C:"), DRIVE_FIXED);
  // Lower case and a trailing backslash or slash name the same root.
  EXPECT_EQ(GetDriveTypeW(u"d:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(u"E:/"), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveTypeW(u"F:"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeW(u"Z:"), DRIVE_NO_ROOT_DIR) << "Z: is never a drive";
  // A path below the drive root is not a root.
  EXPECT_EQ(GetDriveTypeW(u"C:\\x"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeW(nullptr), DRIVE_NO_ROOT_DIR);

  ULARGE_INTEGER avail{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"D:", &avail, &total, &free));
  EXPECT_EQ(total.QuadPart, 1ull << 30);
  EXPECT_EQ(free.QuadPart, 1ull << 29);
  EXPECT_EQ(avail.QuadPart, 1ull << 28);
  // C has no stored sizes, so the answer comes from the real temporary folder.
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:", &avail, &total, &free)) << "statvfs of a real folder";
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_GE(free.QuadPart, avail.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"F:", &avail, &total, &free));
  EXPECT_EQ(process::GetLastError(), process::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DrivePath('d'), dir);
  // The table is process-wide; emptying it keeps later tests from reading these entries.
  SetDriveTable({});
  rmdir(dir.c_str());
}

TEST(DrivesTable, ThisMachineHasAFixedCDrive) {
  std::vector<Drive> table = DriveTable();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0].letter, 'C');
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  ULARGE_INTEGER total{};
  // Null pointers for the sizes not wanted are accepted.
  EXPECT_TRUE(GetDiskFreeSpaceExW(u"C:\\", nullptr, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  for (const Drive& d : table) EXPECT_NE(d.type, DRIVE_UNKNOWN) << d.path;
}

}  // namespace
