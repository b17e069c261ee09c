/*
 * A copy page whose bar is driven by a timer. OnInitDialog resets the shared tick count
 * g_nCopyTick and starts a 3 ms timer. Each tick raises the count, shows the prefix text with
 * count/2 percent and steps the bar. At 200 ticks the timer stops, the count returns to 0 and the
 * page closes with PAGE_NEXT. Cancel stops the timer and asks for confirmation: OK closes with
 * PAGE_CANCEL, while the other answer restarts the timer with the count left where it stood.
 */
#include "CopyDialog.h"

#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"
#include "core/text.h"

int g_nCopyTick = 0;

namespace {
constexpr int kFillTicks = 200;
constexpr UINT kTickMs = 3;

ui::DialogTemplate CopyDialogTemplate() {
  ui::DialogTemplate t{IDD_COPY_DIALOG, 187, 46};
  t.style = ui::DS_SYSMENU | ui::DS_CENTER;
  t.controls = {
      {IDC_PROGRESS, ui::ControlKind::Progress, u"", {7, 20, 173, 13}},
      {IDC_STATIC_PROMPT, ui::ControlKind::Static, u"", {7, 6, 173, 10}},
      {ui::IDCANCEL, ui::ControlKind::PushButton, u"Cancel", {130, 30, 50, 14}, ui::CF_HIDDEN},
  };
  return t;
}
}  // namespace

CCopyDialog::CCopyDialog() : CWizardPage(CopyDialogTemplate(), 0) {}

BOOL CCopyDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  LoadTexts();
  m_ctrlProgress.SubclassItem(this, IDC_PROGRESS);
  m_ctrlProgress.ApplyPageStyle();
  // The count is a global, so it is reset here; otherwise a second showing would start where the
  // last one ended.
  g_nCopyTick = 0;
  // Stops any timer left from an earlier init before starting a new one, so only one timer drives
  // the count.
  StopTimer();
  m_nTimer = SetTimer(IDT_COPY_PROGRESS, kTickMs);
  return TRUE;
}

void CCopyDialog::LoadTexts() {
  for (const TextKey& row : kCopyTexts) {
    std::u16string text = PageText(row);
    if (row.target == TextTarget::BarText)
      SetChoice(m_szPrefix, text);
    else
      ApplyText(*this, row, text);
  }
}

void CCopyDialog::StopTimer() {
  if (m_nTimer) KillTimer(m_nTimer);
  m_nTimer = 0;
}

void CCopyDialog::OnTimer(ui::UINT_PTR id) {
  // At 200 ticks the count is set back to 0 before OnOK, which leaves it ready for the next
  // showing.
  if (g_nCopyTick >= kFillTicks) {
    m_nState = PAGE_NEXT;
    StopTimer();
    g_nCopyTick = 0;
    OnOK();
  }
  ++g_nCopyTick;
  // Half the tick count is shown as the percentage: tick 101 shows "<prefix> 50%" and tick 200
  // shows 100%.
  m_ctrlProgress.OnSetText(std::u16string(m_szPrefix) + u" " + core::Utf8ToUtf16(std::to_string(g_nCopyTick / 2)) +
                           u"%");
  m_ctrlProgress.StepIt();
  ui::Dialog::OnTimer(id);
}

void CCopyDialog::OnCommand(int id, int code) {
  if (id == ui::IDCANCEL) {
    OnBnClickedCancel();
    return;
  }
  ui::Dialog::OnCommand(id, code);
}

void CCopyDialog::OnBnClickedCancel() {
  m_nState = PAGE_CANCEL;
  StopTimer();
  if (ui::MessageBox(this, u"Setup isn't complete,are you sure exit setup program?", u"Warning",
                     ui::MB_ICONWARNING | ui::MB_OKCANCEL) == ui::IDOK) {
    m_nState = PAGE_CANCEL;
    OnOK();
    return;
  }
  // The count is left alone, so the bar carries on from the percentage it had reached.
  m_nTimer = SetTimer(IDT_COPY_PROGRESS, kTickMs);
  m_nState = PAGE_NEXT;
}
