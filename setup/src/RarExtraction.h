// Unpacking the software set from its RAR archive through the UnRAR
// library, and the message tables of the archive reader.
#pragma once

#include <set>
#include <string>

#include "core/compat.h"

// Unpacks every entry of `archive` below `destination` (a folder ending in
// '/') with the paths the entries hold. 1 only when the whole archive was
// read to its end; 0 otherwise:
//   - null arguments; the archive cannot be opened (ShowRarOpenError);
//   - the archive ends before its end-of-archive block, inside a header or
//     inside an entry's data (the box of open error 12, "archive header
//     broken");
//   - a broken file header ("File header broken") or any other header error;
//   - an entry that fails to unpack (ShowRarProcessError);
//   - a stop asked for through g_bExtractStop (no message then).
// Entries that are links, or whose names are refused by the path check or
// too long, are skipped. The archive is always closed. Message boxes are
// raised on the calling thread's behalf (any thread).
int ExtractRarArchive(const WCHAR* archive, const WCHAR* destination);

// The paths (UTF-8, '/' as separator, relative to the destination) of the
// entries ExtractRarArchive would unpack from `archive`, folders with a
// trailing '/'. Empty, without a message, when the archive cannot be read;
// the entries before a broken header when it breaks.
std::set<std::string> ListRarEntries(const WCHAR* archive);

// The boxes of the two message tables (OK button, the program's name as
// caption); a code without a text shows nothing.
void ShowRarOpenError(const std::u16string& archive, int code);
void ShowRarProcessError(int code);
// The texts themselves; empty for a code without one.
std::u16string RarOpenErrorText(const std::u16string& archive, int code);
std::u16string RarProcessErrorText(int code);
