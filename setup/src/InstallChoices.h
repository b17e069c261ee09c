// The process-wide install choices and hand-over values of the installer.
//
// Each choice is a fixed wide-character buffer, as the pages fill them; a
// value that does not fit its buffer is refused, never cut (SetChoice).
// Threads: the extraction worker writes g_szSetupFilesFolder before it sets
// the done flag (release); everything else belongs to the user-interface
// thread.
#pragma once

#include <atomic>
#include <string>

#include "core/compat.h"

constexpr int SETUP_MAX_PATH = 260;

// The install kind (the main dialog's buttons).
enum InstallMode { INSTALL_DVR = 0, INSTALL_CLIENT = 1, INSTALL_IE_CONTROL = 2 };

extern int g_nWizardLanguage;                          // 0-3, chosen on the language page
extern int g_nInstallMode;                             // InstallMode
extern WCHAR g_szSetupFilesFolder[SETUP_MAX_PATH];     // unpacked set folder, with trailing '/'
extern WCHAR g_szInstallFolder[SETUP_MAX_PATH];        // chosen install folder, no trailing '/'
extern WCHAR g_szInstallLanguage[32];                  // install-language name
extern BOOL g_bNtsc;                                   // 1 when PAL was not chosen
extern int g_nFileIndex;                               // next line of the file list to copy

// Extraction hand-over: the worker sets g_bExtractDone last (release); the
// extraction window reads it (acquire). g_bExtractStop is set by the window
// when it is closed early and read by the worker between entries.
extern std::atomic<int> g_bExtractDone;
extern std::atomic<bool> g_bExtractStop;
extern int g_nExtractTick;  // the extraction window's tick count, 0..200

// Copies `value` with its terminator into `buffer` of `size` characters.
// False, with the buffer untouched, when it does not fit.
bool SetChoice(WCHAR* buffer, size_t size, const std::u16string& value);
template <size_t N>
bool SetChoice(WCHAR (&buffer)[N], const std::u16string& value) {
  return SetChoice(buffer, N, value);
}
