// Debugging helpers over planes: quality measures, a 2x enlargement and a
// small text overlay.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "mrv/image.h"

namespace {

// Both planes share one stride. The sum is kept in 64 bits because each squared difference can
// reach 65025.
uint64_t SquaredError(const uint8_t* a, const uint8_t* b, int stride, int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = int(a[size_t(y) * stride + x]) - int(b[size_t(y) * stride + x]);
      sum += uint64_t(d * d);
    }
  }
  return sum;
}

double Psnr(uint64_t squared_error, int64_t samples) {
  // Identical planes or an empty area give 99.99 rather than an infinite value.
  if (squared_error == 0 || samples <= 0) return 99.99;
  const double mse = double(squared_error) / double(samples);
  // 65025 is 255 squared, the peak signal. For example, an MSE of 65.025 gives 10 * log10(1000) =
  // 30 dB.
  return 10.0 * std::log10(65025.0 / mse);
}

// 4 x 6 glyphs, one hex digit a row, the leftmost cell in the top bit.
constexpr uint32_t kPunctuationAndDigits[32] = {
    0x444404, 0xAA0000, 0xAFAFA0, 0x7A65E4, 0x912489, 0x4A4A96, 0x440000, 0x244442,  // ! " # $ % & ' (
    0x422224, 0x096F69, 0x04E400, 0x000048, 0x000E00, 0x000004, 0x112488, 0x69BD96,  // ) * + , - . / 0
    0x262227, 0x69124F, 0xE1611E, 0x26AF22, 0xF8E11E, 0x68E996, 0xF12444, 0x696996,  // 1 .. 8
    0x699716, 0x040040, 0x040048, 0x124421, 0x0F0F00, 0x842248, 0x692404, 0x69BB86,  // 9 : ; < = > ? @
};
constexpr uint32_t kLetters[26] = {
    0x699F99, 0xE9E99E, 0x698896, 0xE9999E, 0xF8E88F, 0xF8E888, 0x698B96, 0x99F999, 0xE4444E,
    0x711196, 0x9ACA99, 0x88888F, 0x9FF999, 0x9DDBB9, 0x699996, 0xE99E88, 0x6999A5, 0xE99EA9,
    0x78611E, 0xF44444, 0x999996, 0x999966, 0x999FF9, 0x996699, 0x996444, 0xF1248F,
};
constexpr uint32_t kBrackets[6] = {0x644446, 0x884211, 0x622226, 0x4A0000, 0x00000F, 0x420000};  // [ \ ] ^ _ `

struct GlyphCells {
  // 64 glyphs, each a 4x6 grid of cells holding 0 or 1, one row after another.
  uint8_t cells[64][24];
};

// Each glyph row comes from one 4-bit group, the top group giving row 0. Within a group, bit 3
// gives the leftmost cell. Cells 0..31, 32..57 and 58..63 come from the three tables in order.
GlyphCells ExpandGlyphs() {
  GlyphCells glyphs{};
  const auto expand = [&](int index, uint32_t rows) {
    for (int row = 0; row < 6; ++row) {
      const uint32_t bits = (rows >> (4 * (5 - row))) & 15;
      for (int col = 0; col < 4; ++col) glyphs.cells[index][row * 4 + col] = (bits >> (3 - col)) & 1;
    }
  };
  for (int i = 0; i < 32; ++i) expand(i, kPunctuationAndDigits[i]);
  for (int i = 0; i < 26; ++i) expand(32 + i, kLetters[i]);
  for (int i = 0; i < 6; ++i) expand(58 + i, kBrackets[i]);
  return glyphs;
}

}  // namespace

double mrv_plane_psnr(uint8_t* const a[3], uint8_t* const b[3], int stride, int width, int height) {
  return Psnr(SquaredError(a[0], b[0], stride, width, height), int64_t(width) * height);
}

