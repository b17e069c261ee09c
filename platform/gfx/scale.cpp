#include "gfx/scale.h"

#include <libyuv.h>

#include <algorithm>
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
}

void FilterRowC(const uint8_t* src, uint8_t* dst, int dw, const int32_t* index, const int16_t* weight,
                const uint8_t*) {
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
                                                     const int16_t* weight, const uint8_t* taps) {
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
  if (x < dw) FilterRowC(src, dst + x * 4, dw - x, index + x, weight + x, nullptr);
}

// Four destination pixels an iteration, one pair of them in each 128-bit
// lane.
__attribute__((target("avx2"))) void FilterRowAvx2(const uint8_t* src, uint8_t* dst, int dw, const int32_t* index,
                                                   const int16_t* weight, const uint8_t* taps) {
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
                                              3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i round = _mm256_set1_epi16(32);
  int x = 0;
  for (; x + 4 <= dw; x += 4) {
    const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x] * 4));
    const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 1] * 4));
    const __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 2] * 4));
    const __m128i p3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + index[x + 3] * 4));
    const __m256i pairs =
        _mm256_shuffle_epi8(_mm256_set_m128i(_mm_unpacklo_epi64(p2, p3), _mm_unpacklo_epi64(p0, p1)), interleave);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + x * 8));
    const __m256i sum = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pairs, w), round), 6);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);  // lanes' low halves
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), _mm256_castsi256_si128(packed));
  }
  if (x < dw) FilterRowSsse3(src, dst + x * 4, dw - x, index + x, weight + x, taps + x * 8);
}
#endif

using FilterRow = void (*)(const uint8_t*, uint8_t*, int, const int32_t*, const int16_t*, const uint8_t*);

FilterRow PickFilterRow() {
#ifdef QZ_GFX_X86
  if (__builtin_cpu_supports("avx2")) return FilterRowAvx2;
  if (__builtin_cpu_supports("ssse3")) return FilterRowSsse3;
#endif
  return FilterRowC;
}

// Horizontal pass over `rows` rows (sw >= 2).
void FilterRows(const uint8_t* src, int srcPitch, int sw, uint8_t* dst, int dstPitch, int dw, int rows) {
  static const FilterRow filter = PickFilterRow();
  Scratch& s = Buffers();
  Columns(sw, dw, s);
  for (int y = 0; y < rows; ++y)
    filter(src + static_cast<ptrdiff_t>(y) * srcPitch, dst + static_cast<ptrdiff_t>(y) * dstPitch, dw, s.index.data(),
           s.weight.data(), s.taps.data());
}

// Vertical pass over rows of `bytes` bytes (any packed format).
void ScaleRows(const uint8_t* src, int srcPitch, int sh, uint8_t* dst, int dstPitch, int dh, int bytes) {
  if (sh == dh) {
    libyuv::CopyPlane(src, srcPitch, dst, dstPitch, bytes, dh);
    return;
  }
  libyuv::ScalePlane(src, srcPitch, bytes, sh, dst, dstPitch, bytes, dh, libyuv::kFilterBilinear);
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
  row(src, dst, dw, s.index.data(), s.weight.data(), s.taps.data());
  return true;
}

void ScaleArgb(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
               bool bilinear) {
  if (!bilinear || sw < 2) {
    libyuv::ARGBScale(src, srcPitch, sw, sh, dst, dstPitch, dw, dh, libyuv::kFilterNone);
    return;
  }
  Scratch& s = Buffers();
  if (sw == dw) {
    ScaleRows(src, srcPitch, sh, dst, dstPitch, dh, dw * 4);
  } else if (dh <= sh) {
    // Fewer rows: vertical first, then the horizontal pass on the rows left.
    uint8_t* mid = Grow(s.a, static_cast<size_t>(sw) * 4 * dh);
    ScaleRows(src, srcPitch, sh, mid, sw * 4, dh, sw * 4);
    FilterRows(mid, sw * 4, sw, dst, dstPitch, dw, dh);
  } else {
    uint8_t* mid = Grow(s.a, static_cast<size_t>(dw) * 4 * sh);
    FilterRows(src, srcPitch, sw, mid, dw * 4, dw, sh);
    ScaleRows(mid, dw * 4, sh, dst, dstPitch, dh, dw * 4);
  }
}

void Yuy2ToArgbScaled(const uint8_t* src, int srcPitch, int sw, int sh, uint8_t* dst, int dstPitch, int dw, int dh,
                      bool bilinear) {
  Scratch& s = Buffers();
  if (sw == dw && sh == dh) {
    libyuv::YUY2ToARGB(src, srcPitch, dst, dstPitch, sw, sh);
    return;
  }
  if (bilinear && dh < sh) {
    // The vertical pass works on the packed YUY2 bytes, so only dh rows are
    // converted.
    uint8_t* rows = Grow(s.b, static_cast<size_t>(sw) * 2 * dh);
    ScaleRows(src, srcPitch, sh, rows, sw * 2, dh, sw * 2);
    if (sw == dw) {
      libyuv::YUY2ToARGB(rows, sw * 2, dst, dstPitch, sw, dh);
      return;
    }
    uint8_t* argb = Grow(s.a, static_cast<size_t>(sw) * 4 * dh);
    libyuv::YUY2ToARGB(rows, sw * 2, argb, sw * 4, sw, dh);
    FilterRows(argb, sw * 4, sw, dst, dstPitch, dw, dh);
    return;
  }
  uint8_t* argb = Grow(s.b, static_cast<size_t>(sw) * 4 * sh);
  libyuv::YUY2ToARGB(src, srcPitch, argb, sw * 4, sw, sh);
  ScaleArgb(argb, sw * 4, sw, sh, dst, dstPitch, dw, dh, bilinear);
}

}  // namespace detail
}  // namespace gfx
