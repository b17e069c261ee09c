/*
 * Copies an install kind's files from the setup files folder into g_szInstallFolder and counts
 * every failure in g_copyTally. CopyListedLines walks the list from g_nFileIndex and hands each
 * non-empty line to CopyLine. CopyLine joins the line under both the source base and the install
 * base through JoinSafePath, creates the line's folders and copies it with CopyOneFile. CopyExtras
 * copies a fixed set of names from the install language's folder. IncompleteCopyText turns the
 * tally into the report text.
 */
#include "CopyFiles.h"

#include <sys/stat.h>

#include <vector>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "core/file.h"
#include "core/text.h"

CopyTally g_copyTally;

void CopyTally::Fail(const std::u16string& what) {
  // The post-increment test is true only on the first failure, so `first` keeps the earliest name
  // and later failures only raise the count.
  if (failures++ == 0) first = what;
}

const char16_t* ListedFilesFolder(int mode) {
  switch (mode) {
    case INSTALL_CLIENT: return u"tesmar";
    case INSTALL_IE_CONTROL: return u"orvik";
    default: return u"dvr";
  }
}

bool IsWritableFolderName(const std::u16string& folder) {
  for (char16_t c : folder) {
    // A double quote would end the quoted folder in run.cmd's line. Control characters include
    // line breaks, which would split a line.
    if (c < 0x20 || c == 0x7f || c == u'"') return false;
  }
  return true;
}

bool CopyOneFile(const std::u16string& source, const std::u16string& target, bool keepExecute) {
  const std::string path = core::Utf16ToUtf8(source);
  struct stat info;
  // Checked before the open, which would wait on a FIFO.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  core::File from;
  if (!from.Open(path, core::File::Mode::Read) || !from.IsRegular()) return false;
  core::FileReplacement to;
  if (!to.Begin(core::Utf16ToUtf8(target))) return false;
  // Writable for the user; a program stays executable.
  ::fchmod(to.Fd(), 0644 | (keepExecute ? info.st_mode & 0111 : 0));
  std::vector<char> piece(256 * 1024);
  for (;;) {
    const ssize_t n = from.Read(piece.data(), piece.size());
    // A read error returns before Commit, so the partial copy never replaces the target.
    if (n < 0) return false;
    if (n == 0) break;
    if (!to.Write(piece.data(), static_cast<size_t>(n))) return false;
  }
  return to.Commit();
}

namespace {

std::u16string InstallBase() { return std::u16string(g_szInstallFolder) + u"/"; }

void CopyLine(const std::u16string& sourceBase, const std::u16string& line) {
  std::u16string source, target;
  if (!JoinSafePath(sourceBase, line, &source) || !JoinSafePath(InstallBase(), line, &target)) {
    g_copyTally.Fail(line);
    return;
  }
  const std::u16string relative = NormalizeRelativePath(line);
  // The search starts at position 1, so only a slash after the first character counts. "bin/a.dll"
  // gets its folders created first, while "a.dll" goes straight to the copy.
  if (relative.find(u'/', 1) != std::u16string::npos && !CreateFolderPath(std::u16string(g_szInstallFolder), line)) {
    g_copyTally.Fail(line);
    return;
  }
  if (!CopyOneFile(source, target)) g_copyTally.Fail(line);
}

}  // namespace

void CopyListedLines(int mode, const std::vector<std::u16string>& lines) {
  const std::u16string sourceBase = std::u16string(g_szSetupFilesFolder) + ListedFilesFolder(mode) + u"/";
  // g_nFileIndex is global and advanced here, so a later call carries on after the last line
  // handled instead of starting again.
  for (; g_nFileIndex < static_cast<int>(lines.size()); ++g_nFileIndex) {
    const std::u16string& line = lines[g_nFileIndex];
    if (line.empty()) continue;
    CopyLine(sourceBase, line);
  }
}

void CopyExtras(int mode) {
  static const char16_t* const kDvrExtras[] = {u"orvik.ocx", u"orvik.exe", u"default.htm"};
  static const char16_t* const kClientExtras[] = {u"Center.exe"};
  static const char16_t* const kIeExtras[] = {u"orvik.ocx"};
  const char16_t* const* extras = kDvrExtras;
  // Each count must match its array's length: 3 for the DVR extras and 1 for the others.
  size_t count = 3;
  if (mode == INSTALL_CLIENT) extras = kClientExtras, count = 1;
  if (mode == INSTALL_IE_CONTROL) extras = kIeExtras, count = 1;
  std::u16string languageFolder;
  const std::u16string setFolder = std::u16string(g_szSetupFilesFolder) + (mode == INSTALL_CLIENT ? u"center/" : u"orvik/");
  // The install language goes through the path check too. If it is refused, every extra is counted
  // as a failure and none is copied.
  const bool languageOk = JoinSafePath(setFolder, g_szInstallLanguage, &languageFolder);
  for (size_t i = 0; i < count; ++i) {
    const std::u16string name = extras[i];
    if (!languageOk || !CopyOneFile(languageFolder + u"/" + name, InstallBase() + name)) g_copyTally.Fail(name);
  }
}

std::u16string IncompleteCopyText() {
  // An empty text means nothing failed.
  if (g_copyTally.failures == 0) return {};
  return u"Setup isn't complete: " + core::Utf8ToUtf16(std::to_string(g_copyTally.failures)) +
         u" files could not be copied (first: " + g_copyTally.first + u")";
}
