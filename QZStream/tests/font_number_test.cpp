// The time-stamp font against its glyph table, written here in the table's
// own form (12 rows of 10 bits, top first, leftmost pixel the high bit).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/Font_Number.h"

namespace {

// The table is indexed by character minus '-', so its fifteen entries cover '-' through ';' in
// ASCII order. Each string holds 12 rows, each written as three hex digits followed by a space.
const char* const kGlyphRows[15] = {
    "000 000 000 000 000 0FC 0FC 000 000 000 000 000",  // -
    "000 000 000 000 000 000 000 078 078 078 078 000",  // .
    "000 000 006 00C 00C 018 038 030 070 0E0 0C0 000",  // /
    "0FC 1FE 186 186 186 186 186 186 186 186 1FE 0FC",  // 0
    "010 030 070 030 030 030 030 030 030 030 030 030",  // 1
    "0FC 1FE 006 006 006 0FE 1FC 180 180 180 1FE 1FE",  // 2
    "1FC 0FE 006 006 006 0FC 0FC 006 006 006 0FE 1FC",  // 3
    "00E 01E 03E 036 076 066 0E6 1C6 1FF 1FF 006 006",  // 4
    "0FE 1FC 180 180 180 1FC 0FE 006 006 006 0FE 1FC",  // 5
    "0FE 1FC 180 180 180 1FC 1FE 186 186 186 1FE 0FC",  // 6
    "1FC 0FE 006 006 006 006 006 006 006 006 006 002",  // 7
    "0FC 1FE 186 186 186 0FC 0FC 186 186 186 1FE 0FC",  // 8
    "0FC 1FE 186 186 186 0FE 0FE 006 006 006 0FE 1FC",  // 9
    "000 000 030 030 030 000 000 030 030 030 000 000",  // :
    "000 000 030 030 030 000 000 030 030 030 060 0E0",  // ;
};

// Row r's digits start at offset r*4. In the 10-bit value, bit 9 is column 0, so a row value of
// 0x200 inks only column 0 and 0x001 only column 9. `ch` must lie in '-'..';'.
bool Inked(char ch, int row, int col) {
  unsigned bits = 0;
  std::sscanf(kGlyphRows[ch - '-'] + row * 4, "%3x", &bits);
  return (bits >> (9 - col)) & 1;
}

// Each pixel is a luma byte followed by a chroma byte. Chroma is always 128 and must come out of
// drawing unchanged.
constexpr unsigned char kChroma = 128;

struct Picture {
  unsigned width, height;
  unsigned char luma;
  std::vector<unsigned char> bytes;
  // Two bytes per pixel, with every luma byte set to y.
  Picture(unsigned w, unsigned h, unsigned char y) : width(w), height(h), luma(y), bytes(size_t{w} * h * 2) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = y;
      bytes[i + 1] = kChroma;
    }
  }
};

struct Placed {
  char ch;
  unsigned x;
};

// Every luma byte is the ink inside a placed glyph's inked pixels and the
// background elsewhere; no chroma byte changed.
void ExpectGlyphs(const Picture& p, unsigned y, const std::vector<Placed>& placed, unsigned char ink) {
  // Only the first five wrong pixels are reported, but every pixel is still counted.
  int wrong = 0;
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned col = 0; col < p.width; ++col) {
      unsigned char want = p.luma;
      for (const Placed& g : placed)
        if (col >= g.x && col < g.x + 10 && row >= y && row < y + 12 && Inked(g.ch, row - y, col - g.x)) want = ink;
      const size_t at = (size_t{row} * p.width + col) * 2;
      if (p.bytes[at] != want || p.bytes[at + 1] != kChroma) {
        if (++wrong <= 5) ADD_FAILURE() << "pixel (" << col << ", " << row << ") luma " << int(p.bytes[at]);
      }
    }
  EXPECT_EQ(0, wrong);
}

TEST(FontNumber, EveryGlyphMatchesTheTableInBothInks) {
  const std::string all = "-./0123456789:;";
  // Each extreme background must get the opposite ink: above 200 the ink is 5, otherwise 250. The
  // table cases Luma201 and Luma200 pin this boundary.
  for (unsigned char background : {0, 255}) {
    // 150 columns hold the 15 glyphs at 10 pixels each, so the last glyph ends exactly on the
    // right edge.
    Picture p(150, 12, background);
    CFont_Number font;
    ASSERT_TRUE(font.DrawString(all.c_str(), p.bytes.data(), 0, 0, p.width, p.height));
    std::vector<Placed> placed;
    for (size_t i = 0; i < all.size(); ++i) placed.push_back({all[i], static_cast<unsigned>(10 * i)});
    ExpectGlyphs(p, 0, placed, background > 200 ? 5 : 250);
  }
}

struct DrawCase {
  const char* name;
  const char* text;
  unsigned x, y, width, height;
  unsigned char luma;  // the flat background
  bool result;
  std::vector<Placed> placed;
  unsigned char ink;
};

class FontNumberCases : public ::testing::TestWithParam<DrawCase> {};

TEST_P(FontNumberCases, DrawsWhatFits) {
  const DrawCase& c = GetParam();
  Picture p(c.width, c.height, c.luma);
  CFont_Number font;
  // The result and the pixels are checked separately, because a false result may still leave
  // glyphs drawn before the text stopped fitting.
  EXPECT_EQ(c.result, font.DrawString(c.text, p.bytes.data(), c.x, c.y, c.width, c.height));
  ExpectGlyphs(p, c.y, c.placed, c.ink);
}

