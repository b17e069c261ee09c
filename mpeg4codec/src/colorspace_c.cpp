// Portable colour converters between 4:2:0 planes and packed pictures, and
// the planar copy.
//
// Every converter works on pairs of pixels and on pairs of packed rows that
// share one chroma row: rows 2k and 2k+1 in the progressive forms; rows 4k
// and 4k+2 (first field, chroma row 2k) and 4k+1 and 4k+3 (second field,
// chroma row 2k+1) in the interlaced forms. Through the dispatchers the
// sizes are multiples of 16; called directly with other sizes, a converter
// touches only the pixels of the picture (an odd last column or row is
// paired with itself), except that a packed 4:2:2 row always holds whole
// pixel pairs.
#include <cstring>
#include <mutex>

#include "colorspace_rows.h"
#include "mrv/colorspace.h"
#include "mrv/kernels.h"

// Fixed-point terms in units of 1/8192, since RgbOutputRow shifts the sums right by 13: Y = 235
// gives 9535 * 219 = 2088165, which is 254 after the shift. They stay zero until
// mrv_colour_tables_init runs, and RgbOutputRow reads them without calling it.
int32_t mrv_rgb_y_table[256];
int32_t mrv_b_u_table[256];
int32_t mrv_g_u_table[256];
int32_t mrv_g_v_table[256];
int32_t mrv_r_v_table[256];

// std::call_once fills the tables a single time, even when the first calls come from several
// threads; later calls return without refilling.
void mrv_colour_tables_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 256; ++i) {
      mrv_rgb_y_table[i] = 9535 * (i - 16);
      mrv_b_u_table[i] = 16531 * (i - 128);
      mrv_g_u_table[i] = 3203 * (i - 128);
      mrv_g_v_table[i] = 6660 * (i - 128);
      mrv_r_v_table[i] = 13074 * (i - 128);
    }
  });
}

// Chroma planes are width/2 by height/2, truncated, so width 17 copies 8 chroma columns. Each
// plane is copied row by row with memcpy, so source and destination strides may differ.
void mrv_yv12_copy(uint8_t* y_dst, uint8_t* u_dst, uint8_t* v_dst, int y_dst_stride, int uv_dst_stride,
                   const uint8_t* y_src, const uint8_t* u_src, const uint8_t* v_src, int y_src_stride,
                   int uv_src_stride, int width, int height, int vflip) {
  auto copy_plane = [vflip](uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // vflip reads the source bottom-up, from its last row with a negated stride; the destination
    // is always written top-down.
    if (vflip) {
      src += (h - 1) * src_stride;
      src_stride = -src_stride;
    }
    for (int row = 0; row < h; ++row, dst += dst_stride, src += src_stride) std::memcpy(dst, src, size_t(w));
  };
  copy_plane(y_dst, y_dst_stride, y_src, y_src_stride, width, height);
  copy_plane(u_dst, uv_dst_stride, u_src, uv_src_stride, width / 2, height / 2);
  copy_plane(v_dst, uv_dst_stride, v_src, uv_src_stride, width / 2, height / 2);
}

