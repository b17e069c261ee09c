/*
 * The driver page. When its install radio button is checked, Next runs InstallCaptureDriver, which
 * tries every listed capture hardware id against driver/TW68XX.inf in the setup files folder. For
 * each id, IsDevicePresent searches the present devices. A match gets its driver updated. A search
 * that runs out of devices counts the id in g_nDriverNotFound. A search that ends on any other
 * error leads to CreateRootDevice, which creates a device for the id and installs the driver on
 * it. If no id installed and every id was not found, the no-card message is shown.
 */
#include "DriverDialog.h"

#include <vector>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"
#include "devices/devices.h"

using namespace devices;
using process::GetLastError;
using process::SetLastError;

// Each id is tried in turn, and results from all of them are combined.
const char16_t* const kCaptureHardwareIds[kCaptureHardwareIdCount] = {
    u"PCI\\VEN_1797&DEV_6864&SUBSYS_00000000&REV_01",
    u"PCI\\VEN_1797&DEV_6804&SUBSYS_00000000&REV_10",
    u"PCI\\VEN_1797&DEV_6805&SUBSYS_00000000&REV_10",
    u"PCI\\VEN_1797&DEV_6810&CC_0400",
    u"PCI\\VEN_1797&DEV_6811&CC_0400",
    u"PCI\\VEN_1797&DEV_6812&CC_0400",
    u"PCI\\VEN_1797&DEV_6813&CC_0400",
    u"PCI\\VEN_1797&DEV_6814&CC_0480",
    u"PCI\\VEN_1797&DEV_6815&CC_0480",
    u"PCI\\VEN_1797&DEV_6816&CC_0480",
    u"PCI\\VEN_1797&DEV_6817&CC_0480",
    u"PCI\\VEN_1797&DEV_6869",
};

// Counts the ids not found during one InstallCaptureDriver run; that function resets it at its
// start.
int g_nDriverNotFound = 0;

namespace {

ui::DialogTemplate DriverDialogTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t{IDD_DRIVER_DIALOG, 281, 169, u"Install driver"};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU;
  t.controls = {
      {ui::IDC_STATIC, ControlKind::Picture, kWizardPagePicture, {0, 0, 90, 140}},
      {1041, ControlKind::GroupBox, u"Driver", {98, 7, 176, 62}},
      {1040, ControlKind::Static, u"", {106, 20, 160, 44}},
      {1042, ControlKind::GroupBox, u"Driver setup", {98, 74, 176, 62}},
      {IDC_RADIO_INSTALL_DRIVER, ControlKind::RadioButton, u"", {108, 90, 160, 10}, ui::CF_GROUP},
      {IDC_RADIO_SKIP_DRIVER, ControlKind::RadioButton, u"", {108, 110, 160, 10}},
      {IDC_BACK, ControlKind::PushButton, u"< Back", {110, 148, 50, 14}, ui::CF_GROUP},
      {ui::IDOK, ControlKind::DefPushButton, u"Next >", {160, 148, 50, 14}},
      {ui::IDCANCEL, ControlKind::PushButton, u"Cancel", {224, 148, 50, 14}},
  };
  return t;
}

void Warn(ui::Dialog* owner, const char16_t* text, const char16_t* caption) {
  ui::MessageBox(owner, text, caption, ui::MB_OK);
}

// The strings of a REG_MULTI_SZ buffer of little-endian UTF-16.
std::vector<std::u16string> MultiStrings(const std::vector<BYTE>& buffer) {
  std::vector<std::u16string> strings;
  std::u16string current;
  // Reads byte pairs as little-endian characters; an odd last byte is ignored. Example: 41 00 42
  // 00 00 00 00 00 gives "AB", its terminator stores it, and the next zero ends the list.
  for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    if (c) {
      current.push_back(c);
    } else if (current.empty()) {
      break;
    } else {
      strings.push_back(current);
      current.clear();
    }
  }
  // A last string with no terminator is still kept.
  if (!current.empty()) strings.push_back(current);
  return strings;
}

