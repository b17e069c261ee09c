/*
 * Runs the wizard-language page. On opening it fills the combo with the four wizard languages and
 * preselects the one that the system language id maps to. It then translates the page from the
 * file "version" in the installer's folder. Each change of selection reads the texts again in the
 * newly chosen language. Next stores the choice in g_nWizardLanguage, hides this page, runs the
 * main setup dialog modally and then closes the page.
 */
#include "LanguageDlg.h"

#include <vector>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"
#include "SetupDlg.h"
#include "process/process.h"

CLanguageDlg::CLanguageDlg() : ui::Dialog(LanguageDialogTemplate()) {}

BOOL CLanguageDlg::OnInitDialog() {
  InitLanguageList();
  return TRUE;
}

void CLanguageDlg::InitLanguageList() {
  m_strSetupFolder = GetModuleFolder();
  if (m_strSetupFolder.empty()) {
    // Without its folder the installer has neither texts nor the set.
    ui::AfxMessageBox(u"Setup cannot find its own folder.", ui::MB_OK);
    // EndDialog and the return after this call only take effect when the exit call comes back to
    // the caller.
    g_pfnExitProcess(-1);
    EndDialog(-1);
    return;
  }
  for (int i = 0; i < 4; ++i) ComboInsertString(IDC_COMBO_LANGUAGE, i, WizardLanguageName(i));
  // WizardLanguageFromLangId returns only 0 to 3, so the selection always lands on one of the four
  // rows just inserted.
  ComboSetCurSel(IDC_COMBO_LANGUAGE, WizardLanguageFromLangId(process::GetSystemDefaultLangID()));
  if (ComboGetCurSel(IDC_COMBO_LANGUAGE) != ui::CB_ERR) LoadTexts();
}

void CLanguageDlg::LoadTexts() {
  // The selection is read before the combo is cleared below, because clearing it loses the current
  // item.
  int selection = ComboGetCurSel(IDC_COMBO_LANGUAGE);
  if (selection == ui::CB_ERR) return;
  const std::u16string file = m_strSetupFolder + u"version";
  const std::u16string section = WizardLanguageName(selection);
  std::vector<std::pair<const TextKey*, std::u16string>> items;
  for (const TextKey& row : kLanguagePageTexts) {
    std::u16string text = LookupText(file, section, row.key, row.english, row.length);
    // Combo rows are held back until every lookup is done, so the list is cleared once and then
    // refilled in table order.
    if (row.target == TextTarget::ComboItem) {
      items.emplace_back(&row, text);
    } else {
      ApplyText(*this, row, text);
    }
  }
  // Each ComboItem row goes back to the position given by its id (0 to 3), which matches the
  // WizardLanguageName index, so the saved selection still names the same language.
  ComboResetContent(IDC_COMBO_LANGUAGE);
  for (const auto& [row, text] : items) ApplyText(*this, *row, text, IDC_COMBO_LANGUAGE);
  ComboSetCurSel(IDC_COMBO_LANGUAGE, selection);
}

void CLanguageDlg::OnCommand(int id, int code) {
  if (id == IDC_COMBO_LANGUAGE && code == ui::CBN_SELCHANGE) {
    OnCbnSelchangeLanguage();
  } else if (id == IDC_NEXT && code == ui::BN_CLICKED) {
    OnBnClickedNext();
  } else {
    ui::Dialog::OnCommand(id, code);
  }
}

void CLanguageDlg::OnCbnSelchangeLanguage() {
  if (ComboGetCurSel(IDC_COMBO_LANGUAGE) != ui::CB_ERR) LoadTexts();
}

void CLanguageDlg::OnBnClickedNext() {
  int selection = ComboGetCurSel(IDC_COMBO_LANGUAGE);
  if (selection == ui::CB_ERR) return;
  g_nWizardLanguage = selection;
  ShowWindow(ui::SW_HIDE);
  {
    // CSetupDlg lives in its own scope, so it is destroyed before OnOK closes this page.
    CSetupDlg setup;
    setup.DoModal();
  }
  OnOK();
}