namespace {

using mrv_colour::ForEachRowPair;
using mrv_colour::PackedRow;
using mrv_colour::RowPair;

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---- packed RGB formats ----

// A pixel of the byte formats: its size and the positions of R, G, B and
// the A byte (-1: none).
template <int kBytes, int kR, int kG, int kB, int kA>
struct BytePixel {
  // Empty, so that Store has the same signature as WordPixel's, which does carry state.
  struct Carry {};
  static constexpr int kSize = kBytes;
  static void Store(uint8_t* p, int r, int g, int b, Carry&) {
    p[kR] = uint8_t(Clamp255(r));
    p[kG] = uint8_t(Clamp255(g));
    p[kB] = uint8_t(Clamp255(b));
    // The alpha byte is written as 0; Load does not read it.
    if (kA >= 0) p[kA] = 0;
  }
  static void Load(const uint8_t* p, int& r, int& g, int& b) {
    r = p[kR];
    g = p[kG];
    b = p[kB];
  }
};

// A little-endian 16-bit pixel. On output each channel carries the low
// three bits of its previous unclamped value along the row.
template <int kRShift, int kGShift, int kGMask>
struct WordPixel {
  // Per-row state of Store: the low three bits of each channel's last unclamped sum, added to the
  // next pixel. With r = 100 twice along a row, the first pixel stores 96 and carries 4; the
  // second sums 104, stores 104 and carries 0.
  struct Carry {
    int r = 0, g = 0, b = 0;
  };
  static constexpr int kSize = 2;
  static void Store(uint8_t* p, int r, int g, int b, Carry& carry) {
    r += carry.r;
    g += carry.g;
    b += carry.b;
    carry.r = r & 7;
    carry.g = g & 7;
    carry.b = b & 7;
    const unsigned word = (unsigned(Clamp255(r) & 0xF8) << kRShift) |
                          (unsigned(Clamp255(g) & kGMask) << kGShift) | unsigned(Clamp255(b) >> 3);
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
  }
  // Each channel comes back in the top bits of a byte with its low bits zero: a 5-bit red of 31
  // loads as 248.
  static void Load(const uint8_t* p, int& r, int& g, int& b) {
    const unsigned word = unsigned(p[0]) | unsigned(p[1]) << 8;
    r = int((word >> kRShift) & 0xF8);
    g = int((word >> kGShift) & unsigned(kGMask));
    b = int((word << 3) & 0xF8);
  }
};

using Bgr = BytePixel<3, 2, 1, 0, -1>;
using Bgra = BytePixel<4, 2, 1, 0, 3>;
using Abgr = BytePixel<4, 3, 2, 1, 0>;
using Rgba = BytePixel<4, 0, 1, 2, 3>;
using Argb = BytePixel<4, 1, 2, 3, 0>;
// RGB565: R bits 11-15, G bits 5-10, B bits 0-4; RGB555: R 10-14, G 5-9, B 0-4.
using Rgb565 = WordPixel<8, 3, 0xFC>;
using Rgb555 = WordPixel<7, 2, 0xF8>;

template <typename Pixel>
void RgbOutputRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width) {
  // A fresh Carry on each call, so the carried bits restart at every row.
  typename Pixel::Carry carry;
  for (int x = 0; x < width; ++x) {
    // Two neighbouring pixels read the same chroma sample; the tables are looked up again for each
    // pixel.
    const int c = x >> 1;
    const int bu = mrv_b_u_table[u[c]];
    const int guv = mrv_g_u_table[u[c]] + mrv_g_v_table[v[c]];
    const int rv = mrv_r_v_table[v[c]];
    const int yy = mrv_rgb_y_table[y[x]];
    Pixel::Store(out + x * Pixel::kSize, (yy + rv) >> 13, (yy - guv) >> 13, (yy + bu) >> 13, carry);
  }
}

// Works on 2x2 blocks: it stores luma for each pixel and sums R, G and B over the four, then
// shifts the weighted sums by 10, 8 bits for the coefficients and 2 for the average of four. White
// (255, 255, 255) gives Y = (56100 >> 8) + 16 = 235 and U = V = 128, since the U and V weights
// each sum to zero.
template <typename Pixel>
void RgbInputRows(const uint8_t* first, const uint8_t* second, uint8_t* y_first, uint8_t* y_second,
                  uint8_t* u, uint8_t* v, int width) {
  for (int x = 0; x < width; x += 2) {
    // An odd last column pairs with itself: its pixel is summed twice and its luma stored once.
    const int x1 = x + 1 < width ? x + 1 : x;
    int r4 = 0, g4 = 0, b4 = 0;
    auto take = [&](const uint8_t* row, uint8_t* luma, int at, bool store) {
      int r, g, b;
      Pixel::Load(row + at * Pixel::kSize, r, g, b);
      if (store) luma[at] = uint8_t(((66 * r + 129 * g + 25 * b) >> 8) + 16);
      r4 += r;
      g4 += g;
      b4 += b;
    };
    // RgbIn passes first in place of a null second, so without a second row the first row's pixels
    // are summed twice and no second luma is stored.
    const bool has_second = y_second != nullptr;
    take(first, y_first, x, true);
    take(first, y_first, x1, x1 != x);
    take(second, y_second, x, has_second);
    take(second, y_second, x1, has_second && x1 != x);
    u[x >> 1] = uint8_t(((112 * b4 - 74 * g4 - 38 * r4) >> 10) + 128);
    v[x >> 1] = uint8_t(((112 * r4 - 94 * g4 - 18 * b4) >> 10) + 128);
  }
}

// ---- packed 4:2:2 formats ----

