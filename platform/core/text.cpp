/*
 * Converts text between UTF-8 and UTF-16, putting U+FFFD in place of each ill-formed sequence or
 * unpaired surrogate. It also offers C-string buffer forms that return 1 on success and 0 when an
 * argument is null or the result does not fit. Both directions decode to a code point first and
 * then encode it.
 */
#include "core/text.h"

#include <cstring>

namespace core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from [p, end); advances p past it. Follows the
// "maximal subpart" rule: a bad sequence is replaced by one U+FFFD and decoding
// resumes at the first byte that cannot continue it.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
  unsigned char b0 = *p++;
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // Lead bytes C0, C1 and F5..FF start no valid sequence and fall to the replacement. So does a
  // lone continuation byte, giving one U+FFFD per byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and code
    // points past U+10FFFF (F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    // A bad byte is not consumed, so E2 82 41 gives U+FFFD and then 'A'.
    if (p == end || *p < lo || *p > hi) return kReplacement;
    // E2 82 AC builds 2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (*p++ & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  // U+1F600 becomes 0xF600, which splits into D83D and DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  // Each UTF-8 byte gives at most one UTF-16 unit, so this reserve is enough.
  out.reserve(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) AppendUtf16(out, DecodeUtf8(p, end));
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = text[i];
    // A high surrogate takes the next unit only when that unit is a low one: D83D DE00 gives
    // 0x1F600. A lone half of either kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

int MultiByteToWide(const char* text, char16_t* buffer, int size) {
  if (!text || !buffer || size <= 0) return 0;
  std::u16string wide = Utf8ToUtf16(text, std::strlen(text));
  // size counts char16_t units including the terminator, so "abc" needs 4. On failure the buffer
  // is left untouched.
  if (wide.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return 1;
}

int WideToMultiByte(const char16_t* text, char* buffer, int size) {
  if (!text || !buffer || size <= 0) return 0;
  std::string narrow = Utf16ToUtf8(text, WideLength(text));
  // Here size counts bytes with the terminator: a UTF-16 'é' becomes 2 bytes, so it needs size 3.
  if (narrow.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return 1;
}

}  // namespace core
