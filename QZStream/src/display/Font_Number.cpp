/*
 * Draws date and time text into YUY2 luma with a fixed bitmap font. The glyph bit rows are
 * expanded at compile time into a table of one byte per pixel, and each object copies that table.
 * DrawString then moves a pen along the text, finds each glyph by its offset from '-', checks that
 * it fits, and writes ink only into the Y bytes of that glyph's set pixels.
 */
#include "display/Font_Number.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// 10 x 12 = 120 bytes per glyph.
constexpr unsigned GLYPH_BYTES = CFont_Number::GLYPH_WIDTH * CFont_Number::GLYPH_HEIGHT;

// Each glyph as 12 rows of 10 bits, top row first; the most significant of
// the 10 bits is the leftmost pixel.
constexpr uint16_t GLYPH_ROWS[CFont_Number::GLYPH_COUNT][CFont_Number::GLYPH_HEIGHT] = {
    {0x000, 0x000, 0x000, 0x000, 0x000, 0x0FC, 0x0FC, 0x000, 0x000, 0x000, 0x000, 0x000},  // -
    {0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x078, 0x078, 0x078, 0x078, 0x000},  // .
    {0x000, 0x000, 0x006, 0x00C, 0x00C, 0x018, 0x038, 0x030, 0x070, 0x0E0, 0x0C0, 0x000},  // /
    {0x0FC, 0x1FE, 0x186, 0x186, 0x186, 0x186, 0x186, 0x186, 0x186, 0x186, 0x1FE, 0x0FC},  // 0
    {0x010, 0x030, 0x070, 0x030, 0x030, 0x030, 0x030, 0x030, 0x030, 0x030, 0x030, 0x030},  // 1
    {0x0FC, 0x1FE, 0x006, 0x006, 0x006, 0x0FE, 0x1FC, 0x180, 0x180, 0x180, 0x1FE, 0x1FE},  // 2
    {0x1FC, 0x0FE, 0x006, 0x006, 0x006, 0x0FC, 0x0FC, 0x006, 0x006, 0x006, 0x0FE, 0x1FC},  // 3
    {0x00E, 0x01E, 0x03E, 0x036, 0x076, 0x066, 0x0E6, 0x1C6, 0x1FF, 0x1FF, 0x006, 0x006},  // 4
    {0x0FE, 0x1FC, 0x180, 0x180, 0x180, 0x1FC, 0x0FE, 0x006, 0x006, 0x006, 0x0FE, 0x1FC},  // 5
    {0x0FE, 0x1FC, 0x180, 0x180, 0x180, 0x1FC, 0x1FE, 0x186, 0x186, 0x186, 0x1FE, 0x0FC},  // 6
    {0x1FC, 0x0FE, 0x006, 0x006, 0x006, 0x006, 0x006, 0x006, 0x006, 0x006, 0x006, 0x002},  // 7
    {0x0FC, 0x1FE, 0x186, 0x186, 0x186, 0x0FC, 0x0FC, 0x186, 0x186, 0x186, 0x1FE, 0x0FC},  // 8
    {0x0FC, 0x1FE, 0x186, 0x186, 0x186, 0x0FE, 0x0FE, 0x006, 0x006, 0x006, 0x0FE, 0x1FC},  // 9
    {0x000, 0x000, 0x030, 0x030, 0x030, 0x000, 0x000, 0x030, 0x030, 0x030, 0x000, 0x000},  // :
    {0x000, 0x000, 0x030, 0x030, 0x030, 0x000, 0x000, 0x030, 0x030, 0x030, 0x060, 0x0E0},  // ;
};

