// The private-profile functions of Windows over INI files.
//
// Reading (GetPrivateProfileStringW, GetPrivateProfileIntW) parses the file at
// every call; a missing or unreadable file, section or key gives the default.
// Writing (WritePrivateProfileStringW) reads the file, changes one value and
// writes the whole file, in the encoding it was read in, beside it and renames
// it over it (core::FileReplacement): a failed write leaves the file as it was.
// Where a new file would not keep what the system call keeps (a link, a file
// of several names, a read-only file, a folder that cannot be written), the
// file is written in place as the system call writes it: a link's target and
// every name get the value, a read-only file is refused (error 5, as opening
// it for writing gives the caller), a file in a read-only folder is written.
// A new file is UTF-8 without BOM with LF line ends. Writing creates the file but never its
// folder. The line model, the encodings and the name matching are those of
// ini::Document (ini/document.h).
//
// Paths are UTF-16 and used as given. Any thread may call; two threads that
// write the same file at once must serialise themselves. Failures set the
// calling thread's last error (process/errors.h).
//
// Section or key names given as null (the enumeration forms of Windows) are
// not provided: reads give the default, writes fail with
// ERROR_INVALID_PARAMETER, and so does a null value (deletion).
#pragma once

#include "core/compat.h"

namespace ini {

// Copies the value of `key` in `section` of `file` (or `defaultValue`, null
// meaning "", with its trailing blanks removed) into `buffer`: at most
// size-1 characters and a terminator. Returns the number of characters
// copied, without the terminator. A size of 0 or a null buffer copies nothing
// and returns 0.
DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue, WCHAR* buffer,
                               DWORD size, const WCHAR* file);

// The value of `key` read as a number: its leading decimal digits (0 when it
// starts with anything else). `defaultValue` when the file, section or key is
// missing or the value is empty.
UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* file);

// Sets `key` of `section` in `file` to `value`. TRUE when the file was
// written. FALSE with the last error: ERROR_INVALID_PARAMETER for a null
// argument or a line break in a name or the value; ERROR_PATH_NOT_FOUND when
// the folder does not exist; ERROR_ACCESS_DENIED and others from the system.
BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);

}  // namespace ini
