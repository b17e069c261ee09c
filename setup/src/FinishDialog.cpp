/*
 * Builds the finish page from a template made in code and sets its two check boxes from a table
 * indexed by install kind. Both boxes are cleared and disabled when the copy was incomplete. The
 * texts come from the kFinishTexts rows whose kind mask holds the current kind. "Finish" arrives
 * as IDCANCEL; it runs the kind's final steps, chosen by the check boxes' states, and then closes
 * the page.
 */
#include "FinishDialog.h"

#include <chrono>
#include <thread>

#include "BrowserControl.h"
#include "FileAssociation.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "ProgramStart.h"
#include "Resources.h"

namespace {

ui::DialogTemplate FinishDialogTemplate() {
  ui::DialogTemplate t{IDD_FINISH_DIALOG, 281, 169, u"Finish"};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU | ui::DS_CENTER;
  t.controls = {
      {IDC_PAGE_BACK, ui::ControlKind::PushButton, u"< Back", {110, 148, 50, 14}, ui::CF_DISABLED},
      {ui::IDOK, ui::ControlKind::PushButton, u"Next >", {160, 148, 50, 14}, ui::CF_DISABLED},
      {ui::IDCANCEL, ui::ControlKind::DefPushButton, u"Finish", {224, 148, 50, 14}},
      {ui::IDC_STATIC, ui::ControlKind::Picture, kWizardPagePicture, {0, 0, 96, 140}},
      {IDC_FINISH_GROUP, ui::ControlKind::GroupBox, u"", {105, 10, 169, 125}},
      {IDC_CHECK_RUN, ui::ControlKind::CheckBox, u" Run DVR", {125, 55, 130, 10}},
      {IDC_CHECK_REGISTER_IE, ui::ControlKind::CheckBox, u" Register IE control", {125, 75, 130, 10}},
  };
  return t;
}

// A box's state before the install's completeness is applied: checked and enabled hold only on a
// complete install, while visible holds either way.
struct CheckState {
  bool checked, enabled, visible;
};
struct KindChecks {
  CheckState run, registerControl;
};
// Indexed by InstallMode.
constexpr KindChecks kKindChecks[] = {
    {{true, true, true}, {true, false, true}},     // DVR
    {{true, true, true}, {false, false, false}},   // client
    {{false, false, false}, {true, false, true}},  // browser control
};

// Any mode other than client or browser control counts as DVR, which keeps the index into
// kKindChecks within its three rows.
int CurrentKind() {
  return g_nInstallMode == INSTALL_CLIENT || g_nInstallMode == INSTALL_IE_CONTROL ? g_nInstallMode
                                                                                  : INSTALL_DVR;
}

const char16_t kIncompleteText[] = u"Setup isn't complete";

// The user-interface thread is blocked for the whole pause.
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CFinishDialog::CFinishDialog() : ui::Dialog(FinishDialogTemplate()) {}

BOOL CFinishDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  LoadTexts();
  CheckDlgButton(IDC_CHECK_RUN, ui::BST_CHECKED);
  const KindChecks& checks = kKindChecks[CurrentKind()];
  const std::pair<int, CheckState> boxes[] = {{IDC_CHECK_RUN, checks.run},
                                              {IDC_CHECK_REGISTER_IE, checks.registerControl}};
  // Example: a complete client install leaves "Run" checked and enabled and hides the register
  // box; an incomplete one leaves both boxes unchecked and disabled.
  for (const auto& [id, state] : boxes) {
    CheckDlgButton(id, state.checked && m_bInstallComplete ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    EnableItem(id, state.enabled && m_bInstallComplete);
    ShowItem(id, state.visible);
  }
  if (!m_bInstallComplete) SetDlgItemText(IDC_FINISH_GROUP, kIncompleteText);
  return TRUE;
}

void CFinishDialog::LoadTexts() {
  // The kind as a single bit: client (1) gives 2, so only rows whose kinds mask holds that bit get
  // their text.
  const unsigned kind = 1u << CurrentKind();
  for (const TextKey& row : kFinishTexts) {
    if (row.kinds & kind) ApplyText(*this, row, PageText(row));
  }
}

void CFinishDialog::OnCommand(int id, int code) {
  if (id == ui::IDCANCEL) {
    OnBnClickedFinish();
    return;
  }
  if (id == ui::IDOK || id == IDC_PAGE_BACK) return;  // disabled: never reached by a click
  ui::Dialog::OnCommand(id, code);
}

void CFinishDialog::OnBnClickedFinish() {
  // After an incomplete copy the page only closes, before any box is read.
  if (!m_bInstallComplete) {
    OnCancel();
    return;
  }
  const bool run = IsDlgButtonChecked(IDC_CHECK_RUN) == ui::BST_CHECKED;
  // On a complete DVR install this box is checked and disabled, so the user cannot change it and
  // the control is registered.
  const bool registerControl = IsDlgButtonChecked(IDC_CHECK_REGISTER_IE) == ui::BST_CHECKED;
  switch (CurrentKind()) {
    case INSTALL_DVR:
      RegisterFileAssociation();
      if (registerControl) {
        RegisterBrowserControl();
        Pause(300);
      }
      if (run) RunInstalledProgram(u"dvr.exe");
      break;
    case INSTALL_CLIENT:
      if (run) RunInstalledProgram(u"Center.exe");
      break;
    case INSTALL_IE_CONTROL:
      if (registerControl) {
        RegisterBrowserControl();
        Pause(50);
      }
      break;
  }
  // The page is closed only after the kind's steps are done.
  OnCancel();
}
