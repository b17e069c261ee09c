// CFont_Number: the bitmap font that stamps a frame's date and time into the
// luma of a YUY2 picture. 15 glyphs of 10 x 12 pixels cover the characters
// '-' to ';' (45..59): '-', '.', '/', the digits, ':' and ';'.
//
// The object is immutable after construction; any thread may draw with it
// into a picture that thread owns.
#pragma once

class CFont_Number {
 public:
  static constexpr unsigned GLYPH_WIDTH = 10;
  static constexpr unsigned GLYPH_HEIGHT = 12;
  static constexpr unsigned GLYPH_COUNT = 15;
  static constexpr char FIRST_CHAR = '-';

  CFont_Number();
  virtual ~CFont_Number();

  // Draws `text` with its top-left corner at pixel (x, y) of the YUY2
  // `picture` (`width` x `height` pixels, pitch width * 2). Only luma bytes
  // of inked glyph pixels change. A space advances the pen one glyph; any
  // other character outside the font is skipped without moving it. Each
  // glyph is inked 5 when the luma under the middle of its top row is above
  // 200, else 250.
  //
  // False when the text does not fit: nothing is drawn when the rows
  // y .. y + 11 are not inside the picture; the glyphs before the first one
  // that would pass the right edge stay drawn. False also for a null text or
  // picture. True otherwise.
  bool DrawString(const char* text, unsigned char* picture, unsigned int x, unsigned int y, unsigned int width,
                  unsigned int height);

  // Glyph g is bytes 120 g .. 120 g + 119, row r the 10 bytes from 10 r;
  // 1 = inked.
  unsigned char m_byFont[GLYPH_COUNT * GLYPH_WIDTH * GLYPH_HEIGHT];
};
