/*
 * Holds the record drive letters and the Back/Cancel handler, which stores the page state before
 * closing the page.
 */
#include "WizardPages.h"

WCHAR g_szRecordDrives[48] = {};

bool CWizardPage::OnBackOrCancel(int id, int backId) {
  if (id == backId) {
    m_nState = PAGE_BACK;
    OnOK();
    return true;
  }
  if (id == ui::IDCANCEL) {
    m_nState = PAGE_CANCEL;
    OnCancel();
    return true;
  }
  return false;
}
