// The Setup API and newdev subset a driver installer uses, in Windows'
// step-by-step form: the list of present devices and their hardware ids, the
// class of an INF file, a new device with a hardware id, the class installer
// and the driver update.
//
// The device list and the install steps come from a backend:
//   SysfsDevices  the machine's PCI devices from sysfs, with the hardware ids
//                 Windows forms for them. Linux cannot install an INF driver:
//                 registering a root device and updating a driver fail with
//                 ERROR_NOT_SUPPORTED (removing a device that was never
//                 registered succeeds).
//   FakeDevices   present ids chosen by a test, failure injection at every
//                 step, and a record of the installs.
// Chosen by SetBackend, else the environment variable QZ_DEVICES ("fake:"
// followed by hardware ids separated by ';' gives a fake with one device per
// id), else sysfs.
//
// Every function sets the calling thread's last error (process/errors.h):
// ERROR_SUCCESS on success. Lists from SetupDiGetClassDevsW and
// SetupDiCreateDeviceInfoList belong to the caller until
// SetupDiDestroyDeviceInfoList. Any thread may call; one list is used by one
// thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/compat.h"
#include "process/errors.h"
#include "process/guid.h"

namespace devices {

using process::GUID;

typedef void* HDEVINFO;

struct SP_DEVINFO_DATA {
  DWORD cbSize;  // the caller sets sizeof(SP_DEVINFO_DATA)
  GUID ClassGuid;
  DWORD DevInst;
  uintptr_t Reserved;
};

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD DICD_GENERATE_ID = 0x00000001;
constexpr DWORD DIF_REMOVE = 0x00000005;
constexpr DWORD DIF_REGISTERDEVICE = 0x00000019;
constexpr DWORD INSTALLFLAG_FORCE = 0x00000001;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

// --- the Setup API ---

// The present devices of every class (the flags are those of the
// installer's call; others are not distinguished). INVALID_HANDLE_VALUE on
// failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const WCHAR* enumerator, HWND parent, DWORD flags);
// Device number `index` of the list; FALSE with ERROR_NO_MORE_ITEMS past the
// end, ERROR_INVALID_USER_BUFFER for a wrong cbSize.
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* device);
// Reads SPDRP_HARDWAREID as REG_MULTI_SZ (each id terminated, then an empty
// string). FALSE with ERROR_INVALID_DATA when the device has no hardware ids,
// ERROR_INSUFFICIENT_BUFFER (and the size needed in `required`) when the
// buffer is null or short.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
// The class of an INF file: [Version] Class and ClassGuid. FALSE with
// ERROR_FILE_NOT_FOUND for a missing file, ERROR_INVALID_CLASS without a
// Class, ERROR_INSUFFICIENT_BUFFER when the name does not fit `size`
// characters (its length with terminator in `required`).
BOOL SetupDiGetINFClassW(const WCHAR* inf, GUID* classGuid, WCHAR* className, DWORD size, DWORD* required);
// An empty list for devices of `classGuid`.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// Adds a new device to `list`: with DICD_GENERATE_ID its instance id is
// ROOT\<name>\<4 digits>, else `name` itself.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO list, const WCHAR* name, const GUID* classGuid, const WCHAR* description,
                              HWND parent, DWORD flags, SP_DEVINFO_DATA* device);
// Sets SPDRP_HARDWAREID from a REG_MULTI_SZ of `size` bytes.
BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property, const BYTE* buffer,
                                       DWORD size);
// DIF_REGISTERDEVICE registers the device as a root device, DIF_REMOVE
// removes it; other functions fail with ERROR_NOT_SUPPORTED.
BOOL SetupDiCallClassInstaller(DWORD function, HDEVINFO list, SP_DEVINFO_DATA* device);

// --- newdev ---

// Installs the driver of `inf` on every device with `hardwareId`. FALSE with
// ERROR_FILE_NOT_FOUND for a missing INF, ERROR_NO_SUCH_DEVINST when no
// device has the id, or the backend's error. `reboot` may be null.
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, const WCHAR* hardwareId, const WCHAR* inf, DWORD flags,
                                        BOOL* reboot);

// --- backends ---

struct Device {
  std::string instanceId;
  std::vector<std::u16string> hardwareIds;
};

// The steps a FakeDevices can fail.
enum class Step {
  GetClassDevs,
  EnumDeviceInfo,
  GetDeviceProperty,
  GetInfClass,
  CreateDeviceInfoList,
  CreateDeviceInfo,
  SetDeviceProperty,
  RegisterDevice,
  RemoveDevice,
  UpdateDriver,
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // The present devices; an error code on failure.
  virtual DWORD ListPresent(std::vector<Device>* devices) = 0;
  virtual DWORD RegisterDevice(const Device& device) = 0;
  virtual DWORD RemoveDevice(const Device& device) = 0;
  virtual DWORD UpdateDriver(const std::u16string& hardwareId, const std::string& inf, DWORD flags) = 0;
  // An injected failure of `step` (0: none).
  virtual DWORD Fault(Step step) { return 0; }
};

class SysfsDevices : public DeviceBackend {
 public:
  // `root` is the sysfs mount ("/sys" on the machine, a folder in tests).
  explicit SysfsDevices(std::string root = "/sys") : root_(std::move(root)) {}
  DWORD ListPresent(std::vector<Device>* devices) override;
  DWORD RegisterDevice(const Device& device) override;
  DWORD RemoveDevice(const Device& device) override;
  DWORD UpdateDriver(const std::u16string& hardwareId, const std::string& inf, DWORD flags) override;

 private:
  std::string root_;
};

// The hardware ids Windows gives a PCI function, most specific first:
// VEN&DEV&SUBSYS&REV, VEN&DEV&SUBSYS, VEN&DEV&REV, VEN&DEV, VEN&DEV&CC with
// class, subclass and interface (6 digits), VEN&DEV&CC with class and
// subclass (4 digits). `classCode` is the 24-bit class word of sysfs.
std::vector<std::u16string> PciHardwareIds(WORD vendor, WORD device, WORD subsystemVendor, WORD subsystemDevice,
                                           BYTE revision, DWORD classCode);

// A device list of a test's choosing. Not thread-safe: configure it before
// the code under test runs.
class FakeDevices : public DeviceBackend {
 public:
  FakeDevices() = default;
  // One present device per hardware id.
  explicit FakeDevices(const std::vector<std::u16string>& presentIds);

  std::vector<Device> present;         // what ListPresent gives
  std::map<Step, DWORD> failures;      // steps that fail, with their error
  std::map<Step, DWORD> failAfter;     // steps that succeed this many times, then fail with failures[step]
  std::vector<std::string> calls;      // "register <instance>", "remove <instance>", "update <id> <inf>"
  std::vector<Device> registered;      // root devices registered and not removed

  DWORD ListPresent(std::vector<Device>* devices) override;
  DWORD RegisterDevice(const Device& device) override;
  DWORD RemoveDevice(const Device& device) override;
  DWORD UpdateDriver(const std::u16string& hardwareId, const std::string& inf, DWORD flags) override;
  DWORD Fault(Step step) override;
};

// Installs `backend` (not owned; null returns to the default). Returns the
// previous explicit backend.
DeviceBackend* SetBackend(DeviceBackend* backend);

}  // namespace devices
