/*
 * Lists the PCI functions of a sysfs tree and turns their vendor, device, subsystem, revision and
 * class files into Windows-style hardware ids; the install steps stay unsupported.
 */
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/file.h"
#include "core/text.h"
#include "devices/devices.h"

namespace devices {
namespace {

// A hexadecimal value file of sysfs ("0x1797\n"); false when unreadable.
bool ReadHex(const std::string& path, unsigned long* value) {
  std::string text;
  // strtoul in base 16 accepts the 0x prefix and stops at the newline; an empty file or one
  // without hex digits counts as unreadable.
  if (!core::ReadWholeFile(path, &text) || text.empty()) return false;
  char* end = nullptr;
  *value = strtoul(text.c_str(), &end, 16);
  return end != text.c_str();
}

}  // namespace

std::vector<std::u16string> PciHardwareIds(WORD vendor, WORD device, WORD subsystemVendor, WORD subsystemDevice,
                                           BYTE revision, DWORD classCode) {
  char base[32], subsys[32], rev[16], cc6[16], cc4[16];
  snprintf(base, sizeof base, "PCI\\VEN_%04X&DEV_%04X", vendor, device);
  // Subsystem device comes before subsystem vendor: vendor 0x8086, device 0x1234, subsystem
  // 0x8086/0x0001, revision 3, class 0x020000 give PCI\VEN_8086&DEV_1234&SUBSYS_00018086&REV_03
  // first, ending with &CC_020000 and &CC_0200.
  snprintf(subsys, sizeof subsys, "&SUBSYS_%04X%04X", subsystemDevice, subsystemVendor);
  snprintf(rev, sizeof rev, "&REV_%02X", revision);
  snprintf(cc6, sizeof cc6, "&CC_%06X", classCode & 0xFFFFFF);
  snprintf(cc4, sizeof cc4, "&CC_%04X", (classCode >> 8) & 0xFFFF);
  std::string b = base;
  std::vector<std::string> ids = {b + subsys + rev, b + subsys, b + rev, b, b + cc6, b + cc4};
  std::vector<std::u16string> out;
  for (const std::string& id : ids) out.push_back(core::Utf8ToUtf16(id));
  return out;
}

DWORD SysfsDevices::ListPresent(std::vector<Device>* devices) {
  devices->clear();
  std::string folder = root_ + "/bus/pci/devices";
  DIR* dir = opendir(folder.c_str());
  // A root without a PCI folder is a machine with no PCI functions, an empty success; only a
  // missing root is an error.
  if (!dir) return core::DirectoryExists(root_) ? process::ERROR_SUCCESS : process::ERROR_PATH_NOT_FOUND;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  // Sorting fixes the order, so device indices stay the same between listings of an unchanged
  // tree.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name + "/";
    unsigned long vendor, device, subVendor = 0, subDevice = 0, revision = 0, classCode = 0;
    Device d;
    d.instanceId = "PCI\\" + name;
    // Vendor and device are required for any ids; the other files stay 0 when unreadable.
    if (ReadHex(path + "vendor", &vendor) && ReadHex(path + "device", &device)) {
      ReadHex(path + "subsystem_vendor", &subVendor);
      ReadHex(path + "subsystem_device", &subDevice);
      ReadHex(path + "revision", &revision);
      ReadHex(path + "class", &classCode);
      d.hardwareIds = PciHardwareIds(static_cast<WORD>(vendor), static_cast<WORD>(device),
                                     static_cast<WORD>(subVendor), static_cast<WORD>(subDevice),
                                     static_cast<BYTE>(revision), static_cast<DWORD>(classCode));
    }
    devices->push_back(std::move(d));  // a function without ids is listed without them
  }
  return process::ERROR_SUCCESS;
}

DWORD SysfsDevices::RegisterDevice(const Device& device) { return process::ERROR_NOT_SUPPORTED; }
// Nothing is ever registered here, so removing succeeds with nothing to undo.
DWORD SysfsDevices::RemoveDevice(const Device& device) { return process::ERROR_SUCCESS; }
DWORD SysfsDevices::UpdateDriver(const std::u16string& hardwareId, const std::string& inf, DWORD flags) {
  return process::ERROR_NOT_SUPPORTED;
}

}  // namespace devices
