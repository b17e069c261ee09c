// The extraction window: a bar that fills in 200 timer ticks and starts
// again while the worker unpacks; it closes at the end of the first fill
// after the worker's done flag is seen, never earlier than one whole fill.
// Closed early (the close box or Alt+F4), it asks the worker to stop and
// stays until the done flag is seen, so the worker's message boxes are
// still served; it then ends with IDCANCEL. User-interface thread only.
#pragma once

#include "TextProgressCtrl.h"
#include "core/compat.h"
#include "ui/dialog.h"

class CExtractDlg : public ui::Dialog {
 public:
  CExtractDlg();

  BOOL OnInitDialog() override;
  void OnTimer(ui::UINT_PTR id) override;
  void OnCancel() override;

  CTextProgressCtrl m_ctrlProgress;
  ui::UINT_PTR m_nTimer = 0;
  WCHAR m_szBarText[64] = {};

 private:
  void StartExtractProgress();
  void StopTimer();
  bool m_bClosing = false;
};
