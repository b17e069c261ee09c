// Copying an install kind's files from the unpacked set into the install
// folder, and the tally of what could not be copied or written.
//
// Every listed line passes the path check (a refused line is counted, an
// empty one is skipped); the folders a line names are created first for
// every kind. Targets are made writable after the copy. Whatever fails is
// counted in g_copyTally, which the sequence reports once, before its
// finish page. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"

struct CopyTally {
  int failures = 0;
  std::u16string first;  // what failed first: a listed line, an extra, a folder or a file path
  void Fail(const std::u16string& what);
  void Reset() { *this = CopyTally(); }
};
extern CopyTally g_copyTally;

// The folder word of a kind's listed files: "dvr", "tesmar" or "orvik".
const char16_t* ListedFilesFolder(int mode);

// True when a folder name can be written into settings and scripts: no line
// break, double quote or other control character.
bool IsWritableFolderName(const std::u16string& folder);

// Copies the regular file `source` over `target`, in pieces, into a new file
// beside the target that replaces it once complete: a failure leaves the
// earlier target as it was (or none) and nothing beside it. The target is
// writable for the user and, with `keepExecute`, executable where the source
// is. False on failure.
bool CopyOneFile(const std::u16string& source, const std::u16string& target, bool keepExecute = true);

// Copies lines[g_nFileIndex..] of the kind's list into g_szInstallFolder and
// advances g_nFileIndex; then the kind's extras from the install language's
// folder.
void CopyListedLines(int mode, const std::vector<std::u16string>& lines);
void CopyExtras(int mode);

// "Setup isn't complete: N files could not be copied (first: PATH)", or
// empty when nothing failed.
std::u16string IncompleteCopyText();
