// The finish page, the last page of every install kind. It reports the
// install and offers to start the installed program ("Run DVR" / "Run
// Client", check box 1051) and to register the browser control (1052,
// always checked and never changeable where shown). "< Back" and "Next >"
// stay disabled; its "Finish" button (IDCANCEL, so the close box and Alt+F4
// too) does the kind's final steps and closes the page:
//   DVR             the ".dvf" association; the browser control and a
//                   pause of 300 ms; dvr.exe when 1051 is checked
//   client          Center.exe when 1051 is checked
//   browser control the browser control and a pause of 50 ms
// After an install whose copy was incomplete (m_bInstallComplete 0) the page
// says "Setup isn't complete" in place of its success text, both check boxes
// are unchecked and disabled, and "Finish" only closes the page: nothing is
// associated, registered or started.
// The page has no outcome of its own: the sequence shows the main dialog
// again afterwards.
#pragma once

#include "PageIds.h"
#include "WizardPages.h"

constexpr int IDD_FINISH_DIALOG = 131;
constexpr int IDC_FINISH_GROUP = 1019;
constexpr int IDC_CHECK_RUN = 1051;
constexpr int IDC_CHECK_REGISTER_IE = 1052;

class CFinishDialog : public ui::Dialog {
 public:
  CFinishDialog();

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;

  // Set by the sequence before each showing.
  BOOL m_bInstallComplete = TRUE;

 private:
  void LoadTexts();
  void OnBnClickedFinish();
};
