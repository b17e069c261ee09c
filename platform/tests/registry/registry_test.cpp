/*
 * Tests the file-backed registry: keys are folders under a root set per test, each key's values
 * live in one "%values" file, and handles follow the usual open, query, set and close calls.
 * Predefined roots map to folders, with HKEY_CLASSES_ROOT going to HKLM/Software/Classes. Key and
 * value names are matched without regard to case and are encoded so they stay inside the root.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "core/syscalls.h"
#include "process/process.h"

namespace {

using namespace reg;

class RegistryTest : public ::testing::Test {
 protected:
  // Each test gets a fresh private root, and TearDown clears the global root before deleting the
  // folder.
  void SetUp() override {
    root_ = process::CreatePrivateTempFolder("qzreg-");
    ASSERT_FALSE(root_.empty());
    SetRoot(root_);
  }
  void TearDown() override {
    SetRoot("");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // The byte count includes the terminator: "dvffile" is 7 characters, so (7+1)*2 gives 16 bytes.
  static LONG SetString(HKEY key, const WCHAR* name, DWORD type, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }
  std::string root_;
};

TEST_F(RegistryTest, ClassesRootIsLocalMachineSoftwareClasses) {
  HKEY dvf = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u".dvf", &dvf), ERROR_SUCCESS);
  ASSERT_EQ(SetString(dvf, nullptr, REG_SZ, u"dvffile"), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(dvf), ERROR_SUCCESS);

  HKEY read = nullptr;
  // The differing case, "classes" and ".DVF", plus the trailing backslash all still reach the key
  // made through HKEY_CLASSES_ROOT.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\classes\\.DVF\\", 0, KEY_READ, &read), ERROR_SUCCESS);
  WCHAR buf[40];
  // size starts as the byte size of buf, 40 wide characters or 80 bytes.
  DWORD size = 80, type = 0;
  ASSERT_EQ(RegQueryValueExW(read, u"", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 16u) << "stored with its terminator";
  EXPECT_EQ(std::u16string(buf), u"dvffile");
  size = 80;
  // The data "dvffile" is not also a value name, so querying that name finds nothing.
  EXPECT_EQ(RegQueryValueExW(read, u"dvffile", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_FILE_NOT_FOUND);
  // A key opened with KEY_READ refuses writes.
  EXPECT_EQ(SetString(read, u"x", REG_SZ, u"y"), ERROR_ACCESS_DENIED) << "opened for reading";
  RegCloseKey(read);

  // On disk the key keeps the case under which it was first made, not the case used later to open
  // it.
  EXPECT_TRUE(core::DirectoryExists(root_ + "/HKLM/Software/Classes/.dvf"));
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"dvffile", 0, KEY_READ, &read), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, QueryHonoursTheBufferSize) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"dvffile\\shell\\open\\command", &key), ERROR_SUCCESS);
  std::u16string command = u"\"/opt/dvr/Kavlen.exe\"  \"%1\" with a tail that is long enough";
  ASSERT_EQ(SetString(key, nullptr, REG_EXPAND_SZ, command), ERROR_SUCCESS);
  // The command is 59 characters, so needed is (59+1)*2, or 120 bytes, which is more than the
  // 80-byte buffer.
  DWORD needed = static_cast<DWORD>((command.size() + 1) * 2);

  BYTE buf[80];
  // The 0xAB fill lets the test see that a too-small query writes nothing into the buffer.
  std::fill(std::begin(buf), std::end(buf), 0xAB);
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buf[0], 0xAB) << "buffer untouched";
  // A null data pointer asks only for the size, and that succeeds.
  size = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, needed);

  // Replacing keeps one value; the new value survives a fresh handle.
  ASSERT_EQ(SetString(key, u"", REG_SZ, u"short"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The empty name and the null name are the same default value, so the REG_SZ "short" replaced
  // the earlier REG_EXPAND_SZ rather than adding a second value.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\DVFFILE\\Shell\\Open\\Command", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"short");
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesStayInsideTheRootAndHandlesAreChecked) {
  HKEY key = nullptr;
  // Backslashes split key levels. ".." becomes %2E%2E, "/" becomes %2F and "%" becomes %25, so no
  // key can leave the root or take the name of the "%values" file.
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"..\\a/b\\%values", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"we ird@%name", REG_SZ, u"v"), ERROR_SUCCESS);
  EXPECT_TRUE(core::DirectoryExists(root_ + "/HKCU/%2E%2E/a%2Fb/%25values"));
  WCHAR buf[8];
  DWORD size = sizeof buf;
  // Value names also match without regard to case.
  EXPECT_EQ(RegQueryValueExW(key, u"WE IRD@%NAME", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is rejected by close and by query alike.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Closing a predefined root key succeeds and leaves it usable.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS) << "predefined keys stay";
}

// A full disk while a value is set: the key's earlier values stay as they
// were, and no new or empty file is left beside them.
TEST_F(RegistryTest, FullDiskKeepsTheEarlierValuesAndLeavesNothingBeside) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u".dvf", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, nullptr, REG_SZ, u"dvffile"), ERROR_SUCCESS);
  const std::string folder = root_ + "/HKLM/Software/Classes/.dvf";
  std::string before;
  // The values file is read before the failed set, so its bytes can be compared after it.
  ASSERT_TRUE(core::ReadWholeFile(folder + "/%values", &before));
  {
    // From the first write on, up to 1<<20 write calls fail with ENOSPC, so every write in this
    // scope fails.
    core::testing::FailNth full(core::testing::Call::Write, 1, ENOSPC, 1 << 20);
    EXPECT_NE(SetString(key, u"other", REG_SZ, u"value"), ERROR_SUCCESS);
  }
  RegCloseKey(key);
  std::string after;
  ASSERT_TRUE(core::ReadWholeFile(folder + "/%values", &after));
  EXPECT_EQ(after, before);
  int entries = 0;
  // The key folder must hold only "%values": no temporary or empty file may remain from the failed
  // set.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "%values");
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
