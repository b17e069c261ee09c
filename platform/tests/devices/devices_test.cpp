/*
 * Tests the SetupAPI-style device calls against three backends: a sysfs tree built in a temporary
 * folder, this machine's sysfs, and a FakeDevices with injected step failures. The fixture writes
 * a UTF-16 INF before each test, and TearDown resets the backend and deletes the folder. Search
 * and CreateRootDevice repeat the call sequences a driver installer makes, so each test can check
 * both the results and the last error those sequences leave. The PCI test checks the six
 * hardware-id forms on their own.
 */
#include "devices/devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/file.h"
#include "core/text.h"
#include "process/process.h"

namespace {

using namespace devices;

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-test private folder, removed with rm -rf in TearDown.
    dir_ = process::CreatePrivateTempFolder("qzdev-");
    ASSERT_FALSE(dir_.empty());
    inf_ = core::Utf8ToUtf16(dir_ + "/TW68XX.inf");
    // Driver packages are often UTF-16 files.
    std::u16string text = u"[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=MEDIA\r\n"
                          u"ClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n";
    // A byte order mark, then each UTF-16 unit with its low byte first; for example '[' becomes
    // 0x5B 0x00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    ASSERT_TRUE(core::WriteWholeFile(dir_ + "/TW68XX.inf", bytes));
  }
  void TearDown() override {
    // Resets the backend so a backend local to the test is not left installed after it is
    // destroyed.
    SetBackend(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Searches the present devices for `id` the way a driver installer does:
  // sizes the property first, skips devices without ids. 1 found, 0 absent
  // (ERROR_NO_MORE_ITEMS), -1 when the search failed.
  static int Search(const std::u16string& id, int* skipped = nullptr) {
    HDEVINFO list = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE) return -1;
    int result = -1;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The loop ends when enumeration fails; the error that caused it is judged after the loop.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
      std::vector<BYTE> buf;
      DWORD type = 0, size = 0;
      bool skip = false, failed = false;
      // The first call passes an empty buffer and is expected to fail with
      // ERROR_INSUFFICIENT_BUFFER and the needed size; the buffer is then sized and the call
      // retried. ERROR_INVALID_DATA marks a device with no ids, which is skipped.
      while (!SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, &type, buf.data(),
                                                static_cast<DWORD>(buf.size()), &size)) {
        DWORD error = process::GetLastError();
        if (error == process::ERROR_INVALID_DATA) {
          skip = true;
          break;
        }
        if (error != process::ERROR_INSUFFICIENT_BUFFER) {
          failed = true;
          break;
        }
        buf.assign(size, 0);
      }
      if (failed) {
        SetupDiDestroyDeviceInfoList(list);
        return -1;
      }
      if (skip) {
        if (skipped) ++*skipped;
        continue;
      }
      EXPECT_EQ(type, REG_MULTI_SZ);
      // A REG_MULTI_SZ holds null-terminated strings and ends with an empty one; each step moves
      // past a string and its terminator.
      for (const char16_t* p = reinterpret_cast<const char16_t*>(buf.data()); *p; p += std::u16string(p).size() + 1) {
        if (id == p) result = 1;
      }
      if (result == 1) break;
    }
    // Only a search that did not find the id consults the last error: ERROR_NO_MORE_ITEMS means
    // the list ran out, giving 0, and anything else gives -1.
    if (result != 1) result = process::GetLastError() == process::ERROR_NO_MORE_ITEMS ? 0 : -1;
    SetupDiDestroyDeviceInfoList(list);
    return result;
  }

  // Registers a root device for `id` and installs the driver on it. The name
  // of the first call that failed, or "" when all succeeded.
  std::string CreateRootDevice(const std::u16string& id) {
    GUID classGuid{};
    WCHAR className[64];
    if (!SetupDiGetINFClassW(inf_.c_str(), &classGuid, className, 64, nullptr)) return "GetINFClass";
    HDEVINFO list = SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    if (list == INVALID_HANDLE_VALUE) return "CreateDeviceInfoList";
    std::string failed;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The id followed by two nulls makes a one-entry multi-string; for the 21-character id used
    // below that is (21 + 2) * 2 = 46 bytes.
    std::u16string multi = id + u'\0' + u'\0';
    if (!SetupDiCreateDeviceInfoW(list, className, &classGuid, nullptr, nullptr, DICD_GENERATE_ID, &device)) {
      failed = "CreateDeviceInfo";
    } else if (!SetupDiSetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(multi.data()),
                                                  static_cast<DWORD>((id.size() + 2) * 2))) {
      failed = "SetDeviceRegistryProperty";
    } else if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &device)) {
      failed = "CallClassInstaller(REGISTERDEVICE)";
    } else if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), inf_.c_str(), INSTALLFLAG_FORCE, nullptr)) {
      DWORD error = process::GetLastError();
      // A failed update removes the registered device; the update's error is saved and restored so
      // the removal call cannot replace it.
      failed = SetupDiCallClassInstaller(DIF_REMOVE, list, &device) ? "UpdateDriver" : "CallClassInstaller(REMOVE)";
      process::SetLastError(error);
    }
    // Destroying the list must not change the error the caller reads next.
    DWORD error = process::GetLastError();
    SetupDiDestroyDeviceInfoList(list);
    process::SetLastError(error);
    return failed;
  }

  std::string dir_;
  std::u16string inf_;
};

