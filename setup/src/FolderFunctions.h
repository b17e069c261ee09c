// The installer's folder and path functions.
//
// Paths are UTF-16 with '/' as the separator; in relative paths that come
// from outside (archive entry names, file-list lines, the install-language
// name) a backslash is read as a separator too. None of these functions
// reports to the user; callers mostly ignore the results. No folder is made
// under a name that holds U+FFFD, the mark of bytes that were not UTF-8.
#pragma once

#include <string>

#include "core/compat.h"

// The installer's own folder with a trailing '/': the program's path (of
// any length up to 32,767 characters) cut after its last '/'. Also stored in
// g_strSetupFolder. Empty (and g_strSetupFolder unchanged) when the path is
// not known or has no '/'.
std::u16string GetModuleFolder();
extern std::u16string g_strSetupFolder;

// True when the path names anything (a file, a folder or a link).
bool FileExists(const std::u16string& path);
// 1 when the folder exists or was created. A path with a trailing '/' is
// never "found" and always goes to the creation attempt (which fails for an
// existing folder); creation is tried twice.
int EnsureFolder(const std::u16string& path);
// Creates the folders named in `relative` (a file path) below `base`; the
// last element is never created. 0 (nothing created) when `relative` is
// refused by IsSafeRelativePath or a folder would not fit SETUP_MAX_PATH.
int CreateFolderPath(const std::u16string& base, const std::u16string& relative);
// Creates every level of an absolute folder path; true when it then exists
// as a folder.
bool CreateFolderTree(const std::u16string& path);
// Deletes a folder with everything in it. Symbolic links are removed, never
// followed; a folder without write permission gets it before its entries go.
// Single failures are ignored. An empty path does nothing.
void DeleteFolderTree(const std::u16string& path);
// Test support: when set, called before each file or folder that
// DeleteFolderTree deletes, with its path.
extern void (*g_pfnBeforeDeletion)(const std::string& path);

// The path check for names from outside: true when `relative` (backslashes
// read as '/') is not empty, holds no control character, does not start at
// the root or with a drive prefix ("X:"), and has no ".." component.
bool IsSafeRelativePath(const std::u16string& relative);
// `relative` with backslashes turned into '/' and doubled separators folded.
std::u16string NormalizeRelativePath(const std::u16string& relative);
// base + relative (normalised) into *path when the relative path passes the
// check and the result is shorter than SETUP_MAX_PATH characters. `base` must
// end in '/'.
bool JoinSafePath(const std::u16string& base, const std::u16string& relative, std::u16string* path);
