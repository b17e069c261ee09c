// The driver page, first page of a DVR install, and the installation of the
// capture-card driver "driver/TW68XX.inf" of the unpacked set.
//
// Next with "Install video device driver" chosen installs the driver for
// each of the twelve hardware ids of the capture-chip family, in order: a
// present card gets a forced driver update; an id that is simply absent is
// counted in g_nDriverNotFound; when the search of the present devices
// failed on the way, the driver is installed on a new root-enumerated
// device. Every failed step shows its own message and the installation goes
// on with the next id; when all twelve ids were absent, the No_card_prompt
// text follows. When the list of present devices cannot be had at all, the
// id counts as failed and no root device is made. User-interface thread
// only.
#pragma once

#include "PageIds.h"
#include "WizardPages.h"

constexpr int IDC_RADIO_INSTALL_DRIVER = 1020;
constexpr int IDC_RADIO_SKIP_DRIVER = 1021;

// The result of one hardware id (bits, ORed over the ids).
constexpr int DRIVER_FAILED = 2;
constexpr int DRIVER_NOT_PRESENT = 64;
constexpr int DRIVER_INSTALLED = 128;

constexpr int kCaptureHardwareIdCount = 12;
extern const char16_t* const kCaptureHardwareIds[kCaptureHardwareIdCount];

// Hardware ids found absent during the current installation.
extern int g_nDriverNotFound;

class CDriverDialog : public CWizardPage {
 public:
  CDriverDialog();

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;

  // The driver for every hardware id, then the No_card_prompt text when no
  // id was installed and all were absent.
  void InstallCaptureDriver();

 private:
  void LoadTexts();
  void OnBnClickedNext();
};

// Installs `inf` for `hardwareId`: DRIVER_FAILED, DRIVER_NOT_PRESENT or
// DRIVER_INSTALLED. Messages go to `owner`.
int InstallDriverForHardwareId(const char16_t* hardwareId, const char16_t* inf, ui::Dialog* owner);
// TRUE when a present device lists `hardwareId` (exactly, case-sensitive).
// FALSE with the last error ERROR_NO_MORE_ITEMS when the search ran through
// all devices; FALSE with another last error when it failed on the way.
// When the list of present devices cannot be had, *listFailed is set (the
// message "GetClassDevs(All Present Devices)" is shown) and FALSE returned.
BOOL IsDevicePresent(const char16_t* hardwareId, ui::Dialog* owner, bool* listFailed = nullptr);
// Registers a root device of the INF's class with `hardwareId` and installs
// the driver on it; the device is removed again when the install fails.
// TRUE on success.
BOOL CreateRootDevice(const char16_t* inf, const char16_t* hardwareId, ui::Dialog* owner);
