// The installer's main window. When it opens it unpacks the software set
// (PrepareSetupFiles): a worker thread extracts the archive into a fresh
// private temporary folder while the extraction window waits; on failure
// "Extract setup files Failed!" is shown, the temporary folder deleted and
// the process ends with -1. The temporary folder is deleted again when the
// window is destroyed.
#pragma once

#include <string>
#include <thread>

#include "core/compat.h"
#include "ui/dialog.h"

// Ends the process (std::exit unless a test installs another hook; when
// the hook returns, the dialog ends with -1 instead).
extern void (*g_pfnExitProcess)(int code);

class CSetupDlg : public ui::Dialog {
 public:
  CSetupDlg();
  ~CSetupDlg() override;

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnDestroy() override;

  // 1 after a successful extraction (language and main texts loaded), else 0.
  int PrepareSetupFiles();
  // The main dialog's texts from "version.ini".
  void LoadMainTexts();

  // Written by the worker before it sets g_bExtractDone; read by the
  // user-interface thread once the worker has been joined.
  BOOL m_bExtractOk = 0;
  std::u16string m_strTempFolder;

 private:
  static unsigned ExtractThreadProc(CSetupDlg* dialog);
  void ExtractWorker();
  int ExtractSetupArchive();

  std::u16string m_strSetupFolder;  // the installer's folder, read before the worker starts
  std::thread m_extractThread;
};
