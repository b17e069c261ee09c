// MMX colour converters: packed 4:2:2 (YUYV, UYVY) to and from the planes,
// BGR and BGRA to the planes with the portable forms' exact arithmetic, and
// the planes to BGR and BGRA with six fraction bits in 16-bit saturating
// arithmetic (within two steps of the table-driven portable forms; Y 235 at
// neutral chroma gives 253 where the tables give 254). 8 pixels a step
// (the RGB input forms 2), two rows a step. Columns beyond the last whole
// group of 8 are left to the portable form; through the dispatchers, whose
// sizes are multiples of 16, there are none. Every converter ends with EMMS.
#include <mmintrin.h>

#include "colorspace_rows.h"
#include "mrv/colorspace.h"
#include "tiers.h"

namespace {

using mrv_colour::ForEachRowPair;
using mrv_colour::PackedRow;
using mrv_colour::RowPair;

inline __m64 At(const uint8_t* p) { return Load<__m64>(p); }
// Four bytes through a general register (a direct 32-bit move into an MMX
// register is taken through an SSE register otherwise).
inline __m64 Four(const uint8_t* p) { return _mm_cvtsi64_m64(int64_t(Load<uint32_t>(p))); }

// ---- the planes to packed pictures ----

// Eight pixels of one row as YUYV (kUyvy: UYVY).
template <bool kUyvy>
void PairRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width) {
  for (int x = 0; x < width; x += 8, out += 16) {
    const __m64 luma = At(y + x), chroma = _mm_unpacklo_pi8(Four(u + x / 2), Four(v + x / 2));
    Store(out, kUyvy ? _mm_unpacklo_pi8(chroma, luma) : _mm_unpacklo_pi8(luma, chroma));
    Store(out + 8, kUyvy ? _mm_unpackhi_pi8(chroma, luma) : _mm_unpackhi_pi8(luma, chroma));
  }
}

// B, G and R of eight pixels, clamped bytes: y' = 74 (Y - 16), u' = U - 128,
// v' = V - 128; B = (y' + 129 u') >> 6, G = (y' - 25 u' - 52 v') >> 6,
// R = (y' + 102 v') >> 6, each sum saturating.
inline void SixBitRgb(const uint8_t* y, const uint8_t* u, const uint8_t* v, __m64& b, __m64& g, __m64& r) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 luma = At(y);
  // Each chroma sample serves two pixels.
  const __m64 us = Four(u), vs = Four(v);
  const __m64 u8 = _mm_unpacklo_pi8(us, us), v8 = _mm_unpacklo_pi8(vs, vs);
  auto half = [&](__m64 (*unpack)(__m64, __m64), __m64& bh, __m64& gh, __m64& rh) {
    const __m64 yw = _mm_mullo_pi16(_mm_sub_pi16(unpack(luma, zero), _mm_set1_pi16(16)), _mm_set1_pi16(74));
    const __m64 uw = _mm_sub_pi16(unpack(u8, zero), _mm_set1_pi16(128));
    const __m64 vw = _mm_sub_pi16(unpack(v8, zero), _mm_set1_pi16(128));
    bh = _mm_srai_pi16(_mm_adds_pi16(yw, _mm_mullo_pi16(uw, _mm_set1_pi16(129))), 6);
    gh = _mm_srai_pi16(_mm_subs_pi16(_mm_subs_pi16(yw, _mm_mullo_pi16(uw, _mm_set1_pi16(25))),
                                     _mm_mullo_pi16(vw, _mm_set1_pi16(52))),
                       6);
    rh = _mm_srai_pi16(_mm_adds_pi16(yw, _mm_mullo_pi16(vw, _mm_set1_pi16(102))), 6);
  };
  __m64 b0, g0, r0, b1, g1, r1;
  half(_mm_unpacklo_pi8, b0, g0, r0);
  half(_mm_unpackhi_pi8, b1, g1, r1);
  b = _mm_packs_pu16(b0, b1);
  g = _mm_packs_pu16(g0, g1);
  r = _mm_packs_pu16(r0, r1);
}

