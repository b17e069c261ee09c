/*
 * Defines simple wizard pages with three buttons (Back, Next, Cancel) that only set their state
 * and close; they are used for the driver, folder and record pages. It also defines a
 * capture-probe pair that counts each probe made in g_nCaptureProbes.
 */
#include "StandInPages.h"

int g_nCaptureProbes = 0;

namespace {
ui::DialogTemplate PageTemplate(int id, const char16_t* caption, int backId) {
  ui::DialogTemplate t{id, 281, 169, caption};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU | ui::DS_CENTER;
  t.controls = {
      {backId, ui::ControlKind::PushButton, u"< Back", {110, 148, 50, 14}},
      {ui::IDOK, ui::ControlKind::DefPushButton, u"Next >", {160, 148, 50, 14}},
      {ui::IDCANCEL, ui::ControlKind::PushButton, u"Cancel", {224, 148, 50, 14}},
  };
  return t;
}
}  // namespace

CSimplePage::CSimplePage(int templateId, const char16_t* caption, int backId, int initialState)
    : CWizardPage(PageTemplate(templateId, caption, backId), initialState), m_nBackId(backId) {}

void CSimplePage::OnCommand(int id, int code) {
  // Back and Next both close through OnOK and only Cancel goes through OnCancel, so callers tell
  // the outcomes apart by m_nState.
  if (code != ui::BN_CLICKED) return;
  if (id == m_nBackId) {
    m_nState = PAGE_BACK;
    OnOK();
  } else if (id == ui::IDOK) {
    m_nState = PAGE_NEXT;
    OnOK();
  } else if (id == ui::IDCANCEL) {
    m_nState = PAGE_CANCEL;
    OnCancel();
  }
}

CDriverDialog::CDriverDialog() : CSimplePage(IDD_DRIVER_DIALOG, u"Install driver", IDC_PAGE_BACK, PAGE_BACK) {}
CDirDialog::CDirDialog() : CSimplePage(IDD_DIR_DIALOG, u"", IDC_BACK, PAGE_BACK) {}
CRecordDlg::CRecordDlg() : CSimplePage(IDD_RECORD_DIALOG, u"Record driver", IDC_PAGE_BACK, PAGE_BACK) {}

int CreateCaptureProbe(CCaptureProbe** probe) {
  ReleaseCaptureProbe(probe);
  *probe = new CCaptureProbe();
  ++g_nCaptureProbes;
  // Every probe reports 0, meaning no card was found, while the counter still records it.
  return 0;
}

void ReleaseCaptureProbe(CCaptureProbe** probe) {
  delete *probe;
  *probe = nullptr;
}
