/*
 * Starts the main installer window. OnInitDialog calls PrepareSetupFiles, which resets the shared
 * extraction flags, starts a worker thread and shows the modal extraction window until it closes.
 * The worker unpacks data/Setup.rar from the installer's folder into a new temporary folder,
 * copies the installer's logo over the set's two logos, then sets g_bExtractDone. The
 * user-interface thread joins the worker before it reads m_bExtractOk. On success the wizard
 * language and the main texts are loaded; on failure the temporary folder is removed and the
 * process ends. Button clicks map to StartInstall with an install kind.
 */
#include "SetupDlg.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "CopyFiles.h"
#include "ExtractDlg.h"
#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "RarExtraction.h"
#include "Resources.h"
#include "core/file.h"
#include "core/text.h"
#include "ini/ini.h"
#include "process/process.h"

namespace {

// As ExitProcess: the process ends here, with the dialogs still on the
// stack and the user-interface toolkit running. Destructors of static
// objects would run under them, so only the streams are flushed.
void ExitWithCode(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

std::string Narrow(const std::u16string& path) { return core::Utf16ToUtf8(path); }

// The set's logos that the installer's own replaces.
constexpr const char16_t* kLogoCopies[] = {u"Setup/dvr/bmp/logo.bmp", u"Setup/tesmar/logo.bmp"};

// CopyFileW over an existing target, made writable. Failures are ignored.
void CopyOver(const std::u16string& source, const std::u16string& target) {
  CopyOneFile(source, target, false);
}

}  // namespace

void (*g_pfnExitProcess)(int code) = ExitWithCode;

CSetupDlg::CSetupDlg() : ui::Dialog(SetupDialogTemplate()) {}

CSetupDlg::~CSetupDlg() {
  ReleaseCaptureProbe();
  if (m_extractThread.joinable()) {
    // The stop flag is set before the join, so a running extraction can end early instead of
    // holding up the destructor.
    g_bExtractStop.store(true, std::memory_order_release);
    m_extractThread.join();
  }
}

BOOL CSetupDlg::OnInitDialog() {
  if (!PrepareSetupFiles()) {
    g_pfnExitProcess(-1);
    EndDialog(-1);
  }
  return TRUE;
}

void CSetupDlg::OnCommand(int id, int code) {
  if (code == ui::BN_CLICKED) {
    switch (id) {
      case IDC_EXIT: OnOK(); return;
      case IDC_INSTALL_DVR: StartInstall(INSTALL_DVR); return;
      case IDC_INSTALL_CLIENT: StartInstall(INSTALL_CLIENT); return;
      case IDC_INSTALL_IE_CONTROL: StartInstall(INSTALL_IE_CONTROL); return;
      case ui::IDOK:
        // Next picks DVR only when its radio button is checked, and the client otherwise,
        // including when neither is checked.
        StartInstall(IsDlgButtonChecked(IDC_RADIO_DVR) == ui::BST_CHECKED ? INSTALL_DVR : INSTALL_CLIENT);
        return;
      case IDC_RADIO_DVR:
      case IDC_RADIO_CLIENT: return;
      default: break;
    }
  }
  ui::Dialog::OnCommand(id, code);
}

void CSetupDlg::OnDestroy() {
  ReleaseCaptureProbe();
  m_tempFolder.Remove(Narrow(m_strTempFolder));
  m_strTempFolder.clear();
  ui::Dialog::OnDestroy();
}

int CSetupDlg::PrepareSetupFiles() {
  // All shared flags are reset before the worker starts, so a second call does not see the done or
  // stop state of the previous run.
  g_bExtractDone.store(0);
  g_bExtractStop.store(false);
  g_nExtractTick = 0;
  m_bExtractOk = 0;
  // This is read here, before the thread starts, because the worker uses m_strSetupFolder without
  // any lock.
  m_strSetupFolder = GetModuleFolder();
  OpenExtractBoxes();
  m_extractThread = std::thread(ExtractThreadProc, this);
  {
    CExtractDlg progress;
    // Any close other than IDOK asks the worker to stop; the join below still waits for it to
    // return.
    if (progress.DoModal() != ui::IDOK) g_bExtractStop.store(true, std::memory_order_release);
  }
  m_extractThread.join();
  CloseExtractBoxes();
  // A close of the window counts only against an extraction that has not
  // succeeded: a stop that came too late to interrupt it changes nothing.
  bool ok = g_bExtractDone.load(std::memory_order_acquire) && m_bExtractOk;
  if (!ok) {
    ui::AfxMessageBox(u"Extract setup files Failed!", ui::MB_OK);
    m_tempFolder.Remove(Narrow(m_strTempFolder));
    m_strTempFolder.clear();
    return 0;
  }
  LoadWizardLanguage();
  LoadMainTexts();
  return 1;
}

int CSetupDlg::CreateCaptureProbe() {
  ReleaseCaptureProbe();
  m_pCapture = new (std::nothrow) CTWCapture();
  if (!m_pCapture) {
    ui::AfxMessageBox(u"Create CTWCapture object failed!", ui::MB_OK);
    return 0;
  }
  return m_pCapture->ProbeCards();
}

void CSetupDlg::ReleaseCaptureProbe() {
  if (!m_pCapture) return;
  m_pCapture->FreeSdk();
  delete m_pCapture;
  m_pCapture = nullptr;
}

unsigned CSetupDlg::ExtractThreadProc(CSetupDlg* dialog) {
  dialog->ExtractWorker();
  return 0;
}

void CSetupDlg::ExtractWorker() {
  m_bExtractOk = ExtractSetupArchive();
  // This also runs after a failed extraction, as long as the temporary folder was made.
  if (!m_strSetupFolder.empty() && !m_strTempFolder.empty()) {
    const std::u16string logo = m_strSetupFolder + u"logo/logo.bmp";
    for (const char16_t* target : kLogoCopies) CopyOver(logo, m_strTempFolder + target);
  }
  // The release store pairs with the acquire load in PrepareSetupFiles. It makes m_bExtractOk and
  // the temporary folder visible there.
  g_bExtractDone.store(1, std::memory_order_release);
}

RunFiles TempFolderRunFiles(const std::u16string& archive) {
  RunFiles files = ListRarEntries(archive.c_str());
  // The logo targets are listed too, because the worker writes them into the folder as well.
  for (const char16_t* target : kLogoCopies) files.insert(Narrow(target));
  return files;
}

int CSetupDlg::ExtractSetupArchive() {
  const std::u16string archive = m_strSetupFolder + u"data/Setup.rar";
  std::string folder = m_tempFolder.Create("QZ-", TempFolderRunFiles(archive));
  if (folder.empty()) return 0;
  m_strTempFolder = core::Utf8ToUtf16(folder) + u"/";
  EnsureFolder(m_strTempFolder);
  int result = ExtractRarArchive(archive.c_str(), m_strTempFolder.c_str());
  // The extraction result does not stop the ini update: version.ini still gets the wizard language
  // after a partial extraction. 0 comes from here only when SetChoice refuses the path.
  if (!SetChoice(g_szSetupFilesFolder, m_strTempFolder + u"Setup/")) return 0;
  const std::u16string versionIni = std::u16string(g_szSetupFilesFolder) + u"version.ini";
  ::chmod(Narrow(versionIni).c_str(), 0644);
  const std::u16string language = core::Utf8ToUtf16(std::to_string(g_nWizardLanguage));
  ini::WritePrivateProfileStringW(u"version", u"language", language.c_str(), versionIni.c_str());
  return result;
}

void CSetupDlg::LoadMainTexts() {
  const char16_t* versionKeys[] = {u"dvr version", u"client version", u"IEControl version"};
  std::u16string versions[3];
  for (int i = 0; i < 3; ++i) versions[i] = LookupText(g_strLanguageIni, u"version", versionKeys[i], u"V1.0", 16);
  int button = 0;
  for (const TextKey& row : kMainTexts) {
    std::u16string text = PageText(row);
    // Versioned rows take the three versions in row order. For example, the first such row gets "
    // V1.0" appended when version.ini holds no dvr version.
    if (row.target == TextTarget::VersionedButton) text += u" " + versions[button++];
    ApplyText(*this, row, text);
  }
}