// Byte positions of Y0, U, Y1 and V inside a pixel pair.
template <int kY0, int kU, int kY1, int kV>
struct PairLayout {
  // One 32-bit store a pair (the bytes in memory order, little-endian).
  static void Store(uint8_t* p, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    const uint32_t word = uint32_t(y0) << (8 * kY0) | uint32_t(u) << (8 * kU) | uint32_t(y1) << (8 * kY1) |
                          uint32_t(v) << (8 * kV);
    std::memcpy(p, &word, 4);
  }
};
using Yuyv = PairLayout<0, 1, 2, 3>;
using Uyvy = PairLayout<1, 0, 3, 2>;

template <typename Layout>
void PairOutputRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width) {
  // Whole pairs without a test in the loop, so that it vectorises; then an
  // odd last pixel with itself.
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) Layout::Store(out + 4 * i, y[2 * i], y[2 * i + 1], u[i], v[i]);
  if (width & 1) Layout::Store(out + 4 * pairs, y[2 * pairs], y[2 * pairs], u[pairs], v[pairs]);
}

// Chroma is the rounded mean of the two rows, (100 + 103 + 1) >> 1 = 102; with no second row each
// value is averaged with itself and kept. pairs rounds up, so width 5 writes 3 chroma samples.
template <int kY0, int kU, int kY1, int kV>
void PairInputRowsImpl(const uint8_t* first, const uint8_t* second, uint8_t* y_first, uint8_t* y_second,
                       uint8_t* u, uint8_t* v, int width) {
  const uint8_t* other = second != nullptr ? second : first;
  const int pairs = (width + 1) / 2;
  for (int i = 0; i < pairs; ++i) {
    u[i] = uint8_t((first[4 * i + kU] + other[4 * i + kU] + 1) >> 1);
    v[i] = uint8_t((first[4 * i + kV] + other[4 * i + kV] + 1) >> 1);
  }
  auto luma = [width](const uint8_t* packed, uint8_t* y) {
    for (int i = 0; i < width / 2; ++i) {
      y[2 * i] = packed[4 * i + kY0];
      y[2 * i + 1] = packed[4 * i + kY1];
    }
    // width - 1 is even here, so 2 * (width - 1) is the start of the last pair: width 5 reads byte
    // 8 + kY0.
    if (width & 1) y[width - 1] = packed[2 * (width - 1) + kY0];
  };
  luma(first, y_first);
  if (y_second != nullptr) luma(second, y_second);
}

// YuyvIn, UyvyIn and RgbIn give every input format the single Rows signature that Input calls.
struct YuyvIn {
  static void Rows(const uint8_t* f, const uint8_t* s, uint8_t* yf, uint8_t* ys, uint8_t* u, uint8_t* v,
                   int w) {
    PairInputRowsImpl<0, 1, 2, 3>(f, s, yf, ys, u, v, w);
  }
};
struct UyvyIn {
  static void Rows(const uint8_t* f, const uint8_t* s, uint8_t* yf, uint8_t* ys, uint8_t* u, uint8_t* v,
                   int w) {
    PairInputRowsImpl<1, 0, 3, 2>(f, s, yf, ys, u, v, w);
  }
};
template <typename Pixel>
struct RgbIn {
  static void Rows(const uint8_t* f, const uint8_t* s, uint8_t* yf, uint8_t* ys, uint8_t* u, uint8_t* v,
                   int w) {
    RgbInputRows<Pixel>(f, s != nullptr ? s : f, yf, ys, u, v, w);
  }
};

// RgbOut and PairOut do the same for the Row signature that Output calls.
template <typename Pixel>
struct RgbOut {
  static void Row(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int w) {
    RgbOutputRow<Pixel>(out, y, u, v, w);
  }
};
template <typename Layout>
struct PairOut {
  static void Row(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int w) {
    PairOutputRow<Layout>(out, y, u, v, w);
  }
};

// Both rows of a pair are converted with the same chroma row, and a missing second row (-1) is
// skipped. vflip mirrors only the packed side, through PackedRow.
template <typename Format, bool kInterlaced>
void Output(uint8_t* packed, int packed_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
            int y_stride, int uv_stride, int width, int height, int vflip) {
  ForEachRowPair<kInterlaced>(height, [&](const RowPair& rows) {
    const uint8_t* u_row = u + ptrdiff_t(rows.chroma) * uv_stride;
    const uint8_t* v_row = v + ptrdiff_t(rows.chroma) * uv_stride;
    for (int row : {rows.first, rows.second}) {
      if (row < 0) continue;
      Format::Row(PackedRow(packed, packed_stride, height, row, vflip), y + ptrdiff_t(row) * y_stride, u_row,
                  v_row, width);
    }
  });
}

