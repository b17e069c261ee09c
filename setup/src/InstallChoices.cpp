/*
 * Defines the install choices with their starting values, together with SetChoice, the copy into
 * their fixed buffers.
 */
#include "InstallChoices.h"

int g_nWizardLanguage = 0;
int g_nInstallMode = INSTALL_DVR;
WCHAR g_szSetupFilesFolder[SETUP_MAX_PATH] = {};
WCHAR g_szInstallFolder[SETUP_MAX_PATH] = {};
WCHAR g_szInstallLanguage[32] = {};
BOOL g_bNtsc = 0;
int g_nFileIndex = 0;

std::atomic<int> g_bExtractDone{0};
std::atomic<bool> g_bExtractStop{false};
int g_nExtractTick = 0;

bool SetChoice(WCHAR* buffer, size_t size, const std::u16string& value) {
  // Example: a buffer of 32 characters takes 31 characters plus the terminator; 32 are refused.
  if (value.size() + 1 > size) return false;
  value.copy(buffer, value.size());
  buffer[value.size()] = 0;
  return true;
}
