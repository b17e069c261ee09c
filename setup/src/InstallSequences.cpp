// The install kinds' sequences over the wizard pages, the file list and the
// about box of the main dialog.
#include <fstream>

#include "CopyFiles.h"
#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "QzIni.h"
#include "SetupDlg.h"
#include "Shortcuts.h"
#include "core/text.h"

namespace {

constexpr int IDD_ABOUTBOX = 100;
constexpr UINT IDM_ABOUTBOX = 0x10;

// Any other mode gets the DVR list; the name is relative to the unpacked set folder.
const char16_t* FileListName(int mode) {
  switch (mode) {
    case INSTALL_CLIENT: return u"center/center files.ini";
    case INSTALL_IE_CONTROL: return u"orvik/IE files.ini";
    default: return u"dvr/dvr files.ini";
  }
}

ui::DialogTemplate AboutDialogTemplate() {
  ui::DialogTemplate t{IDD_ABOUTBOX, 235, 55, u"About Setup"};
  t.controls = {
      {ui::IDC_STATIC, ui::ControlKind::Static, u"Setup Version 2.1", {40, 10, 119, 8}},
      {ui::IDOK, ui::ControlKind::DefPushButton, u"OK", {178, 7, 50, 16}, ui::CF_GROUP},
  };
  return t;
}

}  // namespace

void CSetupDlg::ShowAboutBox() {
  ui::Dialog about(AboutDialogTemplate());
  about.DoModal();
}

void CSetupDlg::OnSysCommand(UINT nID) {
  // The system uses the low four bits of a system command id, so they are masked off before the
  // comparison.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) ShowAboutBox();
}

void CSetupDlg::StartInstall(int mode) {
  // The mode is set first because LoadFileList picks its list by g_nInstallMode.
  g_nInstallMode = mode;
  if (!LoadFileList()) {
    // The main dialog stays shown and nothing is installed.
    ui::MessageBox(this, u"setup files init failed!", nullptr, ui::MB_OK);
    return;
  }
  ShowWindow(ui::SW_HIDE);
  if (mode == INSTALL_DVR)
    InstallDvr();
  else if (mode == INSTALL_CLIENT)
    InstallClient();
  else
    InstallBrowserControl();
}

