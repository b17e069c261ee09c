// The wizard-language page: the user picks the language of every later
// page; Next runs the main dialog. When the installer's own folder cannot be
// found, "Setup cannot find its own folder." is shown and the process ends
// with -1 (g_pfnExitProcess). User-interface thread only.
#pragma once

#include <string>

#include "core/compat.h"
#include "ui/dialog.h"

class CLanguageDlg : public ui::Dialog {
 public:
  CLanguageDlg();

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;

  void InitLanguageList();
  void LoadTexts();
  void OnCbnSelchangeLanguage();
  void OnBnClickedNext();

 private:
  std::u16string m_strSetupFolder;  // with trailing '/'; empty until the page opens
};
