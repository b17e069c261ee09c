#include "gfx/scale.h"

#include <libyuv.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QZ_GFX_X86 1
#endif

namespace gfx {
namespace detail {
namespace {

// Scratch buffers, one set per thread so that channels scale in parallel.
struct Scratch {
  std::vector<uint8_t> a, b;
  std::vector<int32_t> index;  // per destination column: left source pixel
  std::vector<int16_t> weight; // per destination column: weight of the right one, 0..64
  std::vector<uint8_t> taps;   // per destination column: (64 - w, w) four times
  // Per group of four destination columns that read at most eight source
  // pixels from index[x] on (all inside the row): the eight pixels the
  // group's four pairs are, relative to index[x]; else -1s.
  std::vector<int32_t> windows;
  int sw = 0, dw = 0;          // what the tables were made for
};
Scratch& Buffers() {
  thread_local Scratch s;
  return s;
}
uint8_t* Grow(std::vector<uint8_t>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// Column table: destination column x samples source pixels index[x] and
// index[x] + 1 (always both inside the row) with weights 64 - w and w.
void Columns(int sw, int dw, Scratch& s) {
  if (s.sw == sw && s.dw == dw) return;
  s.sw = sw;
  s.dw = dw;
  s.index.resize(dw);
  s.weight.resize(dw);
  s.taps.resize(static_cast<size_t>(dw) * 8);
  s.windows.assign(static_cast<size_t>(dw / 4) * 8, -1);
  const int64_t step = (static_cast<int64_t>(sw) << 16) / dw;
  int64_t pos = step / 2 - 32768;
  for (int x = 0; x < dw; ++x, pos += step) {
    int64_t p = std::max<int64_t>(pos, 0);
    int i = static_cast<int>(p >> 16);
    int w = static_cast<int>(((p & 0xFFFF) + 512) >> 10);  // 6 bits, rounded
    if (w == 64) {
      ++i;
      w = 0;
    }
    if (i >= sw - 1) {
      i = sw - 2;
      w = 64;
    }
    s.index[x] = i;
    s.weight[x] = static_cast<int16_t>(w);
    for (int c = 0; c < 4; ++c) {
      s.taps[x * 8 + 2 * c] = static_cast<uint8_t>(64 - w);
      s.taps[x * 8 + 2 * c + 1] = static_cast<uint8_t>(w);
    }
  }
  for (int g = 0; g + 4 <= dw; g += 4) {
    const int base = s.index[g];
    if (s.index[g + 3] + 1 - base > 7 || base + 8 > sw) continue;
    for (int k = 0; k < 4; ++k) {
      s.windows[g * 2 + 2 * k] = s.index[g + k] - base;
      s.windows[g * 2 + 2 * k + 1] = s.index[g + k] + 1 - base;
    }
  }
}

void FilterRowC(const uint8_t* src, uint8_t* dst, int dw, const int32_t* index, const int16_t* weight,
                const uint8_t*, const int32_t*) {
  for (int x = 0; x < dw; ++x) {
    const uint8_t* a = src + index[x] * 4;
    const int w = weight[x];
    for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<uint8_t>((a[c] * (64 - w) + a[c + 4] * w + 32) >> 6);
  }
}

#ifdef QZ_GFX_X86
// Two destination pixels an iteration: the two source pairs are interleaved
// channel by channel and weighted with one multiply-add.
__attribute__((target("ssse3"))) void FilterRowSsse3(const uint8_t* src, uint8_t* dst, int dw, const int32_t* index,
                                                     const int16_t* weight, const uint8_t* taps, const int32_t*) {
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i round = _mm_set1_epi16(32);
  int x = 0;
  for (; x + 2 <= dw; x += 2) {
    const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x] * 4));
    const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 1] * 4));
    const __m128i pairs = _mm_shuffle_epi8(_mm_unpacklo_epi64(p0, p1), interleave);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + x * 8));
    __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, w), round), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x * 4), _mm_packus_epi16(sum, sum));
  }
  if (x < dw) FilterRowC(src, dst + x * 4, dw - x, index + x, weight + x, nullptr, nullptr);
}

