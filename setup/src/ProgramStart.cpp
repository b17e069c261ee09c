/*
 * Holds the two shell-start pointers, which default to the real shell calls. It also starts a
 * program from g_szInstallFolder.
 */
#include "ProgramStart.h"

#include "InstallChoices.h"

shell::HINSTANCE (*g_pfnShellExecute)(HWND, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*,
                                      int) = shell::ShellExecuteW;
BOOL (*g_pfnShellExecuteEx)(shell::SHELLEXECUTEINFOW*) = shell::ShellExecuteExW;

void RunInstalledProgram(const std::u16string& name) {
  const std::u16string file = std::u16string(g_szInstallFolder) + u"/" + name;
  shell::SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = shell::SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = file.c_str();
  info.nShow = shell::SW_SHOW;
  g_pfnShellExecuteEx(&info);
  // hProcess is null when no process came back from the shell, and this check skips the release in
  // that case.
  if (info.hProcess) shell::CloseProcessHandle(info.hProcess);
}