// Reads the hardware ids of one device into *ids. False with the last error
// ERROR_INVALID_DATA for a device without ids, or the error that ends the
// search.
bool ReadHardwareIds(HDEVINFO list, SP_DEVINFO_DATA* device, std::vector<std::u16string>* ids) {
  std::vector<BYTE> buffer;
  DWORD required = 0;
  // The first call passes no buffer to learn the size. Each later call retries with `required`
  // bytes until the read succeeds.
  while (!SetupDiGetDeviceRegistryPropertyW(list, device, SPDRP_HARDWAREID, nullptr,
                                            buffer.empty() ? nullptr : buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &required)) {
    // A size that does not grow would ask for ever.
    if (GetLastError() != process::ERROR_INSUFFICIENT_BUFFER || required <= buffer.size()) return false;
    buffer.assign(required, 0);
  }
  *ids = MultiStrings(buffer);
  return true;
}

// The multi-string of one hardware id: the id, its terminator and the empty
// string that ends the list, (length + 2) * 2 bytes.
std::vector<BYTE> HardwareIdList(const std::u16string& id) {
  // Example: a 3-character id gives 10 zeroed bytes. The id fills 6 of them, and the last 4 stay
  // as its terminator and the empty string.
  std::vector<BYTE> bytes((id.size() + 2) * 2, 0);
  for (size_t i = 0; i < id.size(); ++i) {
    bytes[2 * i] = static_cast<BYTE>(id[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<BYTE>(id[i] >> 8);
  }
  return bytes;
}

// Destroys a device-info list without touching the last error.
void DestroyList(HDEVINFO list) {
  // Callers read the last error after the list is destroyed; InstallDriverForHardwareId tests it
  // for ERROR_NO_MORE_ITEMS.
  const DWORD error = GetLastError();
  SetupDiDestroyDeviceInfoList(list);
  SetLastError(error);
}

}  // namespace

CDriverDialog::CDriverDialog() : CWizardPage(DriverDialogTemplate(), PAGE_BACK) {}

BOOL CDriverDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  LoadTexts();
  CheckDlgButton(IDC_RADIO_INSTALL_DRIVER, ui::BST_CHECKED);
  return TRUE;
}

void CDriverDialog::LoadTexts() {
  for (const TextKey& row : kDriverTexts) {
    if (row.target != TextTarget::MessageBox) ApplyText(*this, row, PageText(row));
  }
}

void CDriverDialog::OnCommand(int id, int code) {
  if (code != ui::BN_CLICKED) return;
  if (!OnBackOrCancel(id, IDC_BACK) && id == ui::IDOK) OnBnClickedNext();
}

void CDriverDialog::OnBnClickedNext() {
  m_nState = PAGE_NEXT;
  if (IsDlgButtonChecked(IDC_RADIO_INSTALL_DRIVER) == ui::BST_CHECKED) {
    try {
      InstallCaptureDriver();
    } catch (...) {
      // The page closes with Next all the same.
    }
  }
  OnOK();
}

void CDriverDialog::InstallCaptureDriver() {
  g_nDriverNotFound = 0;
  const std::u16string inf = std::u16string(g_szSetupFilesFolder) + u"driver/TW68XX.inf";
  int results = 0;
  // The flags are OR-ed across all ids, so an install for any id sets DRIVER_INSTALLED in the
  // result.
  for (const char16_t* id : kCaptureHardwareIds) results |= InstallDriverForHardwareId(id, inf.c_str(), this);
  // The message needs every id to be absent. A failure for any id, or one install, keeps it from
  // showing.
  if (!(results & DRIVER_INSTALLED) && g_nDriverNotFound == kCaptureHardwareIdCount)
    ui::AfxMessageBox(PageText(*kDriverTexts.Find(u"No_card_prompt")), ui::MB_OK);
}

