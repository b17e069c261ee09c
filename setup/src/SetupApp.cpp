#include "SetupApp.h"

#include "LanguageDlg.h"
#include "process/process.h"
#include "shell/shell.h"

namespace {

// Winsock is started and stopped for the installer's platform start-up
// only; nothing here uses sockets, so the pair does nothing.
struct WSADATA {
  WORD wVersion;
};
int WSAStartup(WORD version, WSADATA* data) {
  if (data) data->wVersion = version;
  return 0;
}
int WSACleanup() { return 0; }

}  // namespace

CSetupApp::~CSetupApp() {
  if (m_hMutex) process::CloseHandle(m_hMutex);
}

BOOL CSetupApp::InitInstance() {
  HANDLE mutex = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  if (process::GetLastError() == process::ERROR_ALREADY_EXISTS) {
    process::CloseHandle(mutex);
    return FALSE;
  }
  if (m_hMutex) process::CloseHandle(m_hMutex);
  m_hMutex = mutex;
  ui::InitCommonControlsEx(nullptr);
  WSADATA data{};
  if (WSAStartup(0x0202, &data) != 0) return FALSE;
  shell::CoInitialize(nullptr);
  {
    CLanguageDlg page;
    m_pMainWnd = &page;
    page.DoModal();
    m_pMainWnd = nullptr;
  }
  shell::CoUninitialize();
  WSACleanup();
  return FALSE;
}
