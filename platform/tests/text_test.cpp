/*
 * Tests UTF-8 and UTF-16 conversion, covering characters beyond the basic plane, U+FFFD for
 * invalid input, and the fixed-size converters that fill a buffer only when the whole text and its
 * terminator fit.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Text, RoundTripsAcrossPlanes) {
  const std::string utf8 = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A é 中 😀
  std::u16string wide = core::Utf8ToUtf16(utf8);
  EXPECT_EQ(wide, std::u16string(u"A\u00E9\u4E2D\U0001F600"));
  EXPECT_EQ(core::Utf16ToUtf8(wide), utf8);
}

// A cut but valid prefix gives one U+FFFD. Bytes that can never start a valid sequence, such as an
// overlong lead, an encoded surrogate or a value past U+10FFFF, give one U+FFFD each.
TEST(Text, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated three-byte", "\xE4\xB8", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut then ASCII", "\xF0\x9F\x98" "x", u"\uFFFDx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::Utf8ToUtf16(c.in), c.out) << c.name;
  }
  // A lone surrogate of either half becomes U+FFFD, which is three bytes in UTF-8.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(core::Utf16ToUtf8(lone, 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// The size counts the terminator. "éé" needs 2+1 = 3 wide units, or 4+1 = 5 bytes when narrowed.
// The emoji is two wide units but needs 4+1 = 5 bytes.
TEST(Text, ConversionKeepsTheSizeLimit) {
  // "é" is one wide character but two bytes.
  struct Case {
    const char* text;
    int size;
    int expect;
  } toWide[] = {
      {"abc", 4, 1},  // exact fit with the terminator
      {"abc", 3, 0},  // one too many
      {"\xC3\xA9\xC3\xA9", 3, 1},
      {"\xC3\xA9\xC3\xA9", 2, 0},
      {"", 1, 1},
      {"", 0, 0},
  };
  for (const auto& c : toWide) {
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(core::MultiByteToWide(c.text, buf, c.size), c.expect) << c.text << " in " << c.size;
    // A return of 1 means the whole text fit. A return of 0 leaves every '#' in place, so nothing
    // is written partly.
    if (c.expect) {
      EXPECT_EQ(std::u16string(buf), core::Utf8ToUtf16(c.text));
    } else {
      for (char16_t ch : buf) EXPECT_EQ(ch, u'#') << "buffer touched";
    }
  }
  struct WCase {
    const char16_t* text;
    int size;
    int expect;
  } toNarrow[] = {
      {u"abc", 4, 1}, {u"abc", 3, 0}, {u"\u00E9\u00E9", 5, 1}, {u"\u00E9\u00E9", 4, 0}, {u"\U0001F600", 5, 1},
      {u"\U0001F600", 4, 0},
  };
  for (const auto& c : toNarrow) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(core::WideToMultiByte(c.text, buf, c.size), c.expect) << c.size;
    if (c.expect) {
      EXPECT_EQ(std::string(buf), core::Utf16ToUtf8(c.text));
    } else {
      for (char ch : buf) EXPECT_EQ(ch, '#') << "buffer touched";
    }
  }
  // Null input gives 0.
  EXPECT_EQ(core::MultiByteToWide(nullptr, nullptr, 4), 0);
}

}  // namespace
