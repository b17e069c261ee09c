// The record-drive page of a DVR install: every fixed drive from C: to Y:
// with its total and free size in gigabytes, all but C: checked. Next
// collects the letters of the checked drives, in list order, into
// g_szRecordDrives (for example "DE"); with none checked it shows the
// Driver_error text and stays open. The list is built anew at every
// showing. User-interface thread only.
#pragma once

#include <string>

#include "PageIds.h"
#include "WizardPages.h"

constexpr int IDC_LIST_DRIVES = 1038;
constexpr int IDC_BACK2 = IDC_PAGE_BACK;

class CRecordDlg : public CWizardPage {
 public:
  CRecordDlg();

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnDestroy() override;

 private:
  void InitDriveListColumns();
  void LoadTexts();
  void FillDriveList();
  void OnBnClickedNext();
};

// A size in bytes as the list shows it: whole megabytes (a 32-bit count)
// over 1024 in single precision, "%.2f".
std::u16string GigabyteText(ULONGLONG bytes);