// Four destination pixels an iteration, two pairs of them in each 128-bit
// lane. A group whose pixels lie within eight of its first takes them from
// one load.
__attribute__((target("avx2"))) void FilterRowAvx2(const uint8_t* src, uint8_t* dst, int dw, const int32_t* index,
                                                   const int16_t* weight, const uint8_t* taps, const int32_t* windows) {
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
                                              3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i round = _mm256_set1_epi16(32);
  int x = 0;
  for (; x + 4 <= dw; x += 4) {
    __m256i pixels;
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windows + x * 2));
    if (windows[x * 2] >= 0) {
      pixels = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + index[x] * 4)),
                                           window);
    } else {
      const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x] * 4));
      const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 1] * 4));
      const __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 2] * 4));
      const __m128i p3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 3] * 4));
      pixels = _mm256_set_m128i(_mm_unpacklo_epi64(p2, p3), _mm_unpacklo_epi64(p0, p1));
    }
    const __m256i pairs = _mm256_shuffle_epi8(pixels, interleave);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + x * 8));
    const __m256i sum = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pairs, w), round), 6);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);  // lanes' low halves
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), _mm256_castsi256_si128(packed));
  }
  if (x < dw) FilterRowSsse3(src, dst + x * 4, dw - x, index + x, weight + x, taps + x * 8, nullptr);
}
#endif

using FilterRow = void (*)(const uint8_t*, uint8_t*, int, const int32_t*, const int16_t*, const uint8_t*,
                           const int32_t*);

FilterRow PickFilterRow() {
#ifdef QZ_GFX_X86
  if (__builtin_cpu_supports("avx2")) return FilterRowAvx2;
  if (__builtin_cpu_supports("ssse3")) return FilterRowSsse3;
#endif
  return FilterRowC;
}

FilterRow Filter() {
  static const FilterRow filter = PickFilterRow();
  return filter;
}

// Vertical sampling, as libyuv's bilinear plane scaler steps it: 16.16
// fixed-point source rows; centred when scaling down, ends aligned when
// scaling up, row for row at the same height. Row y samples source rows y >> 16 and the one below with the
// weight (y >> 8) & 255 of the lower one.
struct VerticalSteps {
  int y = 0, dy = 0, maxY = 0;
  VerticalSteps(int sh, int dh) {
    maxY = sh > 1 ? ((sh - 1) << 16) - 1 : 0;
    if (dh == sh) {
      // Row for row.
      dy = 1 << 16;
      maxY = (sh - 1) << 16;
    } else if (dh < sh) {
      dy = static_cast<int>((static_cast<int64_t>(sh) << 16) / dh);
      y = dy / 2 - 32768;
    } else if (sh > 1 && dh > 1) {
      dy = static_cast<int>(((static_cast<int64_t>(sh) << 16) - 0x00010001) / (dh - 1));
    }
  }
  // The next destination row's source row and weight.
  void Next(int* row, int* fraction) {
    if (y > maxY) y = maxY;
    *row = y >> 16;
    *fraction = (y >> 8) & 255;
    y += dy;
  }
};

// Makes one destination-width XRGB row from one source row: YUY2 rows are
// converted, rows of another width filtered horizontally. Rows pass through
// the caller's scratch one at a time, so everything stays in the cache.
class RowFinisher {
 public:
  RowFinisher(bool yuy2, int sw, int dw, Scratch& s) : yuy2_(yuy2), sw_(sw), dw_(dw), s_(s) {
    if (sw != dw) {
      Columns(sw, dw, s);
      if (yuy2) argb_ = Grow(s.a, static_cast<size_t>(sw) * 4);
    }
  }
  // Source and destination rows must not overlap.
  void Finish(const uint8_t* row, uint8_t* out) const {
    if (yuy2_) {
      if (sw_ == dw_) {
        libyuv::YUY2ToARGB(row, 0, out, 0, sw_, 1);
        return;
      }
      libyuv::YUY2ToARGB(row, 0, argb_, 0, sw_, 1);
      row = argb_;
    }
    if (sw_ == dw_)
      std::memcpy(out, row, static_cast<size_t>(dw_) * 4);
    else
      Filter()(row, out, dw_, s_.index.data(), s_.weight.data(), s_.taps.data(), s_.windows.data());
  }
  // True when a finished row is the source row itself.
  bool Identity() const { return !yuy2_ && sw_ == dw_; }

 private:
  const bool yuy2_;
  const int sw_, dw_;
  Scratch& s_;
  uint8_t* argb_ = nullptr;
};

