// Copying host texts into the fixed text fields of the clients.
#pragma once

#include <cstddef>
#include <cstring>

// Clears the `size`-byte field and copies at most size - 1 bytes of `text`
// into it, never cutting a UTF-8 sequence in two; the field always ends with
// a terminator. A null text leaves the field empty.
inline void CopyTextField(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text == nullptr || size == 0) return;
  size_t n = strnlen(text, size - 1);
  if (n == size - 1) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, text, n);
}

template <size_t N>
void CopyTextField(char (&field)[N], const char* text) {
  CopyTextField(field, N, text);
}

// True when `text` (null counts as empty) fits the field whole, with its
// terminator.
template <size_t N>
bool TextFitsField(const char (&)[N], const char* text) {
  return text == nullptr || strnlen(text, N) < N;
}