// The stamp "10/01/05 12:00:00.5" on a CIF picture, from pen x: glyphs i at
// x + 10 i, the space at 8 taking its place; only those below `count`.
std::vector<Placed> Stamp(unsigned x, size_t count) {
  const std::string text = "10/01/05 12:00:00.5";
  std::vector<Placed> out;
  // The loop stops at `count` even when the text is longer. The space at index 8 takes a position
  // but draws nothing.
  for (size_t i = 0; i < count && i < text.size(); ++i)
    if (text[i] != ' ') out.push_back({text[i], static_cast<unsigned>(x + 10 * i)});
  return out;
}

// This is the largest unsigned value, so kNear - 5 plus 10 wraps to 4, which lies inside a 64-wide
// picture.
constexpr unsigned kNear = 0xFFFFFFFFu;

// Worked fits: "LastRowsFit" puts a glyph at y 4 in a 16-row picture, covering rows 4..15. At y 5
// it would need row 16, so the call fails. "StampFitsAt152": 19 glyphs take 190 columns, and
// 152+190=342 ≤ 352. "StampStopsAtRightEdge": glyph 14 ends at 200+150=350, and glyph 15 would end
// at 360 > 352, so only 15 glyphs are drawn.
INSTANTIATE_TEST_SUITE_P(
    Table, FontNumberCases,
    ::testing::Values(
        DrawCase{"EmptyText", "", 0, 0, 64, 16, 0, true, {}, 250},
        DrawCase{"OnlySpaces", "   ", 0, 0, 64, 16, 0, true, {}, 250},
        DrawCase{"LastRowsFit", "0", 3, 4, 64, 16, 0, true, {{'0', 3}}, 250},
        DrawCase{"OneRowShort", "0", 3, 5, 64, 16, 0, false, {}, 250},
        DrawCase{"StampFitsAt152", "10/01/05 12:00:00.5", 152, 10, 352, 32, 0, true, Stamp(152, 19), 250},
        DrawCase{"StampStopsAtRightEdge", "10/01/05 12:00:00.5", 200, 10, 352, 32, 0, false, Stamp(200, 15), 250},
        DrawCase{"LastGlyphEndsOnEdge", "12", 44, 0, 64, 12, 0, true, {{'1', 44}, {'2', 54}}, 250},
        DrawCase{"LetterSkippedWithoutMovingPen", "1a2", 0, 0, 64, 12, 0, true, {{'1', 0}, {'2', 10}}, 250},
        DrawCase{"CharactersOutsideFontSkipped", "\xc3\xa9,<9", 0, 0, 64, 12, 0, true, {{'9', 0}}, 250},
        DrawCase{"Luma201GivesDarkInk", "8", 0, 0, 64, 12, 201, true, {{'8', 0}}, 5},
        DrawCase{"Luma200GivesBrightInk", "8", 0, 0, 64, 12, 200, true, {{'8', 0}}, 250},
        DrawCase{"NarrowerThanAGlyph", "0", 0, 0, 9, 12, 0, false, {}, 250},
        DrawCase{"ShorterThanAGlyph", "0", 0, 0, 64, 11, 0, false, {}, 250},
        // Positions near 2^32: x + 10 and y + 12 would wrap into the picture.
        DrawCase{"XNearTop", "0", kNear - 5, 0, 64, 12, 0, false, {}, 250},
        DrawCase{"SpacesNearTopDoNotWrap", "  0", kNear - 15, 0, 64, 12, 0, false, {}, 250},
        DrawCase{"YNearTop", "0", 0, kNear - 7, 64, 12, 0, false, {}, 250},
        DrawCase{"XPastWidth", "0", 100, 0, 64, 12, 0, false, {}, 250}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(FontNumber, InkIsChosenPerGlyph) {
  // Bright under the first glyph's top middle only.
  Picture p(64, 12, 0);
  // Byte 10 is the luma of pixel 5 on row 0, which lies under the first glyph only. The second
  // glyph, starting at x 10, sees none of it.
  p.bytes[5 * 2] = 255;
  CFont_Number font;
  ASSERT_TRUE(font.DrawString("88", p.bytes.data(), 0, 0, 64, 12));
  // '8' row 1 is 1FE: column 1 is inked.
  EXPECT_EQ(5, p.bytes[(1 * 64 + 1) * 2]);
  // Pixel (11, 1) is the same glyph column in the second '8'. Its bright ink, against the dark ink
  // at (1, 1), shows that the background under each glyph picks that glyph's ink.
  EXPECT_EQ(250, p.bytes[(1 * 64 + 11) * 2]);
}

TEST(FontNumber, NullTextOrPictureIsRefused) {
  Picture p(64, 12, 0);
  CFont_Number font;
  EXPECT_FALSE(font.DrawString(nullptr, p.bytes.data(), 0, 0, 64, 12));
  EXPECT_FALSE(font.DrawString("0", nullptr, 0, 0, 64, 12));
  // A refused call leaves every luma byte at the background.
  ExpectGlyphs(p, 0, {}, 250);
}

}  // namespace
