// The extraction window: a bar that fills in 200 timer ticks and starts
// again while the worker unpacks; it closes at the end of the first fill
// after the worker's done flag is seen, never earlier than one whole fill.
// Closed early (the close box or Alt+F4), it asks the worker to stop and
// stays until the done flag is seen; it then ends with IDCANCEL.
// User-interface thread only, but for ShowExtractBox.
#pragma once

#include <string>

#include "TextProgressCtrl.h"
#include "core/compat.h"
#include "ui/dialog.h"

// The message boxes of an extraction worker that runs beside the window:
// from OpenExtractBoxes until CloseExtractBoxes a box the worker asks for
// (any thread) is kept and shown by the window on its own thread, before it
// ends, unless the window was closed first: then the user asked to stop, and
// the box, like any later one, is dropped. Outside, a box is shown at once.
void OpenExtractBoxes();
void CloseExtractBoxes();
void ShowExtractBox(const std::u16string& text);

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
  bool m_bShowingBoxes = false;
};
