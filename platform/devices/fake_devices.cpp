/*
 * Implements the test backend. Present devices come from the public fields, and installs are
 * logged in calls and registered. Fault lets the Setup API make any step fail, optionally after
 * some successes.
 */
#include <algorithm>

#include "core/text.h"
#include "devices/devices.h"

namespace devices {

FakeDevices::FakeDevices(const std::vector<std::u16string>& presentIds) {
  for (size_t i = 0; i < presentIds.size(); ++i) {
    // Instance ids follow position: ids {A, B} give PCI\FAKE\0 and PCI\FAKE\1, each with that one
    // hardware id.
    present.push_back(Device{"PCI\\FAKE\\" + std::to_string(i), {presentIds[i]}});
  }
}

DWORD FakeDevices::ListPresent(std::vector<Device>* devices) {
  *devices = present;
  return process::ERROR_SUCCESS;
}

DWORD FakeDevices::RegisterDevice(const Device& device) {
  calls.push_back("register " + device.instanceId);
  registered.push_back(device);
  return process::ERROR_SUCCESS;
}

DWORD FakeDevices::RemoveDevice(const Device& device) {
  calls.push_back("remove " + device.instanceId);
  // Drops every registered entry with the same instance id; an unknown id changes nothing and
  // still succeeds.
  registered.erase(std::remove_if(registered.begin(), registered.end(),
                                  [&](const Device& d) { return d.instanceId == device.instanceId; }),
                   registered.end());
  return process::ERROR_SUCCESS;
}

DWORD FakeDevices::UpdateDriver(const std::u16string& hardwareId, const std::string& inf, DWORD flags) {
  calls.push_back("update " + core::Utf16ToUtf8(hardwareId) + " " + inf);
  // The call is logged before the search, so it appears even when no present or registered device
  // matches.
  for (const std::vector<Device>* list : {&present, &registered}) {
    for (const Device& d : *list) {
      if (std::find(d.hardwareIds.begin(), d.hardwareIds.end(), hardwareId) != d.hardwareIds.end()) {
        return process::ERROR_SUCCESS;
      }
    }
  }
  return ERROR_NO_SUCH_DEVINST;
}

DWORD FakeDevices::Fault(Step step) {
  auto failure = failures.find(step);
  if (failure == failures.end()) return 0;
  auto after = failAfter.find(step);
  // With failures[s] = 5 and failAfter[s] = 2, two calls pass and every later one returns 5;
  // failAfter without failures injects nothing.
  if (after != failAfter.end() && after->second > 0) {
    --after->second;
    return 0;
  }
  return failure->second;
}

}  // namespace devices