// Eight pixels as B, G, R, 0 (kBytes 4) or B, G, R (kBytes 3).
template <int kBytes>
void RgbRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width) {
  for (int x = 0; x < width; x += 8, out += 8 * kBytes) {
    __m64 b, g, r;
    SixBitRgb(y + x, u + x / 2, v + x / 2, b, g, r);
    const __m64 bg = _mm_unpacklo_pi8(b, g), bg_hi = _mm_unpackhi_pi8(b, g);
    const __m64 r0 = _mm_unpacklo_pi8(r, _mm_setzero_si64()), r0_hi = _mm_unpackhi_pi8(r, _mm_setzero_si64());
    const __m64 pixels[4] = {_mm_unpacklo_pi16(bg, r0), _mm_unpackhi_pi16(bg, r0), _mm_unpacklo_pi16(bg_hi, r0_hi),
                             _mm_unpackhi_pi16(bg_hi, r0_hi)};
    if (kBytes == 4) {
      for (int i = 0; i < 4; ++i) Store(out + 8 * i, pixels[i]);
      continue;
    }
    // Three bytes a pixel: each 4-byte store is overwritten by the next
    // pixel's, and the last pixel stores exactly three.
    uint32_t words[8];
    for (int i = 0; i < 4; ++i) {
      words[2 * i] = uint32_t(_mm_cvtsi64_si32(pixels[i]));
      words[2 * i + 1] = uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(pixels[i], 32)));
    }
    for (int i = 0; i < 7; ++i) Store(out + 3 * i, words[i]);
    out[21] = uint8_t(words[7]);
    out[22] = uint8_t(words[7] >> 8);
    out[23] = uint8_t(words[7] >> 16);
  }
}

void Done() { _mm_empty(); }

template <mrv_colour::OutputRow kRow, int kBytes, bool kInterlaced, mrv_output_convert_fn* kPortable>
constexpr mrv_output_convert_fn* Output = mrv_colour::OutputByGroups<kRow, 8, kBytes, kInterlaced, Done, kPortable>;

// ---- packed pictures to the planes ----

// (a + b + 1) >> 1 of four word lanes.
inline __m64 RoundedMean(__m64 a, __m64 b) {
  return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a, b), _mm_set1_pi16(1)), 1);
}

// Eight pixels of a YUYV (kUyvy: UYVY) row pair: luma as it stands, chroma
// averaged over the two rows. `y_second` null: the second row is the first
// one again and its luma is not stored.
template <bool kUyvy>
void PairRows(const uint8_t* first, const uint8_t* second, uint8_t* y_first, uint8_t* y_second, uint8_t* u,
              uint8_t* v, int width) {
  const __m64 low_bytes = _mm_set1_pi16(0x00FF);
  auto luma = [&](__m64 lo, __m64 hi) {
    return kUyvy ? _mm_packs_pu16(_mm_srli_pi16(lo, 8), _mm_srli_pi16(hi, 8))
                 : _mm_packs_pu16(_mm_and_si64(lo, low_bytes), _mm_and_si64(hi, low_bytes));
  };
  auto chroma = [&](__m64 p) { return kUyvy ? _mm_and_si64(p, low_bytes) : _mm_srli_pi16(p, 8); };
  for (int x = 0; x < width; x += 8) {
    const __m64 a_lo = At(first + 2 * x), a_hi = At(first + 2 * x + 8);
    const __m64 b_lo = At(second + 2 * x), b_hi = At(second + 2 * x + 8);
    Store(y_first + x, luma(a_lo, a_hi));
    if (y_second != nullptr) Store(y_second + x, luma(b_lo, b_hi));
    // U0 V0 U1 V1 U2 V2 U3 V3 as bytes, then U and V apart.
    const __m64 uv = _mm_packs_pu16(RoundedMean(chroma(a_lo), chroma(b_lo)), RoundedMean(chroma(a_hi), chroma(b_hi)));
    Store(u + x / 2, _mm_cvtsi64_si32(_mm_packs_pu16(_mm_and_si64(uv, low_bytes), _mm_setzero_si64())));
    Store(v + x / 2, _mm_cvtsi64_si32(_mm_packs_pu16(_mm_srli_pi16(uv, 8), _mm_setzero_si64())));
  }
}

// One pixel of kBytes (3: B, G, R; 4: B, G, R, A) as the words B, G, R, 0.
// The three-byte form reads exactly the pixel's bytes, never one past it.
template <int kBytes>
inline __m64 PixelWords(const uint8_t* p) {
  const int word = kBytes == 4 ? (Load<int>(p) & 0xFFFFFF) : int(p[0] | p[1] << 8 | p[2] << 16);
  return _mm_unpacklo_pi8(_mm_cvtsi32_si64(word), _mm_setzero_si64());
}

