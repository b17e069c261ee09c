// Plain forms of the driver page, the folder page, the record-drive page
// and the capture-card probe: each page only offers "< Back", "Next >" and
// "Cancel" and reports them through the page protocol; the probe finds no
// card. They stand in until the full pages are built, with the same names
// and members.
#pragma once

#include "WizardPages.h"

constexpr int IDD_DIR_DIALOG = 129;
constexpr int IDD_DRIVER_DIALOG = 134;
constexpr int IDD_RECORD_DIALOG = 137;
constexpr int IDC_BACK = 1008;        // the folder page's "< Back"
constexpr int IDC_PAGE_BACK = 1014;   // "< Back" of the other pages

class CSimplePage : public CWizardPage {
 public:
  CSimplePage(int templateId, const char16_t* caption, int backId, int initialState);
  void OnCommand(int id, int code) override;

 private:
  int m_nBackId;
};

class CDriverDialog : public CSimplePage {
 public:
  CDriverDialog();
};

class CDirDialog : public CSimplePage {
 public:
  CDirDialog();
  int m_nBoardCount = 0;
  int m_nSubDeviceCount = 0;
  int m_nChannelChoice = 1;
};

class CRecordDlg : public CSimplePage {
 public:
  CRecordDlg();
};

struct CCaptureProbe {
  int m_nBoardCount = 0;
  int m_nSubDeviceCount = 0;
};
// Probes the capture cards: a new probe (replacing *probe) with the counts.
// Returns 1 when a card was found.
int CreateCaptureProbe(CCaptureProbe** probe);
void ReleaseCaptureProbe(CCaptureProbe** probe);
extern int g_nCaptureProbes;  // how many probes ran
