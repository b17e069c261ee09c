// The DVR program's settings file "qz.ini" in the install folder. The
// installer writes single keys and reads none; keys it does not write stay
// as they are. The file is read once, changed and written once, beside it and
// renamed over it: a write that fails leaves it as it was and is counted in
// g_copyTally.
#pragma once

#include <string>

// [LANGUAGE] lang of an install-language name: "3" Portuguese, "1"
// Simplified Chinese, "2" Traditional Chinese, "0" any other.
const char16_t* LanguageCode(const std::u16string& installLanguage);

// Writes vformat, picture, backup path, lang, record drives and switchmode
// from g_szInstallFolder, g_bNtsc, g_szInstallLanguage, g_szRecordDrives and
// `channelChoice`. Nothing is written (one failure counted) when the install
// folder name is not writable (IsWritableFolderName).
void WriteDvrSettings(int channelChoice);
