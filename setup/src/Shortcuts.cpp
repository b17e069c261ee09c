/*
 * Makes the installed programs' shortcuts. Folder paths come from SHGetSpecialFolderLocation, and
 * each link is built through IShellLinkW and saved through IPersistFile. The DVR and client sets
 * are each given as a desktop link plus a group of links and passed to CreateShortcuts.
 * CreateShortcuts filters each link with Wanted, which consults g_copyTally and whether the target
 * exists, and makes the group folder only when some grouped link remains.
 */
#include "Shortcuts.h"

#include <algorithm>
#include <vector>

#include "CopyFiles.h"
#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "core/file.h"
#include "core/text.h"
#include "ui/dialog.h"

namespace {

int SpecialFolderPath(int csidl, WCHAR* folder) {
  shell::LPITEMIDLIST list = nullptr;
  if (FAILED(shell::SHGetSpecialFolderLocation(nullptr, csidl, &list))) return 0;
  // The item list is freed whether or not the path could be read.
  const BOOL ok = shell::SHGetPathFromIDListW(list, folder);
  shell::ILFree(list);
  // A path read from bytes that were not UTF-8 (U+FFFD in their place) names
  // another folder: this one is not known.
  return ok && std::u16string(folder).find(u'\uFFFD') == std::u16string::npos ? 1 : 0;
}

std::u16string InstallFolder() { return g_szInstallFolder; }
std::u16string InInstallFolder(const char16_t* name) { return InstallFolder() + u"/" + name; }

// Saves a link at a path that must fit the shell's path length.
int SaveShortcut(const std::u16string& linkPath, const std::u16string& target) {
  if (linkPath.size() >= shell::MAX_PATH) return 0;
  return SUCCEEDED(CreateShellLink(target.c_str(), linkPath.c_str())) ? 1 : 0;
}

struct Shortcut {
  const char16_t* linkName;
  std::u16string target;
};

// After an incomplete copy, a target that was not installed gets no link.
bool Wanted(const Shortcut& s) {
  // With no copy failures every link is wanted without touching the disk; otherwise the target
  // file must exist. For example, a failed copy of help-po.chm drops only help.lnk.
  return g_copyTally.failures == 0 || core::FileExists(core::Utf16ToUtf8(s.target));
}

void CreateShortcuts(const Shortcut& desktop, const std::u16string& group,
                     const std::vector<Shortcut>& grouped) {
  if (Wanted(desktop)) CreateDesktopShortcut(desktop.linkName, desktop.target);
  // The menu folder only for links it will hold.
  if (std::none_of(grouped.begin(), grouped.end(), Wanted)) return;
  WCHAR programs[shell::MAX_PATH] = {};
  // When the programs folder is not known, no folder is made, and each CreateProgramsShortcut
  // below returns 0 for the same reason.
  if (GetProgramsFolder(programs)) CreateFolderTree(std::u16string(programs) + u"/" + group);
  for (const Shortcut& s : grouped) {
    if (Wanted(s)) CreateProgramsShortcut(group, s.linkName, s.target);
  }
}

}  // namespace

int GetDesktopFolder(WCHAR* folder) {
  // A desktop that does not exist is not made: there is none to show links.
  if (!SpecialFolderPath(shell::CSIDL_DESKTOPDIRECTORY, folder)) return 0;
  return core::DirectoryExists(core::Utf16ToUtf8(folder)) ? 1 : 0;
}

int GetProgramsFolder(WCHAR* folder) { return SpecialFolderPath(shell::CSIDL_PROGRAMS, folder); }

HRESULT CreateShellLink(const WCHAR* target, const WCHAR* linkPath) {
  shell::IShellLinkW* link = nullptr;
  HRESULT hr = shell::CoCreateInstance(shell::CLSID_ShellLink, nullptr, shell::CLSCTX_INPROC_SERVER,
                                       shell::IID_IShellLinkW, reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  shell::IPersistFile* file = nullptr;
  hr = link->QueryInterface(shell::IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr)) {
    link->Release();
    return hr;
  }
  if (FAILED(link->SetPath(target))) ui::AfxMessageBox(u"SetPath failed!");
  // Both setters run before either result is checked, so one box covers a failure of either.
  const std::u16string folder = InstallFolder();
  const bool described = SUCCEEDED(link->SetDescription(folder.c_str()));
  const bool placed = SUCCEEDED(link->SetWorkingDirectory(folder.c_str()));
  if (!described || !placed) ui::AfxMessageBox(u"SetDescription failed!");
  // TRUE makes the saved file the link's current file. This result is what the caller receives.
  hr = file->Save(linkPath, TRUE);
  if (FAILED(hr)) ui::AfxMessageBox(u"Save failed!");
  // Both interfaces are released on every path past QueryInterface, including a failed Save.
  file->Release();
  link->Release();
  return hr;
}

int CreateDesktopShortcut(const std::u16string& linkName, const std::u16string& target) {
  WCHAR desktop[shell::MAX_PATH] = {};
  if (!GetDesktopFolder(desktop)) return 0;
  // The link name carries the separator, so "/dvr.lnk" gives <desktop>/dvr.lnk.
  return SaveShortcut(desktop + linkName, target);
}

int CreateProgramsShortcut(const std::u16string& group, const std::u16string& linkName,
                           const std::u16string& target) {
  WCHAR programs[shell::MAX_PATH] = {};
  if (!GetProgramsFolder(programs)) return 0;
  // For example, "DVR/DVR" with "/help.lnk" gives <programs>/DVR/DVR/help.lnk.
  return SaveShortcut(std::u16string(programs) + u"/" + group + linkName, target);
}

std::u16string HelpFilePath(const std::u16string& installLanguage) {
  const char16_t* file = u"help-en.chm";
  // Matching is exact; any other language, the empty one included, gets the English file.
  if (installLanguage == u"Portuguese")
    file = u"help-po.chm";
  else if (installLanguage == u"Simplified Chinese")
    file = u"help-ch.chm";
  else if (installLanguage == u"Traditional Chinese")
    file = u"help-tr.chm";
  return InInstallFolder(file);
}

void CreateDvrShortcuts() {
  const std::u16string program = InInstallFolder(u"dvr.exe");
  // dvr.exe is linked twice, on the desktop and in the group, under the same link name.
  CreateShortcuts({u"/dvr.lnk", program}, u"DVR/DVR",
                  {{u"/help.lnk", HelpFilePath(g_szInstallLanguage)},
                   {u"/dvr.lnk", program},
                   {u"/uninstall.lnk", InInstallFolder(u"uninstall.exe")}});
}

void CreateClientShortcuts() {
  const std::u16string program = InInstallFolder(u"Center.exe");
  CreateShortcuts({u"/center.lnk", program}, u"DVR/Tesmar",
                  {{u"/center.lnk", program}, {u"/uninstall.lnk", InInstallFolder(u"uninstall.exe")}});
}