void mrv_planes_psnr(uint8_t* const a[3], uint8_t* const b[3], int stride, int width, int height,
                     float result[3]) {
  // Each chroma plane is compared over half the sides and half the stride, with a quarter of the
  // luma sample count.
  const int64_t chroma_samples = (int64_t(width) * height) / 4;
  result[0] = float(mrv_plane_psnr(a, b, stride, width, height));
  for (int i = 1; i < 3; ++i) {
    result[i] = float(Psnr(SquaredError(a[i], b[i], stride >> 1, width / 2, height / 2), chroma_samples));
  }
}

// Writes a (2 * width) x (2 * height) plane. Samples at the right and bottom edges repeat
// themselves as neighbours. For example, a = 10 and b = 13 give an in-between sample of (10 + 13 +
// 1) >> 1 = 12.
void mrv_upscale2x(uint8_t* dst, const uint8_t* src, int width, int height) {
  const size_t out_stride = size_t(width) * 2;
  for (int y = 0; y < height; ++y) {
    const int below = y + 1 < height ? y + 1 : y;
    for (int x = 0; x < width; ++x) {
      const int right = x + 1 < width ? x + 1 : x;
      const int a = src[size_t(y) * width + x], b = src[size_t(y) * width + right];
      const int c = src[size_t(below) * width + x], d = src[size_t(below) * width + right];
      uint8_t* out = dst + 2 * size_t(y) * out_stride + 2 * size_t(x);
      out[0] = uint8_t(a);
      out[1] = uint8_t((a + b + 1) >> 1);
      out[out_stride] = uint8_t((a + c + 1) >> 1);
      out[out_stride + 1] = uint8_t((a + b + c + d + 2) >> 2);
    }
  }
}

const uint8_t* mrv_glyph_for(char c) {
  // Built once, on first call, by ExpandGlyphs.
  static const GlyphCells glyphs = ExpandGlyphs();
  const int code = static_cast<unsigned char>(c);
  // Codes 33..64 map to cells 0..31, and letters of either case share cells 32..57. Codes 91..96
  // map to 58..63. Anything else, the space included, returns null.
  if (code >= 33 && code <= 64) return glyphs.cells[code - 33];
  if (code >= 'A' && code <= 'Z') return glyphs.cells[32 + code - 'A'];
  if (code >= 'a' && code <= 'z') return glyphs.cells[32 + code - 'a'];
  if (code >= 91 && code <= 96) return glyphs.cells[58 + code - 91];
  return nullptr;
}

namespace {

// Positions are taken in 64 bits: a glyph or text may start anywhere an int
// reaches and run past it.
void DrawGlyphAt(uint8_t* const planes[3], int width, int height, const uint8_t* glyph, int64_t x, int64_t y) {
  // Each glyph cell becomes a 2x2 block, so a glyph covers 8x12 pixels. Pixels off the picture on
  // any side are skipped. Chroma uses a stride of width / 2.
  const size_t chroma_stride = size_t(width / 2);
  for (int64_t j = 0; j < 12 && y + j < height; ++j) {
    for (int64_t i = 0; i < 8 && x + i < width; ++i) {
      if (x + i < 0 || y + j < 0 || glyph[(j / 2) * 4 + i / 2] == 0) continue;
      planes[0][size_t(y + j) * size_t(width) + size_t(x + i)] = 255;
      const size_t chroma = size_t((y + j) / 2) * chroma_stride + size_t((x + i) / 2);
      planes[1][chroma] = 127;
      planes[2][chroma] = 127;
    }
  }
}

}  // namespace

void mrv_draw_glyph(uint8_t* const planes[3], int width, int height, const uint8_t* glyph, int x, int y) {
  DrawGlyphAt(planes, width, height, glyph, x, y);
}

void mrv_draw_text(uint8_t* const planes[3], int width, int height, int x, int y, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);  // a longer text is cut at 1,023 bytes
  va_end(args);
  // Glyphs sit 10 pixels apart. A character with no glyph leaves a blank in its place.
  for (int i = 0; text[i] != '\0'; ++i) {
    const uint8_t* glyph = mrv_glyph_for(text[i]);
    if (glyph != nullptr) DrawGlyphAt(planes, width, height, glyph, x + 10 * int64_t(i), y);
  }
}