int CSetupDlg::LoadFileList() {
  // Earlier state is cleared first, so a failed load leaves an empty list and index 0.
  g_nFileIndex = 0;
  m_fileList.lines.clear();
  m_fileList.count = 0;
  m_fileList.path = std::u16string(g_szSetupFilesFolder) + FileListName(g_nInstallMode);
  std::ifstream file(core::Utf16ToUtf8(m_fileList.path));
  if (!file) return 0;
  std::string line;
  while (std::getline(file, line)) {
    // Windows editors start a UTF-8 file with a byte order mark.
    if (m_fileList.count == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // A CRLF line keeps its '\r' after getline, so it is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_fileList.lines.push_back(core::Utf8ToUtf16(line));
    ++m_fileList.count;
  }
  return 1;
}

int CSetupDlg::ShowPage(CWizardPage& page) {
  // A page closed any other way than its own "< Back" or "Next >" (Cancel,
  // or a failed showing) counts as cancelled.
  // Cancel ends a page with IDCANCEL.
  return page.DoModal() == ui::IDOK ? page.m_nState : PAGE_CANCEL;
}

void CSetupDlg::EndProgram() { OnOK(); }

void CSetupDlg::InstallDvr() {
  enum class Step { Driver, Probe, Folder, Record, Copy };
  Step step = Step::Driver;
  auto copyCounts = [this] {
    // The folder page gets the capture probe's counts, or zero when there is no probe.
    m_dlgDir.m_nBoardCount = m_pCapture ? m_pCapture->m_nBoardCount : 0;
    m_dlgDir.m_nSubDeviceCount = m_pCapture ? m_pCapture->m_nSubDeviceCount : 0;
  };
  // Back from the folder page returns to the driver page, and the probe step then runs again. Back
  // from the record page copies the counts again and returns to the folder page. Reaching Copy
  // ends the loop.
  while (step != Step::Copy) {
    int state = PAGE_NEXT;
    switch (step) {
      case Step::Driver:
        state = ShowPage(m_dlgDriver);
        if (state == PAGE_BACK) {
          ShowWindow(ui::SW_SHOW);
          return;
        }
        step = Step::Probe;
        break;
      case Step::Probe:
        // The probe step shows no page, so state stays PAGE_NEXT and the cancel check below
        // passes.
        CreateCaptureProbe();
        copyCounts();
        step = Step::Folder;
        break;
      case Step::Folder:
        state = ShowPage(m_dlgDir);
        step = state == PAGE_BACK ? Step::Driver : Step::Record;
        break;
      case Step::Record:
        state = ShowPage(m_dlgRecord);
        if (state == PAGE_BACK) copyCounts();
        step = state == PAGE_BACK ? Step::Folder : Step::Copy;
        break;
      case Step::Copy:
        break;
    }
    // Cancel on any page ends the program at once.
    if (state == PAGE_CANCEL) {
      EndProgram();
      return;
    }
  }
  // False only when the copy page was cancelled, and the program has then already been ended.
  if (!CopyInstallFiles(INSTALL_DVR)) return;
  CreateDvrShortcuts();
  ReleaseCaptureProbe();
  FinishInstall();
}

bool CSetupDlg::ShowFirstPage(CWizardPage& page) {
  const int state = ShowPage(page);
  // Back from the first page shows the main dialog again for another choice.
  if (state == PAGE_BACK) ShowWindow(ui::SW_SHOW);
  if (state == PAGE_CANCEL) EndProgram();
  return state == PAGE_NEXT;
}

void CSetupDlg::InstallClient() {
  if (!ShowFirstPage(m_dlgDir) || !CopyInstallFiles(INSTALL_CLIENT)) return;
  CreateClientShortcuts();
  FinishInstall();
}

void CSetupDlg::InstallBrowserControl() {
  if (!ShowFirstPage(m_dlgDir) || !CopyInstallFiles(INSTALL_IE_CONTROL)) return;
  FinishInstall();
}

bool CSetupDlg::CopyInstallFiles(int mode) {
  if (ShowPage(m_dlgCopy) == PAGE_CANCEL) {
    EndProgram();
    return false;
  }
  g_copyTally.Reset();
  const std::u16string folder = g_szInstallFolder;
  // An empty or unquotable folder is recorded as a failure, and true is still returned, so the
  // finish page reports an incomplete install.
  if (folder.empty() || !IsWritableFolderName(folder)) {
    g_copyTally.Fail(folder);
    return true;
  }
  if (!EnsureFolder(folder)) g_copyTally.Fail(folder);
  if (mode == INSTALL_DVR) {
    // Each DVR subfolder that cannot be made is recorded on its own, and copying goes on.
    for (const char16_t* sub : {u"bmp", u"picture", u"alarm picture", u"backup", u"IpCamlanguage"}) {
      const std::u16string path = folder + u"/" + sub;
      if (!EnsureFolder(path)) g_copyTally.Fail(path);
    }
  }
  CopyListedLines(mode, m_fileList.lines);
  CopyExtras(mode);
  // The channel choice comes from the folder page.
  if (mode == INSTALL_DVR) WriteDvrSettings(m_dlgDir.m_nChannelChoice);
  return true;
}

void CSetupDlg::FinishInstall() {
  const std::u16string incomplete = IncompleteCopyText();
  if (!incomplete.empty()) ui::MessageBox(this, incomplete, nullptr, ui::MB_OK | ui::MB_ICONWARNING);
  // Empty text means every copy succeeded; the finish page reads this flag when it opens.
  m_dlgFinish.m_bInstallComplete = incomplete.empty();
  m_dlgFinish.DoModal();
  // The main dialog is shown again once the finish page has closed.
  ShowWindow(ui::SW_SHOW);
}
