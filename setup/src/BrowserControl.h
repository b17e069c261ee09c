// The registration of the browser control "orvik.ocx" in the install folder:
// a command file "run.cmd" in that folder holds the one line
//   regsvr32.exe "<folder>/orvik.ocx"
// (quoted, '%' doubled, no line end; the folder's short form, else the folder
// itself) and is started through the shell by its full path, with the verb
// "runas" on a system that reports Windows major version 6 and "open"
// otherwise. Nothing here raises rights, and this system has no handler for
// command files, so the shell starts nothing.
// User-interface thread only.
#pragma once

#include <string>

// The line of run.cmd for a control in `folder`.
std::u16string RegisterCommandLine(const std::u16string& folder);

// Writes and starts run.cmd for g_szInstallFolder. When the file cannot be
// created or its line cannot be written (too long, or a folder name that
// cannot be quoted), "Create run.cmd failed!" is shown and nothing is
// started.
void RegisterBrowserControl();

// Unregisters a control in `folder`: no control's code is ever loaded here,
// so nothing is unregistered; 0.
int UnregisterControl(const std::u16string& folder, const std::u16string& file);