// The same glyphs one byte a pixel, the layout of CFont_Number::m_byFont.
constexpr std::array<unsigned char, CFont_Number::GLYPH_COUNT * GLYPH_BYTES> ExpandGlyphs() {
  // Column c takes bit 9 - c of the row, so c = 0 reads the top of the 10 bits and c = 9 reads the
  // lowest.
  std::array<unsigned char, CFont_Number::GLYPH_COUNT * GLYPH_BYTES> table{};
  for (unsigned g = 0; g < CFont_Number::GLYPH_COUNT; ++g)
    for (unsigned r = 0; r < CFont_Number::GLYPH_HEIGHT; ++r)
      for (unsigned c = 0; c < CFont_Number::GLYPH_WIDTH; ++c)
        table[g * GLYPH_BYTES + r * CFont_Number::GLYPH_WIDTH + c] =
            (GLYPH_ROWS[g][r] >> (CFont_Number::GLYPH_WIDTH - 1 - c)) & 1;
  return table;
}

// Because ExpandGlyphs is constexpr, the expansion happens at compile time and no startup code
// builds the table.
constexpr auto FONT_TABLE = ExpandGlyphs();
// Breaks the build if the header's array size drifts from GLYPH_COUNT x 120.
static_assert(sizeof(CFont_Number::m_byFont) == FONT_TABLE.size(), "glyph table layout");

// Dark ink goes on a bright background and bright ink on a dark one, so the text stays readable on
// either.
constexpr unsigned char INK_ON_BRIGHT = 5;
constexpr unsigned char INK_ON_DARK = 250;
constexpr unsigned char BRIGHT_ABOVE = 200;

// Whether `extent` pixels from `start` fit inside `limit`, without wrapping
// for any start.
bool Fits(uint64_t start, unsigned extent, unsigned limit) { return start <= limit && limit - start >= extent; }

}  // namespace

// Each object gets its own copy, and nothing writes to it later.
CFont_Number::CFont_Number() { std::memcpy(m_byFont, FONT_TABLE.data(), sizeof m_byFont); }

CFont_Number::~CFont_Number() = default;

bool CFont_Number::DrawString(const char* text, unsigned char* picture, unsigned int x, unsigned int y,
                              unsigned int width, unsigned int height) {
  if (text == nullptr || picture == nullptr) return false;
  // Checked once for the whole string. For example, with height 20 a y of 9 fails, because 20 - 9
  // = 11 is less than 12, and nothing is drawn.
  if (!Fits(y, GLYPH_HEIGHT, height)) return false;
  // Bytes per row: each pixel takes two bytes.
  const size_t pitch = static_cast<size_t>(width) * 2;
  // 64-bit, so a run of spaces near 2^32 cannot wrap the pen back into the
  // picture.
  uint64_t pen = x;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == ' ') {
      pen += GLYPH_WIDTH;
      continue;
    }
    // A character below '-' makes a negative int that converts to a huge unsigned value. That
    // value fails the next check like any character above ';'.
    const unsigned glyph = ch - static_cast<unsigned char>(FIRST_CHAR);
    if (glyph >= GLYPH_COUNT) continue;
    // Returns at once, so the glyphs already drawn stay in the picture.
    if (!Fits(pen, GLYPH_WIDTH, width)) return false;
    // The byte offset is computed in size_t and uint64_t, so a large y or pen does not wrap in 32
    // bits.
    unsigned char* top = picture + y * pitch + pen * 2;
    // Byte 10 of the top row is the Y of the glyph's pixel 5, because every even byte is luma.
    const unsigned char ink = top[(GLYPH_WIDTH / 2) * 2] > BRIGHT_ABOVE ? INK_ON_BRIGHT : INK_ON_DARK;
    const unsigned char* bits = m_byFont + glyph * GLYPH_BYTES;
    for (unsigned r = 0; r < GLYPH_HEIGHT; ++r) {
      unsigned char* row = top + r * pitch;
      for (unsigned c = 0; c < GLYPH_WIDTH; ++c)
        if (bits[r * GLYPH_WIDTH + c]) row[c * 2] = ink;
    }
    pen += GLYPH_WIDTH;
  }
  return true;
}
