// The installer's application object: its start-up runs the whole program
// (the single-instance lock "Setup qzdvr", the platform start, the language
// page and, from it, the main dialog). User-interface thread only.
#pragma once

#include "core/compat.h"
#include "ui/dialog.h"

class CSetupApp {
 public:
  ~CSetupApp();
  // Runs the program. Always FALSE (the program ends afterwards).
  BOOL InitInstance();

  ui::Dialog* m_pMainWnd = nullptr;

 private:
  HANDLE m_hMutex = nullptr;  // held for the life of the application object
};
