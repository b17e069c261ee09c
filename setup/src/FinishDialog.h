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

 private:
  void LoadTexts();
  void OnBnClickedFinish();
};
