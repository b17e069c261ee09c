// Starting what the install left behind: the installed program, and the
// shell's start of the browser control's command file.
//
// The shell calls go through two replaceable pointers so that a test can
// see what the finish page asked the shell to start (verb, file, folder)
// without starting anything. User-interface thread only.
#pragma once

#include <string>

#include "shell/shell.h"

extern shell::HINSTANCE (*g_pfnShellExecute)(HWND owner, const WCHAR* verb, const WCHAR* file,
                                             const WCHAR* parameters, const WCHAR* directory, int show);
extern BOOL (*g_pfnShellExecuteEx)(shell::SHELLEXECUTEINFOW* info);

// Opens `name` in g_szInstallFolder with the verb "open" and does not wait.
// The child's handle is released at once (the shell reaps the child); a
// program that cannot be started is left to the shell's own result.
void RunInstalledProgram(const std::u16string& name);