// The sum of the two dword lanes of a multiply-add.
inline int Lanes(__m64 v) { return _mm_cvtsi64_si32(v) + _mm_cvtsi64_si32(_mm_srli_si64(v, 32)); }

// Two pixels of each row a step: Y = ((66 R + 129 G + 25 B) >> 8) + 16 for
// each pixel, U = ((112 b4 - 74 g4 - 38 r4) >> 10) + 128 and
// V = ((112 r4 - 94 g4 - 18 b4) >> 10) + 128 from the sums of the four.
template <int kBytes>
void RgbRows(const uint8_t* first, const uint8_t* second, uint8_t* y_first, uint8_t* y_second, uint8_t* u,
             uint8_t* v, int width) {
  const __m64 luma_weights = _mm_setr_pi16(25, 129, 66, 0);
  const __m64 u_weights = _mm_setr_pi16(112, -74, -38, 0);
  const __m64 v_weights = _mm_setr_pi16(-18, -94, 112, 0);
  auto luma = [&](__m64 pixel) { return uint8_t((Lanes(_mm_madd_pi16(pixel, luma_weights)) >> 8) + 16); };
  for (int x = 0; x < width; x += 2) {
    const __m64 p00 = PixelWords<kBytes>(first + kBytes * x), p01 = PixelWords<kBytes>(first + kBytes * (x + 1));
    const __m64 p10 = PixelWords<kBytes>(second + kBytes * x), p11 = PixelWords<kBytes>(second + kBytes * (x + 1));
    y_first[x] = luma(p00);
    y_first[x + 1] = luma(p01);
    if (y_second != nullptr) {
      y_second[x] = luma(p10);
      y_second[x + 1] = luma(p11);
    }
    const __m64 sum = _mm_add_pi16(_mm_add_pi16(p00, p01), _mm_add_pi16(p10, p11));
    u[x / 2] = uint8_t((Lanes(_mm_madd_pi16(sum, u_weights)) >> 10) + 128);
    v[x / 2] = uint8_t((Lanes(_mm_madd_pi16(sum, v_weights)) >> 10) + 128);
  }
}

using InputRows = void (*)(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);

template <InputRows kRows, int kBytes, mrv_input_convert_fn* kPortable>
void Input(const uint8_t* packed, int packed_stride, uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
           int uv_stride, int width, int height, int vflip) {
  const int whole = width > 0 ? width & ~7 : 0;
  if (whole > 0) {
    ForEachRowPair<false>(height, [&](const RowPair& rows) {
      const bool pair = rows.second >= 0;
      const uint8_t* first = PackedRow(packed, packed_stride, height, rows.first, vflip);
      kRows(first, pair ? PackedRow(packed, packed_stride, height, rows.second, vflip) : first,
            y + std::ptrdiff_t(rows.first) * y_stride, pair ? y + std::ptrdiff_t(rows.second) * y_stride : nullptr,
            u + std::ptrdiff_t(rows.chroma) * uv_stride, v + std::ptrdiff_t(rows.chroma) * uv_stride, whole);
    });
    _mm_empty();
  }
  if (whole < width) {
    kPortable(packed + kBytes * whole, packed_stride, y + whole, u + whole / 2, v + whole / 2, y_stride, uv_stride,
              width - whole, height, vflip);
  }
}

}  // namespace

void mrv_install_colorspace_mmx(mrv_kernel_table* table) {
  table->planar_to_yuyv = Output<PairRow<false>, 2, false, mrv_planar_to_yuyv>;
  table->planar_to_yuyvi = Output<PairRow<false>, 2, true, mrv_planar_to_yuyvi>;
  table->planar_to_uyvy = Output<PairRow<true>, 2, false, mrv_planar_to_uyvy>;
  table->planar_to_uyvyi = Output<PairRow<true>, 2, true, mrv_planar_to_uyvyi>;
  table->planar_to_bgr = Output<RgbRow<3>, 3, false, mrv_planar_to_bgr>;
  table->planar_to_bgra = Output<RgbRow<4>, 4, false, mrv_planar_to_bgra>;
  table->yuyv_to_planar = Input<PairRows<false>, 2, mrv_yuyv_to_planar>;
  table->uyvy_to_planar = Input<PairRows<true>, 2, mrv_uyvy_to_planar>;
  table->bgr_to_planar = Input<RgbRows<3>, 3, mrv_bgr_to_planar>;
  table->bgra_to_planar = Input<RgbRows<4>, 4, mrv_bgra_to_planar>;
}