// Without a second row, both its packed row and its luma row are passed as null, and the format's
// Rows then takes chroma from the first row alone.
template <typename Format, bool kInterlaced>
void Input(const uint8_t* packed, int packed_stride, uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
           int uv_stride, int width, int height, int vflip) {
  ForEachRowPair<kInterlaced>(height, [&](const RowPair& rows) {
    const bool pair = rows.second >= 0;
    Format::Rows(PackedRow(packed, packed_stride, height, rows.first, vflip),
                 pair ? PackedRow(packed, packed_stride, height, rows.second, vflip) : nullptr,
                 y + ptrdiff_t(rows.first) * y_stride, pair ? y + ptrdiff_t(rows.second) * y_stride : nullptr,
                 u + ptrdiff_t(rows.chroma) * uv_stride, v + ptrdiff_t(rows.chroma) * uv_stride, width);
  });
}

}  // namespace

// Defines mrv_planar_to_<name> and the interlaced mrv_planar_to_<name>i, which differ only in the
// traversal ForEachRowPair takes.
#define MRV_OUTPUT_CONVERTERS(name, format)                                                               \
  void mrv_planar_to_##name(uint8_t* packed, int packed_stride, const uint8_t* y, const uint8_t* u,     \
                            const uint8_t* v, int y_stride, int uv_stride, int width, int height,       \
                            int vflip) {                                                                \
    Output<format, false>(packed, packed_stride, y, u, v, y_stride, uv_stride, width, height, vflip);    \
  }                                                                                                     \
  void mrv_planar_to_##name##i(uint8_t* packed, int packed_stride, const uint8_t* y, const uint8_t* u,  \
                               const uint8_t* v, int y_stride, int uv_stride, int width, int height,    \
                               int vflip) {                                                             \
    Output<format, true>(packed, packed_stride, y, u, v, y_stride, uv_stride, width, height, vflip);     \
  }

// Defines mrv_<name>_to_planar and the interlaced mrv_<name>i_to_planar.
#define MRV_INPUT_CONVERTERS(name, format)                                                                 \
  void mrv_##name##_to_planar(const uint8_t* packed, int packed_stride, uint8_t* y, uint8_t* u, uint8_t* v, \
                              int y_stride, int uv_stride, int width, int height, int vflip) {             \
    Input<format, false>(packed, packed_stride, y, u, v, y_stride, uv_stride, width, height, vflip);        \
  }                                                                                                        \
  void mrv_##name##i_to_planar(const uint8_t* packed, int packed_stride, uint8_t* y, uint8_t* u,           \
                               uint8_t* v, int y_stride, int uv_stride, int width, int height, int vflip) { \
    Input<format, true>(packed, packed_stride, y, u, v, y_stride, uv_stride, width, height, vflip);         \
  }

// Both directions of a format, progressive and interlaced.
#define MRV_CONVERTERS(name, output_format, input_format) \
  MRV_OUTPUT_CONVERTERS(name, output_format)              \
  MRV_INPUT_CONVERTERS(name, input_format)

// Nine formats, each with four converters. YVYU has none of its own, since the dispatchers call
// the YUYV converters with the chroma planes exchanged.
MRV_CONVERTERS(yuyv, PairOut<Yuyv>, YuyvIn)
MRV_CONVERTERS(uyvy, PairOut<Uyvy>, UyvyIn)
MRV_CONVERTERS(bgr, RgbOut<Bgr>, RgbIn<Bgr>)
MRV_CONVERTERS(bgra, RgbOut<Bgra>, RgbIn<Bgra>)
MRV_CONVERTERS(abgr, RgbOut<Abgr>, RgbIn<Abgr>)
MRV_CONVERTERS(rgba, RgbOut<Rgba>, RgbIn<Rgba>)
MRV_CONVERTERS(argb, RgbOut<Argb>, RgbIn<Argb>)
MRV_CONVERTERS(rgb565, RgbOut<Rgb565>, RgbIn<Rgb565>)
MRV_CONVERTERS(rgb555, RgbOut<Rgb555>, RgbIn<Rgb555>)
