// The shortcuts of the installed programs: one on the user's desktop and a
// group of them in the user's programs folder (DVR: "DVR/DVR", client:
// "DVR/Tesmar"). A shortcut is a shell link, saved here as a Desktop Entry
// (".lnk" becomes ".desktop"); its description and working folder are the
// install folder. Saving over an existing shortcut replaces it.
// User-interface thread only (the link faults are shown in message boxes).
#pragma once

#include <string>

#include "core/compat.h"
#include "shell/shell.h"

// The current user's desktop folder (which must exist) or programs folder
// into `folder` (shell::MAX_PATH characters); 1, or 0 when it is not known,
// as a path that holds U+FFFD (the mark of bytes that were not UTF-8) is not.
int GetDesktopFolder(WCHAR* folder);
int GetProgramsFolder(WCHAR* folder);

// Saves a shell link to `target` at `linkPath`. The result of saving, or the
// negative code of the first step that failed. "SetPath failed!",
// "SetDescription failed!" (description or working folder) and "Save
// failed!" are shown as they happen; the first two let the link be saved
// all the same.
HRESULT CreateShellLink(const WCHAR* target, const WCHAR* linkPath);

// `linkName` starts with '/'. 1 when the shortcut was saved; 0 when the folder
// is not known, the path does not fit or saving failed.
int CreateDesktopShortcut(const std::u16string& linkName, const std::u16string& target);
int CreateProgramsShortcut(const std::u16string& group, const std::u16string& linkName,
                           const std::u16string& target);

// The help file of an install language below the install folder:
// help-po.chm, help-ch.chm, help-tr.chm or help-en.chm.
std::u16string HelpFilePath(const std::u16string& installLanguage);

// The desktop shortcut, the group folder, then the group's shortcuts, from
// g_szInstallFolder (and g_szInstallLanguage for the help file). Results are
// not checked: a shortcut that cannot be made leaves the others. After an
// incomplete copy (g_copyTally) a target that is not there gets no shortcut,
// and the group folder is made only when a shortcut of the group is.
void CreateDvrShortcuts();
void CreateClientShortcuts();
