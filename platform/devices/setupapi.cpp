/*
 * Implements the Setup API and newdev calls over the chosen DeviceBackend. A device list is a heap
 * DeviceInfoSet whose address is its HDEVINFO, and every handle is looked up among the live lists
 * before use, so an unknown or destroyed one gives ERROR_INVALID_HANDLE. Each call checks its
 * arguments, then asks the backend's Fault for its step, then does the work, and reports through
 * the thread's last error.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "core/file.h"
#include "core/text.h"
#include "devices/devices.h"
#include "ini/ini.h"

namespace devices {
namespace {

using process::SetLastError;

// A record names an entry by DevInst, its index plus one, so DevInst 0 never names a device.
struct DeviceInfoSet {
  GUID classGuid{};
  std::vector<Device> devices;  // DevInst = index + 1
};

std::mutex g_mutex;
// The lists given out; guarded by g_mutex. Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
std::set<DeviceInfoSet*>& Lists() {
  static auto* const lists = new std::set<DeviceInfoSet*>;
  return *lists;
}
DeviceBackend* g_explicit = nullptr;  // guarded by g_mutex
int g_generated = 0;                  // the last generated root device number; guarded by g_mutex

// Chooses the backend on every call: the SetBackend one, else a fake when QZ_DEVICES starts with
// "fake:", else sysfs at /sys. The environment fake is built once, so later edits to its id list
// are not seen while the prefix stays.
DeviceBackend& Backend() {
  static SysfsDevices sysfs;
  static std::unique_ptr<FakeDevices> fromEnvironment;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_explicit) return *g_explicit;
  const char* env = getenv("QZ_DEVICES");
  if (env && std::string(env).compare(0, 5, "fake:") == 0) {
    if (!fromEnvironment) {
      std::vector<std::u16string> ids;
      std::string spec = env + 5;
      size_t pos = 0;
      // Splits on ';' and drops empty pieces, so "fake:A;;B;" gives ids A and B; pos may reach one
      // past the end so the last piece is still read.
      while (pos <= spec.size()) {
        size_t end = spec.find(';', pos);
        if (end == std::string::npos) end = spec.size();
        if (end > pos) ids.push_back(core::Utf8ToUtf16(spec.substr(pos, end - pos)));
        pos = end + 1;
      }
      fromEnvironment = std::make_unique<FakeDevices>(ids);
    }
    return *fromEnvironment;
  }
  return sysfs;
}

// Sets the last error; TRUE exactly when it is ERROR_SUCCESS.
BOOL Result(DWORD error) {
  SetLastError(error);
  return error == process::ERROR_SUCCESS ? TRUE : FALSE;
}

DeviceInfoSet* ListOf(HDEVINFO list) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* set = static_cast<DeviceInfoSet*>(list);
  // Membership among the live lists is the only handle check; the pointer is dereferenced by
  // callers only when found.
  return Lists().count(set) ? set : nullptr;
}

HDEVINFO NewList(DeviceInfoSet* set) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Lists().insert(set);
  return set;
}

// The device a record names, with the last error set when there is none.
Device* DeviceOf(HDEVINFO list, SP_DEVINFO_DATA* data) {
  DeviceInfoSet* set = ListOf(list);
  if (!set) {
    SetLastError(process::ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The handle is checked first, so a bad handle reports ERROR_INVALID_HANDLE even when the record
  // is bad too.
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // DevInst counts from 1: with two devices only 1 and 2 are accepted.
  if (data->DevInst == 0 || data->DevInst > set->devices.size()) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return nullptr;
  }
  return &set->devices[data->DevInst - 1];
}

void Fill(const DeviceInfoSet& set, size_t index, SP_DEVINFO_DATA* data) {
  data->ClassGuid = set.classGuid;
  data->DevInst = static_cast<DWORD>(index + 1);
  data->Reserved = 0;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; false when malformed.
bool ParseGuid(const std::string& text, GUID* guid) {
  unsigned int d1, d2, d3, b[8];
  // The length check rejects text after the closing brace, which sscanf would otherwise ignore.
  if (text.size() != 38 ||
      sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
             &b[4], &b[5], &b[6], &b[7]) != 11) {
    return false;
  }
  guid->Data1 = d1;
  guid->Data2 = static_cast<WORD>(d2);
  guid->Data3 = static_cast<WORD>(d3);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(b[i]);
  return true;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const WCHAR* enumerator, HWND parent, DWORD flags) {
  DeviceBackend& backend = Backend();
  auto set = std::make_unique<DeviceInfoSet>();
  // A fault is taken before the backend lists anything; on either failure the unique_ptr frees the
  // unused set.
  DWORD error = backend.Fault(Step::GetClassDevs);
  if (!error) error = backend.ListPresent(&set->devices);
  if (error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(process::ERROR_SUCCESS);
  // The caller owns the released set through the registry until SetupDiDestroyDeviceInfoList.
  return NewList(set.release());
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* device) {
  DeviceInfoSet* set = ListOf(list);
  if (!set) return Result(process::ERROR_INVALID_HANDLE);
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) return Result(ERROR_INVALID_USER_BUFFER);
  // The fault comes after the handle and record checks but before the range check, so it also hits
  // an index past the end.
  if (DWORD fault = Backend().Fault(Step::EnumDeviceInfo)) return Result(fault);
  if (index >= set->devices.size()) return Result(process::ERROR_NO_MORE_ITEMS);
  Fill(*set, index, device);
  return Result(process::ERROR_SUCCESS);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required) {
  Device* d = DeviceOf(list, device);
  if (!d) return FALSE;
  if (property != SPDRP_HARDWAREID) return Result(process::ERROR_INVALID_PARAMETER);
  if (DWORD fault = Backend().Fault(Step::GetDeviceProperty)) return Result(fault);
  if (d->hardwareIds.empty()) return Result(process::ERROR_INVALID_DATA);
  std::u16string multi;
  // Each id gets a terminator and one more ends the list: ids A and BC give A\0BC\0\0, 6 code
  // units, so needed is 12 bytes.
  for (const std::u16string& id : d->hardwareIds) multi += id + u'\0';
  multi += u'\0';
  DWORD needed = static_cast<DWORD>(multi.size() * 2);
  // required is set before the buffer check, so a first call with a null buffer learns the size to
  // allocate.
  if (required) *required = needed;
  if (!buffer || size < needed) return Result(process::ERROR_INSUFFICIENT_BUFFER);
  for (size_t i = 0; i < multi.size(); ++i) {
    // Written low byte first, one byte at a time, so the caller's buffer needs no char16_t
    // alignment.
    buffer[2 * i] = static_cast<BYTE>(multi[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<BYTE>(multi[i] >> 8);
  }
  if (type) *type = REG_MULTI_SZ;
  return Result(process::ERROR_SUCCESS);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto* set = static_cast<DeviceInfoSet*>(list);
  // Erasing under the lock before deleting makes a second destroy of the same handle fail with
  // ERROR_INVALID_HANDLE.
  if (!Lists().erase(set)) return Result(process::ERROR_INVALID_HANDLE);
  delete set;
  return Result(process::ERROR_SUCCESS);
}

BOOL SetupDiGetINFClassW(const WCHAR* inf, GUID* classGuid, WCHAR* className, DWORD size, DWORD* required) {
  if (!inf || !classGuid || !className) return Result(process::ERROR_INVALID_PARAMETER);
  if (DWORD fault = Backend().Fault(Step::GetInfClass)) return Result(fault);
  if (!core::FileExists(core::Utf16ToUtf8(inf))) return Result(process::ERROR_FILE_NOT_FOUND);
  WCHAR name[256], guid[64];
  DWORD length = ini::GetPrivateProfileStringW(u"Version", u"Class", u"", name, 256, inf);
  ini::GetPrivateProfileStringW(u"Version", u"ClassGuid", u"", guid, 64, inf);
  // An empty Class value counts as missing; the ClassGuid read above matters only when a Class
  // exists.
  if (length == 0) return Result(ERROR_INVALID_CLASS);
  GUID parsed{};
  ParseGuid(core::Utf16ToUtf8(guid), &parsed);  // a missing or malformed GUID reads as all zeros
  // length excludes the terminator: a 7-character class needs size 8, and required is reported
  // even when the size check then fails.
  if (required) *required = length + 1;
  if (size < length + 1) return Result(process::ERROR_INSUFFICIENT_BUFFER);
  // Copies length + 1 characters, the name with its terminator; classGuid is written only on
  // success.
  std::copy(name, name + length + 1, className);
  *classGuid = parsed;
  return Result(process::ERROR_SUCCESS);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent) {
  if (DWORD fault = Backend().Fault(Step::CreateDeviceInfoList)) {
    SetLastError(fault);
    return INVALID_HANDLE_VALUE;
  }
  auto* set = new DeviceInfoSet();
  // A null classGuid leaves the all-zero GUID, which Fill copies into every record of the list.
  if (classGuid) set->classGuid = *classGuid;
  SetLastError(process::ERROR_SUCCESS);
  return NewList(set);
}

BOOL SetupDiCreateDeviceInfoW(HDEVINFO list, const WCHAR* name, const GUID* classGuid, const WCHAR* description,
                              HWND parent, DWORD flags, SP_DEVINFO_DATA* device) {
  DeviceInfoSet* set = ListOf(list);
  if (!set) return Result(process::ERROR_INVALID_HANDLE);
  // The record is optional here, but when given it must carry the right cbSize.
  if (!name || !*name || (device && device->cbSize != sizeof(SP_DEVINFO_DATA))) {
    return Result(process::ERROR_INVALID_PARAMETER);
  }
  if (DWORD fault = Backend().Fault(Step::CreateDeviceInfo)) return Result(fault);
  Device created;
  if (flags & DICD_GENERATE_ID) {
    int number;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The counter is process-wide and shared by all lists; it starts at 0000 and wraps after
      // 9999, so generated ids repeat after 10000 devices.
      number = g_generated++ % 10000;
    }
    char suffix[8];
    snprintf(suffix, sizeof suffix, "%04d", number);
    created.instanceId = "ROOT\\" + core::Utf16ToUtf8(name) + "\\" + suffix;
  } else {
    created.instanceId = core::Utf16ToUtf8(name);
  }
  // A new device has no hardware ids until SetupDiSetDeviceRegistryPropertyW sets them.
  set->devices.push_back(created);
  if (device) Fill(*set, set->devices.size() - 1, device);
  return Result(process::ERROR_SUCCESS);
}

BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property, const BYTE* buffer,
                                       DWORD size) {
  Device* d = DeviceOf(list, device);
  if (!d) return FALSE;
  // A null buffer is accepted only with size 0, which clears the ids.
  if (property != SPDRP_HARDWAREID || (!buffer && size)) return Result(process::ERROR_INVALID_PARAMETER);
  if (DWORD fault = Backend().Fault(Step::SetDeviceProperty)) return Result(fault);
  // An odd byte count cannot hold whole UTF-16 units.
  if (size % 2) return Result(process::ERROR_INVALID_DATA);
  std::vector<std::u16string> ids;
  std::u16string current;
  // Bytes A,0,0,0,B,0,0,0,0,0 give ids A and B; a zero unit at the start or right after a
  // terminator ends the parse, and bytes after it are ignored.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    if (c) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) break;  // the empty string that ends the list
    ids.push_back(current);
    current.clear();
  }
  if (!current.empty()) ids.push_back(current);  // a last id without terminator
  // Replaces the device's ids rather than adding to them.
  d->hardwareIds = ids;
  return Result(process::ERROR_SUCCESS);
}

BOOL SetupDiCallClassInstaller(DWORD function, HDEVINFO list, SP_DEVINFO_DATA* device) {
  Device* d = DeviceOf(list, device);
  if (!d) return FALSE;
  DeviceBackend& backend = Backend();
  if (function == DIF_REGISTERDEVICE) {
    DWORD error = backend.Fault(Step::RegisterDevice);
    // An injected fault replaces the backend call, so the fake then records no register or remove.
    return Result(error ? error : backend.RegisterDevice(*d));
  }
  if (function == DIF_REMOVE) {
    DWORD error = backend.Fault(Step::RemoveDevice);
    return Result(error ? error : backend.RemoveDevice(*d));
  }
  return Result(process::ERROR_NOT_SUPPORTED);
}

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, const WCHAR* hardwareId, const WCHAR* inf, DWORD flags,
                                        BOOL* reboot) {
  // Cleared before any check, so it reads FALSE on failures too; nothing here sets it TRUE.
  if (reboot) *reboot = FALSE;
  if (!hardwareId || !*hardwareId || !inf) return Result(process::ERROR_INVALID_PARAMETER);
  DeviceBackend& backend = Backend();
  if (DWORD fault = backend.Fault(Step::UpdateDriver)) return Result(fault);
  std::string path = core::Utf16ToUtf8(inf);
  if (!core::FileExists(path)) return Result(process::ERROR_FILE_NOT_FOUND);
  // Backends get only INF paths that exist, already in UTF-8.
  return Result(backend.UpdateDriver(hardwareId, path, flags));
}

DeviceBackend* SetBackend(DeviceBackend* backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DeviceBackend* previous = g_explicit;
  // Only the pointer is kept; the caller keeps the backend alive while it is installed.
  g_explicit = backend;
  return previous;
}

}  // namespace devices
