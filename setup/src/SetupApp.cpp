/*
 * Runs the installer from start-up. It takes a named mutex to keep a second copy out and starts
 * common controls, Winsock 2.2 and COM. It then shows the language page modally as the main window
 * and undoes COM and Winsock in reverse order.
 */
#include "SetupApp.h"

#include "LanguageDlg.h"
#include "core/startup.h"
#include "process/process.h"

CSetupApp::~CSetupApp() {
  if (m_hMutex) process::CloseHandle(m_hMutex);
}

BOOL CSetupApp::InitInstance() {
  HANDLE mutex = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  // An existing mutex is opened rather than made, so this check comes first. The other copy keeps
  // running and this one quits without a message.
  if (process::GetLastError() == process::ERROR_ALREADY_EXISTS) {
    process::CloseHandle(mutex);
    return FALSE;
  }
  if (!mutex) {
    // Without the lock a second copy could not be kept out.
    ui::InitCommonControlsEx(nullptr);
    ui::AfxMessageBox(u"Setup cannot start: its single-instance lock cannot be made.", ui::MB_OK);
    m_nExitCode = 1;
    return FALSE;
  }
  if (m_hMutex) process::CloseHandle(m_hMutex);
  m_hMutex = mutex;
  ui::InitCommonControlsEx(nullptr);
  winsock::WSADATA data{};
  if (winsock::WSAStartup(0x0202, &data) != 0) return FALSE;
  com::CoInitialize(nullptr);
  {
    CLanguageDlg page;
    m_pMainWnd = &page;
    page.DoModal();
    m_pMainWnd = nullptr;
  }
  com::CoUninitialize();
  winsock::WSACleanup();
  return FALSE;
}
