#include "BrowserControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CopyFiles.h"
#include "InstallChoices.h"
#include "ProgramStart.h"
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

// Creates (or empties) the command file; a link in its place is refused and
// the file never keeps an execute bit. -1 when it cannot be created.
int CreateCommandFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::fchmod(fd, 0644);
  return fd;
}

// Writes the line without terminator or line end; false when the folder
// cannot be quoted, the line does not fit or the write fails.
bool WriteCommandLine(int fd, const std::u16string& folder) {
  if (!IsWritableFolderName(folder)) return false;
  char line[kLineBytes];
  if (!core::WideToMultiByte(RegisterCommandLine(folder).c_str(), line, kLineBytes)) return false;
  const size_t length = std::char_traits<char>::length(line);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, line + done, length - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  const int fd = CreateCommandFile(core::Utf16ToUtf8(commandFile));
  bool written = fd >= 0 && WriteCommandLine(fd, shortFolder);
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    ui::AfxMessageBox(u"Create run.cmd failed!");
    return;
  }
  HWND owner = shell::FindWindowW(u"ConsoleWindowClass", nullptr);
  const char16_t* verb = (process::GetVersion() & 0xFF) == 6 ? u"runas" : u"open";
  g_pfnShellExecute(owner, verb, commandFile.c_str(), nullptr, shortFolder.c_str(), shell::SW_HIDE);
}

int UnregisterControl(const std::u16string& folder, const std::u16string& file) { return 0; }
