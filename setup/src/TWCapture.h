// The capture-card probe: asks the capture-chip vendor's SDK, TW68XX.dll
// beside the installer, how many capture boards and video inputs
// ("sub-devices") the computer has. The library is loaded by name when the
// probe runs and stays loaded until the main dialog releases the probe
// (CSetupDlg::ReleaseCaptureProbe), which calls TwUninitSDK first when the
// library has it. User-interface thread only.
#pragma once

#include "process/process.h"

class CTWCapture {
 public:
  // 1 when the SDK reports at least one board, device and sub-device.
  // Stops at the first failure with its message (the OK box of the
  // application); the counts read so far stay.
  int ProbeCards();
  // Calls TwUninitSDK when the SDK has it and frees the SDK; nothing
  // without one.
  void FreeSdk();

  int m_nBoardCount = 0;                // TwGetBoardCount; 0 until probed
  int m_nSubDeviceCount = 0;            // TwGetSubDeviceCount; 0 until probed
  process::HMODULE m_hSdk = nullptr;    // TW68XX.dll while loaded
};
