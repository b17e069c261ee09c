// The installer's main window. When it opens it unpacks the software set
// (PrepareSetupFiles): a worker thread removes the temporary folders that
// killed runs left (HeldTempFolder) and extracts the archive into a fresh
// private temporary folder, held while this window lives, while the
// extraction window waits; on failure
// "Extract setup files Failed!" is shown, the temporary folder deleted and
// the process ends with -1. The temporary folder is deleted again when the
// window is destroyed.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "CopyDialog.h"
#include "DirDialog.h"
#include "DriverDialog.h"
#include "FinishDialog.h"
#include "RecordDlg.h"
#include "PageIds.h"
#include "TWCapture.h"
#include "TempFolder.h"
#include "core/compat.h"
#include "ui/dialog.h"

// Ends the process at once with the code, as ExitProcess does (unless a
// test installs another hook; when the hook returns, the dialog ends with
// -1 instead).
extern void (*g_pfnExitProcess)(int code);

// What a run writes into its temporary folder besides the marker: the
// entries of the set's archive and the logos copied over the set's.
RunFiles TempFolderRunFiles(const std::u16string& archive);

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

  // The install kinds' buttons: the kind's file list, then its sequence
  // with the main dialog hidden ("setup files init failed!" when the list
  // cannot be read).
  void StartInstall(int mode);
  // Loads the current kind's list; nonzero on success. Copying starts
  // again from its first line.
  int LoadFileList();
  void InstallDvr();
  void InstallClient();
  void InstallBrowserControl();
  // The about box (the main dialog's context menu opens it).
  void ShowAboutBox();
  // A window-menu command: IDM_ABOUTBOX opens the about box; nothing else
  // is handled here.
  void OnSysCommand(UINT nID);

  // Releases a previous probe, then probes the capture cards anew into
  // m_pCapture: 1 when a card was found (the counts stay in m_pCapture
  // either way, unless no probe object could be made).
  int CreateCaptureProbe();
  // Calls TwUninitSDK when the SDK has it, frees the SDK and deletes the
  // probe; nothing without a probe.
  void ReleaseCaptureProbe();

  // The pages, kept between showings.
  CDirDialog m_dlgDir;
  CCopyDialog m_dlgCopy;
  CFinishDialog m_dlgFinish;
  CDriverDialog m_dlgDriver;
  CRecordDlg m_dlgRecord;

  struct SetupFileList {
    std::u16string path;
    std::vector<std::u16string> lines;
    int count = 0;
  } m_fileList;

  // Written by the worker before it sets g_bExtractDone; read by the
  // user-interface thread once the worker has been joined.
  BOOL m_bExtractOk = 0;
  std::u16string m_strTempFolder;
  CTWCapture* m_pCapture = nullptr;

 private:
  static unsigned ExtractThreadProc(CSetupDlg* dialog);
  void ExtractWorker();
  int ExtractSetupArchive();
  // Ends the main dialog and so the program (a cancelled page).
  void EndProgram();
  // Shows a page modally and gives its outcome.
  static int ShowPage(CWizardPage& page);
  // The first page of a sequence: true on Next; Back shows the main dialog
  // again and Cancel ends the program (false either way).
  bool ShowFirstPage(CWizardPage& page);
  // The copy page, then folders, files and settings; false when cancelled.
  bool CopyInstallFiles(int mode);
  void FinishInstall();

  std::u16string m_strSetupFolder;  // the installer's folder, read before the worker starts
  // Holds m_strTempFolder while it exists; made by the worker before it sets
  // g_bExtractDone.
  HeldTempFolder m_tempFolder;
  std::thread m_extractThread;
};