int InstallDriverForHardwareId(const char16_t* hardwareId, const char16_t* inf, ui::Dialog* owner) {
  // The INF is checked once per id, so a missing file warns again for every id tried.
  if (!FileExists(inf)) {
    Warn(owner, u"Can not find Driver files ", u"warning");
    return DRIVER_FAILED;
  }
  bool listFailed = false;
  if (IsDevicePresent(hardwareId, owner, &listFailed)) {
    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId, inf, INSTALLFLAG_FORCE, &reboot)) {
      Warn(owner, u"Setup Driver failed", u"warning");
      return DRIVER_FAILED;
    }
    return DRIVER_INSTALLED;
  }
  // A failure to list devices has already warned, so no device is created.
  if (listFailed) return DRIVER_FAILED;
  // After an unmatched search, the last error is the ERROR_NO_MORE_ITEMS left by the enumeration's
  // end and kept by DestroyList.
  if (GetLastError() == process::ERROR_NO_MORE_ITEMS) {
    ++g_nDriverNotFound;
    return DRIVER_NOT_PRESENT;
  }
  // Any other error that ended the search leads to creating a device for this id.
  return CreateRootDevice(inf, hardwareId, owner) ? DRIVER_INSTALLED : DRIVER_FAILED;
}

BOOL IsDevicePresent(const char16_t* hardwareId, ui::Dialog* owner, bool* listFailed) {
  HDEVINFO list = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (list == INVALID_HANDLE_VALUE) {
    Warn(owner, u"GetClassDevs(All Present Devices)", u"");
    // listFailed is optional; it is set only when the device list itself could not be obtained.
    if (listFailed) *listFailed = true;
    return FALSE;
  }
  const std::u16string wanted = hardwareId;
  bool found = false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // The loop stops at the first match or when enumeration fails; the failure leaves the last error
  // set for the caller.
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(list, index, &device); ++index) {
    std::vector<std::u16string> ids;
    if (!ReadHardwareIds(list, &device, &ids)) {
      if (GetLastError() == process::ERROR_INVALID_DATA) continue;  // a device without hardware ids
      DestroyList(list);
      return FALSE;
    }
    // Once a match is found, the short-circuit skips the remaining comparisons.
    for (const std::u16string& id : ids) found = found || id == wanted;
  }
  DestroyList(list);
  return found ? TRUE : FALSE;
}

BOOL CreateRootDevice(const char16_t* inf, const char16_t* hardwareId, ui::Dialog* owner) {
  GUID classGuid{};
  WCHAR className[64] = {};
  if (!SetupDiGetINFClassW(inf, &classGuid, className, 64, nullptr)) {
    Warn(owner, u"GetINFClass", nullptr);
    return FALSE;
  }
  HDEVINFO list = SetupDiCreateDeviceInfoList(&classGuid, nullptr);
  if (list == INVALID_HANDLE_VALUE) {
    Warn(owner, u"GetINFClass", nullptr);
    return FALSE;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  const std::vector<BYTE> ids = HardwareIdList(hardwareId);
  bool installed = false;
  // Each step runs only after the previous one succeeds. A failed step warns and skips the rest,
  // and the list is destroyed in every case.
  if (!SetupDiCreateDeviceInfoW(list, className, &classGuid, nullptr, nullptr, DICD_GENERATE_ID, &device)) {
    Warn(owner, u"CreateDeviceInfo", nullptr);
  } else if (!SetupDiSetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, ids.data(),
                                                static_cast<DWORD>(ids.size()))) {
    Warn(owner, u"SetDeviceRegistryProperty", nullptr);
  } else if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &device)) {
    Warn(owner, u"CallClassInstaller(REGISTERDEVICE)", nullptr);
  } else if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId, inf, INSTALLFLAG_FORCE, nullptr)) {
    // The error is saved because the DIF_REMOVE cleanup would overwrite it. Restoring it lets the
    // caller see why the driver update failed.
    const DWORD error = GetLastError();
    if (!SetupDiCallClassInstaller(DIF_REMOVE, list, &device)) Warn(owner, u"CallClassInstaller(REMOVE)", u"");
    SetLastError(error);
  } else {
    installed = true;
  }
  DestroyList(list);
  return installed ? TRUE : FALSE;
}
