#include "ExtractDlg.h"

#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"

namespace {
constexpr int kFillTicks = 200;
constexpr UINT kTickMs = 3;
}  // namespace

CExtractDlg::CExtractDlg() : ui::Dialog(ExtractDialogTemplate()) {}

BOOL CExtractDlg::OnInitDialog() {
  StartExtractProgress();
  return TRUE;
}

void CExtractDlg::StartExtractProgress() {
  m_ctrlProgress.SubclassItem(this, IDC_PROGRESS);
  m_ctrlProgress.ApplyPageStyle();
  StopTimer();
  m_nTimer = SetTimer(IDT_EXTRACT_PROGRESS, kTickMs);
  SetChoice(m_szBarText, WizardText(*kExtractTexts.Find(u"Extract_info")));
}

void CExtractDlg::StopTimer() {
  if (m_nTimer) KillTimer(m_nTimer);
  m_nTimer = 0;
}

void CExtractDlg::OnTimer(ui::UINT_PTR) {
  const bool done = g_bExtractDone.load(std::memory_order_acquire) != 0;
  if (m_bClosing) {
    if (done) {
      StopTimer();
      EndDialog(ui::IDCANCEL);
    }
    return;
  }
  if (g_nExtractTick >= kFillTicks) {
    if (done) {
      StopTimer();
      OnOK();
      return;
    }
    m_ctrlProgress.SetPos(0);
    g_nExtractTick = 0;
  }
  ++g_nExtractTick;
  m_ctrlProgress.OnSetText(m_szBarText);
  m_ctrlProgress.StepIt();
}

void CExtractDlg::OnCancel() {
  g_bExtractStop.store(true, std::memory_order_release);
  m_bClosing = true;
  if (g_bExtractDone.load(std::memory_order_acquire)) {
    StopTimer();
    EndDialog(ui::IDCANCEL);
  }
}