// Bilinear scaling (and conversion) of a whole picture, row by row: when
// scaling down vertically the two source rows are blended first and the
// blend finished; when scaling up each source row is finished once and the
// destination rows blended from the two finished rows around them.
void ScaleBilinear(bool yuy2, const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw,
                   int dh) {
  Scratch& s = Buffers();
  const RowFinisher finish(yuy2, sw, dw, s);
  VerticalSteps steps(sh, dh);
  if (dh <= sh) {
    const int rowBytes = sw * (yuy2 ? 2 : 4);
    uint8_t* blend = Grow(s.b, static_cast<size_t>(rowBytes));
    for (int j = 0; j < dh; ++j, dst += dstPitch) {
      int yi, yf;
      steps.Next(&yi, &yf);
      const uint8_t* row = src + static_cast<ptrdiff_t>(yi) * srcPitch;
      if (finish.Identity()) {
        libyuv::InterpolatePlane(row, 0, row + srcPitch, 0, dst, 0, rowBytes, 1, yf);
        continue;
      }
      if (yf) {
        libyuv::InterpolatePlane(row, 0, row + srcPitch, 0, blend, 0, rowBytes, 1, yf);
        row = blend;
      }
      finish.Finish(row, dst);
    }
    return;
  }
  // Two finished rows, and the source row each holds.
  const size_t rowBytes = static_cast<size_t>(dw) * 4;
  uint8_t* slots = finish.Identity() ? nullptr : Grow(s.b, rowBytes * 2);
  int held[2] = {-1, -1};
  auto finished = [&](int k, int keep) -> const uint8_t* {
    if (!slots) return src + static_cast<ptrdiff_t>(k) * srcPitch;
    for (int i = 0; i < 2; ++i)
      if (held[i] == k) return slots + i * rowBytes;
    const int i = held[0] == keep ? 1 : 0;
    held[i] = k;
    finish.Finish(src + static_cast<ptrdiff_t>(k) * srcPitch, slots + i * rowBytes);
    return slots + i * rowBytes;
  };
  for (int j = 0; j < dh; ++j, dst += dstPitch) {
    int yi, yf;
    steps.Next(&yi, &yf);
    const uint8_t* upper = finished(yi, yi + 1);
    if (yf == 0) {
      std::memcpy(dst, upper, rowBytes);
      continue;
    }
    const uint8_t* lower = finished(yi + 1, yi);
    libyuv::InterpolatePlane(upper, 0, lower, 0, dst, 0, static_cast<int>(rowBytes), 1, yf);
  }
}

}  // namespace

bool FilterRowWithKernel(int kernel, const uint8_t* src, int sw, uint8_t* dst, int dw) {
  FilterRow row = kernel == 0 ? FilterRowC : nullptr;
#ifdef QZ_GFX_X86
  if (kernel == 1 && __builtin_cpu_supports("ssse3")) row = FilterRowSsse3;
  if (kernel == 2 && __builtin_cpu_supports("avx2")) row = FilterRowAvx2;
#endif
  if (!row || sw < 2) return false;
  Scratch& s = Buffers();
  Columns(sw, dw, s);
  row(src, dst, dw, s.index.data(), s.weight.data(), s.taps.data(), s.windows.data());
  return true;
}

void ScaleArgb(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
               bool bilinear) {
  if (!bilinear || sw < 2) {
    libyuv::ARGBScale(src, srcPitch, sw, sh, dst, dstPitch, dw, dh, libyuv::kFilterNone);
    return;
  }
  ScaleBilinear(false, src, srcPitch, sw, sh, dst, dstPitch, dw, dh);
}

void Yuy2ToArgbScaled(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
                      bool bilinear) {
  if (sw == dw && sh == dh) {
    libyuv::YUY2ToARGB(src, srcPitch, dst, dstPitch, sw, sh);
    return;
  }
  if (bilinear && sw >= 2) {
    ScaleBilinear(true, src, srcPitch, sw, sh, dst, dstPitch, dw, dh);
    return;
  }
  Scratch& s = Buffers();
  uint8_t* argb = Grow(s.b, static_cast<size_t>(sw) * 4 * sh);
  libyuv::YUY2ToARGB(src, srcPitch, argb, sw * 4, sw, sh);
  ScaleArgb(argb, sw * 4, sw, sh, dst, dstPitch, dw, dh, bilinear);
}

}  // namespace detail
}  // namespace gfx
