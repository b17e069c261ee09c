// The wizard page protocol. A sequence shows a page with DoModal and then
// reads its m_nState: "< Back" leaves PAGE_BACK, "Next >" PAGE_NEXT (after
// the page's work), "Cancel", the close box and Alt+F4 PAGE_CANCEL. Each page
// object lives as long as the main dialog and keeps its state between
// showings; each showing builds its window anew.
#pragma once

#include "core/compat.h"
#include "ui/dialog.h"

enum PageState { PAGE_BACK = 1, PAGE_NEXT = 2, PAGE_CANCEL = 3 };

// The record drive letters chosen on the record-drive page (for example DE).
extern WCHAR g_szRecordDrives[48];

// A wizard page: a dialog with its outcome.
class CWizardPage : public ui::Dialog {
 public:
  CWizardPage(ui::DialogTemplate tmpl, int initialState) : ui::Dialog(std::move(tmpl)), m_nState(initialState) {}
  int m_nState;

 protected:
  // A click on the page's "< Back" (`backId`: PAGE_BACK, OnOK) or on
  // "Cancel" (PAGE_CANCEL, OnCancel); false for any other control.
  bool OnBackOrCancel(int id, int backId);
};