TEST(DevicesPci, HardwareIdsFollowTheWindowsForms) {
  // The SUBSYS field puts the fourth argument before the third (0x1AF4, 0x1045 gives 10451AF4),
  // and the last form keeps only the first four class digits.
  std::vector<std::u16string> ids = PciHardwareIds(0x1797, 0x6804, 0, 0, 0x10, 0x040000);
  std::vector<std::u16string> expected = {
      u"PCI\\VEN_1797&DEV_6804&SUBSYS_00000000&REV_10", u"PCI\\VEN_1797&DEV_6804&SUBSYS_00000000",
      u"PCI\\VEN_1797&DEV_6804&REV_10",                 u"PCI\\VEN_1797&DEV_6804",
      u"PCI\\VEN_1797&DEV_6804&CC_040000",              u"PCI\\VEN_1797&DEV_6804&CC_0400"};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(PciHardwareIds(0xabcd, 0x1, 0x1AF4, 0x1045, 0x1, 0x048001)[0],
            u"PCI\\VEN_ABCD&DEV_0001&SUBSYS_10451AF4&REV_01");
}

TEST_F(DevicesTest, SysfsTreeGivesThePresentIds) {
  std::string pci = dir_ + "/sys/bus/pci/devices/";
  ASSERT_TRUE(core::CreateDirectories(pci + "0000:03:00.0"));
  // One PCI function with its six attribute files, each a hex value with a line end.
  for (auto [file, value] : {std::pair{"vendor", "0x1797"}, {"device", "0x6810"}, {"subsystem_vendor", "0x0000"},
                             {"subsystem_device", "0x0000"}, {"revision", "0x10"}, {"class", "0x040000"}}) {
    ASSERT_TRUE(core::WriteWholeFile(pci + "0000:03:00.0/" + file, std::string(value) + "\n"));
  }
  // An empty folder has no readable ids, so Search counts it as skipped.
  ASSERT_TRUE(core::CreateDirectories(pci + "0000:00:00.0"));  // a function whose ids cannot be read
  SysfsDevices sysfs(dir_ + "/sys");
  SetBackend(&sysfs);
  int skipped = 0;
  EXPECT_EQ(Search(u"PCI\\VEN_1797&DEV_6810&CC_0400", &skipped), 1);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(Search(u"PCI\\VEN_1797&DEV_6810&CC_0480"), 0);
  EXPECT_EQ(Search(u"pci\\ven_1797&dev_6810&cc_0400"), 0) << "ids compare exactly";
  // This backend cannot register or update devices and sets ERROR_NOT_SUPPORTED.
  EXPECT_EQ(CreateRootDevice(u"PCI\\VEN_1797&DEV_6869"), "CallClassInstaller(REGISTERDEVICE)");
  EXPECT_EQ(process::GetLastError(), process::ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"PCI\\VEN_1797&DEV_6810&CC_0400", inf_.c_str(),
                                                  INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(process::GetLastError(), process::ERROR_NOT_SUPPORTED);
}

TEST_F(DevicesTest, ThisMachinesDevicesAreListed) {
  SysfsDevices sysfs;
  std::vector<Device> list;
  ASSERT_EQ(sysfs.ListPresent(&list), process::ERROR_SUCCESS);
  for (const Device& d : list) {
    if (d.hardwareIds.empty()) continue;
    // Every device with ids carries all six forms, and index 3 is the plain vendor-and-device
    // form.
    EXPECT_EQ(d.hardwareIds.size(), 6u) << d.instanceId;
    EXPECT_EQ(d.hardwareIds[3].rfind(u"PCI\\VEN_", 0), 0u);
  }
  // The machine's devices are unknown, so the only check is that the search does not fail.
  EXPECT_EQ(Search(u"PCI\\VEN_1797&DEV_6869") >= 0, true) << "the search runs through";
}

TEST_F(DevicesTest, EveryStepCanFail) {
  const std::u16string id = u"PCI\\VEN_1797&DEV_6864&SUBSYS_00000000&REV_01";
  FakeDevices fake({id});
  SetBackend(&fake);
  EXPECT_EQ(Search(id), 1);
  EXPECT_EQ(CreateRootDevice(u"PCI\\VEN_1797&DEV_6869"), "");
  ASSERT_EQ(fake.calls.size(), 2u);
  // The fake records each call, and the root device is registered under the INF's MEDIA class.
  EXPECT_EQ(fake.calls[0].rfind("register ROOT\\MEDIA\\", 0), 0u);
  EXPECT_EQ(fake.calls[1], "update PCI\\VEN_1797&DEV_6869 " + dir_ + "/TW68XX.inf");

  // Faults in the enumeration steps make Search fail but leave CreateRootDevice succeeding; faults
  // in the install steps leave the id still found and name the failed call.
  struct Case {
    Step step;
    int search;              // Search's result with the fault
    const char* rootDevice;  // CreateRootDevice's first failing call
  } cases[] = {
      {Step::GetClassDevs, -1, ""},
      {Step::EnumDeviceInfo, -1, ""},
      {Step::GetDeviceProperty, -1, ""},
      {Step::GetInfClass, 1, "GetINFClass"},
      {Step::CreateDeviceInfoList, 1, "CreateDeviceInfoList"},
      {Step::CreateDeviceInfo, 1, "CreateDeviceInfo"},
      {Step::SetDeviceProperty, 1, "SetDeviceRegistryProperty"},
      {Step::RegisterDevice, 1, "CallClassInstaller(REGISTERDEVICE)"},
      {Step::UpdateDriver, 1, "UpdateDriver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    // Each step gets its own error code, so the last error check shows which step's error
    // survived.
    fake.failures = {{c.step, 0xE0000100u + static_cast<DWORD>(c.step)}};
    EXPECT_EQ(Search(id), c.search);
    EXPECT_EQ(CreateRootDevice(u"PCI\\VEN_1797&DEV_6869"), c.rootDevice);
    if (*c.rootDevice) {
      EXPECT_EQ(process::GetLastError(), 0xE0000100u + static_cast<DWORD>(c.step));
    }
  }
  // Both the update and the removal fail: the name reports the removal, while the last error stays
  // the update's 5.
  fake.failures = {{Step::UpdateDriver, 5}, {Step::RemoveDevice, 6}};
  EXPECT_EQ(CreateRootDevice(u"PCI\\VEN_1797&DEV_6869"), "CallClassInstaller(REMOVE)");
  EXPECT_EQ(process::GetLastError(), 5u) << "the update's error is kept";

  fake.failures = {{Step::EnumDeviceInfo, process::ERROR_NO_MORE_ITEMS}};
  fake.failAfter = {{Step::EnumDeviceInfo, 0}};
  // The injected ERROR_NO_MORE_ITEMS is read at the end of Search as a list that ran out, so the
  // result is 0, not -1.
  EXPECT_EQ(Search(id), 0) << "an enumeration that ends early counts as absent";
}

TEST_F(DevicesTest, InfClassErrors) {
  GUID guid{};
  WCHAR name[64];
  DWORD required = 0;
  ASSERT_TRUE(SetupDiGetINFClassW(inf_.c_str(), &guid, name, 64, &required));
  EXPECT_EQ(std::u16string(name), u"MEDIA");
  EXPECT_EQ(guid.Data1, 0x4d36e96cu);
  EXPECT_EQ(guid.Data4[7], 0x18);
  // "MEDIA" plus its terminator needs 6 characters, so a buffer of 5 fails and reports 6.
  EXPECT_FALSE(SetupDiGetINFClassW(inf_.c_str(), &guid, name, 5, &required));
  EXPECT_EQ(process::GetLastError(), process::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, 6u);
  EXPECT_FALSE(SetupDiGetINFClassW(u"/nonexistent/x.inf", &guid, name, 64, nullptr));
  EXPECT_EQ(process::GetLastError(), process::ERROR_FILE_NOT_FOUND);
  // Has a Version section but no class entries, so ERROR_INVALID_CLASS is expected.
  ASSERT_TRUE(core::WriteWholeFile(dir_ + "/bad.inf", "[Version]\nSignature=x\n"));
  EXPECT_FALSE(SetupDiGetINFClassW(core::Utf8ToUtf16(dir_ + "/bad.inf").c_str(), &guid, name, 64, nullptr));
  EXPECT_EQ(process::GetLastError(), ERROR_INVALID_CLASS);
}

}  // namespace
