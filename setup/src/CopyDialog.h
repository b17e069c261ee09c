// The copy page: a bar that fills in 200 timer ticks (0 % to 100 %, one
// percent every second tick) and then closes itself with PAGE_NEXT; the
// copying starts only after it has closed. Alt+F4 asks whether to stop the
// install: OK ends it with PAGE_CANCEL, Cancel lets the bar go on where it
// stood. The count starts from 0 at every showing.
#pragma once

#include "TextProgressCtrl.h"
#include "WizardPages.h"

constexpr int IDD_COPY_DIALOG = 130;
constexpr int IDC_STATIC_PROMPT = 1040;
constexpr unsigned IDT_COPY_PROGRESS = 10001;

extern int g_nCopyTick;  // 0..200

class CCopyDialog : public CWizardPage {
 public:
  CCopyDialog();

  BOOL OnInitDialog() override;
  void OnTimer(ui::UINT_PTR id) override;
  void OnCommand(int id, int code) override;

  CTextProgressCtrl m_ctrlProgress;
  ui::UINT_PTR m_nTimer = 0;
  WCHAR m_szPrefix[64] = {};

 private:
  void LoadTexts();
  void StopTimer();
  void OnBnClickedCancel();
};
