#include "BrowserControl.h"

#include <sys/stat.h>

#include "CopyFiles.h"
#include "InstallChoices.h"
#include "ProgramStart.h"
#include "core/file.h"
#include "core/text.h"
#include "process/process.h"
#include "ui/dialog.h"

namespace {

constexpr int kLineBytes = 260;  // the line with its terminator

// The folder's short form, or the folder itself when there is none.
std::u16string ShortFolder(const std::u16string& folder) {
  WCHAR buffer[shell::MAX_PATH] = {};
  const DWORD length = shell::GetShortPathNameW(folder.c_str(), buffer, shell::MAX_PATH);
  return length > 0 && length < shell::MAX_PATH ? std::u16string(buffer, length) : folder;
}

// Writes the command file: the line without terminator or line end (none
// when it does not fit its bytes), in a new file beside it that replaces it
// once complete, never with an execute bit; a link in its place is refused.
// False, with the earlier file left as it was, when the folder cannot be
// quoted or the file cannot be written.
bool WriteCommandFile(const std::string& path, const std::u16string& folder) {
  if (!IsWritableFolderName(folder)) return false;
  char line[kLineBytes] = {};
  if (!core::WideToMultiByte(RegisterCommandLine(folder).c_str(), line, kLineBytes)) line[0] = 0;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  core::FileReplacement file;
  if (!file.Begin(path)) return false;
  ::fchmod(file.Fd(), 0644);
  return file.Write(line, std::char_traits<char>::length(line)) && file.Commit();
}

}  // namespace

std::u16string RegisterCommandLine(const std::u16string& folder) {
  std::u16string control;
  for (char16_t c : folder + u"/orvik.ocx") {
    if (c == u'%') control += u'%';  // a command file expands %name%
    control += c;
  }
  return u"regsvr32.exe \"" + control + u"\"";
}

void RegisterBrowserControl() {
  const std::u16string folder = g_szInstallFolder;
  const std::u16string shortFolder = ShortFolder(folder);
  UnregisterControl(shortFolder, u"orvik.ocx");
  const std::u16string commandFile = folder + u"/run.cmd";
  if (!WriteCommandFile(core::Utf16ToUtf8(commandFile), shortFolder)) {
    ui::AfxMessageBox(u"Create run.cmd failed!");
    return;
  }
  HWND owner = shell::FindWindowW(u"ConsoleWindowClass", nullptr);
  const char16_t* verb = (process::GetVersion() & 0xFF) == 6 ? u"runas" : u"open";
  g_pfnShellExecute(owner, verb, commandFile.c_str(), nullptr, shortFolder.c_str(), shell::SW_HIDE);
}

int UnregisterControl(const std::u16string& folder, const std::u16string& file) { return 0; }
