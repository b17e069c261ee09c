// Text conversion between UTF-8 (what the Windows "ANSI" and "OEM" code pages
// are here) and UTF-16 (wide text).
//
// Invalid UTF-8 reads as U+FFFD, one per maximal bad subsequence; an unpaired
// surrogate in UTF-16 writes U+FFFD.
#pragma once

#include <string>

#include "core/compat.h"

namespace core {

std::u16string Utf8ToUtf16(const std::string& text);
std::u16string Utf8ToUtf16(const char* text, size_t length);
std::string Utf16ToUtf8(const std::u16string& text);
std::string Utf16ToUtf8(const char16_t* text, size_t length);

// Length of a zero-terminated wide text, in code units.
size_t WideLength(const char16_t* text);

// Converts `text` with its terminator into `buffer` of `size` wide characters.
// Returns 0 and leaves the buffer untouched when the converted text with its
// terminator needs more than `size` characters (or an argument is null);
// otherwise converts and returns 1.
int MultiByteToWide(const char* text, char16_t* buffer, int size);

// Converts wide `text` with its terminator into `buffer` of `size` bytes.
// Returns 0 and leaves the buffer untouched when it needs more than `size`
// bytes (or an argument is null); otherwise converts and returns 1.
int WideToMultiByte(const char16_t* text, char* buffer, int size);

}  // namespace core
