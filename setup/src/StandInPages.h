// Plain forms of the finish page and the shortcuts: the page only offers
// "< Back", "Next >" and "Cancel" and reports them through the page
// protocol; the shortcuts are not made. They stand in until the full page
// is built, with the same names and members.
#pragma once

#include "WizardPages.h"

constexpr int IDD_DIR_DIALOG = 129;
constexpr int IDD_FINISH_DIALOG = 131;
constexpr int IDD_DRIVER_DIALOG = 134;
constexpr int IDD_RECORD_DIALOG = 137;
constexpr int IDC_BACK = 1008;        // "< Back" of the driver and folder pages
constexpr int IDC_PAGE_BACK = 1014;   // "< Back" of the other pages

class CSimplePage : public CWizardPage {
 public:
  CSimplePage(int templateId, const char16_t* caption, int backId, int initialState);
  void OnCommand(int id, int code) override;

 private:
  int m_nBackId;
};

class CFinishDialog : public CSimplePage {
 public:
  CFinishDialog();
};

void CreateDvrShortcuts();
void CreateClientShortcuts();
