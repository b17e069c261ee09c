// The installer's application object: its start-up runs the whole program
// (the single-instance lock "Setup qzdvr", the platform start, the language
// page and, from it, the main dialog). User-interface thread only.
#pragma once

#include "core/compat.h"
#include "ui/dialog.h"

class CSetupApp {
 public:
  ~CSetupApp();
  // Runs the program. Always FALSE (the program ends afterwards). When the
  // single-instance lock can be made nowhere, says so and sets the exit code
  // to 1 without showing a page.
  BOOL InitInstance();

  ui::Dialog* m_pMainWnd = nullptr;
  int m_nExitCode = 0;  // the program's exit status

 private:
  HANDLE m_hMutex = nullptr;  // held for the life of the application object
};
