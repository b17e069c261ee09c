#include "QzIni.h"

#include <sys/stat.h>

#include <cerrno>

#include "CopyFiles.h"
#include "InstallChoices.h"
#include "WizardPages.h"
#include "core/file.h"
#include "core/text.h"
#include "ini/document.h"

const char16_t* LanguageCode(const std::u16string& installLanguage) {
  if (installLanguage == u"Portuguese") return u"3";
  if (installLanguage == u"Simplified Chinese") return u"1";
  if (installLanguage == u"Traditional Chinese") return u"2";
  return u"0";
}

void WriteDvrSettings(int channelChoice) {
  const std::u16string folder = g_szInstallFolder;
  const std::u16string file = folder + u"/qz.ini";
  if (!IsWritableFolderName(folder)) {
    g_copyTally.Fail(file);
    return;
  }
  const std::u16string picture = folder + u"/picture", backup = folder + u"/backup/";
  const std::u16string switchmode = core::Utf8ToUtf16(std::to_string(channelChoice));
  struct Value {
    const char16_t* section;
    const char16_t* key;
    std::u16string value;
  } const values[] = {
      {u"VIDEOFORMAT", u"vformat", g_bNtsc ? u"1" : u"0"},
      {u"RECORD", u"picture", picture},
      {u"BACKUP", u"path", backup},
      {u"LANGUAGE", u"lang", LanguageCode(g_szInstallLanguage)},
      {u"SYSTEM", u"path", g_szRecordDrives},
      {u"SYSTEM", u"switchmode", switchmode},
  };
  // Read once, changed in memory and written once beside the file: every
  // line the installer does not write stays byte for byte, and a failure
  // leaves the earlier file whole. The install folder may be another
  // user's (root updating a user's install): a link at the name is refused
  // and never read through, as is anything but a regular file (opened
  // without waiting), and the new file takes the owner and mode of the file
  // that was read.
  const std::string path = core::Utf16ToUtf8(file);
  std::string bytes;
  core::File earlier;
  struct stat read{};
  if (earlier.OpenRegular(path, core::File::Mode::Read)) {
    if (::fstat(earlier.Fd(), &read) != 0 || !earlier.ReadRest(&bytes)) {
      g_copyTally.Fail(file);
      return;
    }
  } else if (errno != ENOENT) {
    g_copyTally.Fail(file);
    return;
  }
  ini::Document settings(bytes);
  bool failed = false;
  for (const Value& v : values) {
    if (!settings.Set(v.section, v.key, v.value)) failed = true;
  }
  const std::string text = settings.Serialize();
  core::FileReplacement replacement;
  const bool begun = earlier.IsOpen() ? replacement.Begin(path, read) : replacement.Begin(path);
  if (!begun || !replacement.Write(text.data(), text.size()) || !replacement.Commit()) failed = true;
  if (failed) g_copyTally.Fail(file);
}
