// SSE2 frame-averaging kernels: 16 samples a step at any alignment, the
// last n mod 16 samples one at a time with the same arithmetic, so a
// sample's result never depends on where it lies in the run.
//
// The quotients saturate to 0..255: div4 gives min(acc >> 2, 255), div5 and
// update_div5 q - (q >> 6) with q = ((acc * 26) mod 65536) >> 7, within one
// of acc / 5 for the sums of five samples (64 gives 13, 1275 gives 254). The
// change map is exactly the portable one.
#include <emmintrin.h>

#include <algorithm>

#include "tiers.h"

namespace {

inline __m128i Get(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Put(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The 16 accumulators at acc as two vectors of eight, and back.
struct Sums {
  __m128i lo, hi;
};
inline Sums GetSums(const uint16_t* acc) { return {Get(acc), Get(acc + 8)}; }
inline void PutSums(uint16_t* acc, Sums s) {
  Put(acc, s.lo);
  Put(acc + 8, s.hi);
}
// 16 samples widened to two vectors of eight words.
inline Sums Widen(const uint8_t* p) {
  const __m128i bytes = Get(p), zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
}
inline Sums Updated(Sums s, const uint8_t* newer, const uint8_t* older) {
  const Sums add = Widen(newer), sub = Widen(older);
  return {_mm_sub_epi16(_mm_add_epi16(s.lo, add.lo), sub.lo), _mm_sub_epi16(_mm_add_epi16(s.hi, add.hi), sub.hi)};
}

inline __m128i Quotient5(__m128i acc) {
  const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(acc, _mm_set1_epi16(26)), 7);
  return _mm_sub_epi16(q, _mm_srli_epi16(q, 6));
}
inline uint8_t Quotient5(uint16_t acc) {
  const uint32_t q = uint16_t(acc * 26u) >> 7;
  return uint8_t(std::min<uint32_t>(q - (q >> 6), 255));
}
inline void PutQuotients5(uint8_t* dst, Sums s) { Put(dst, _mm_packus_epi16(Quotient5(s.lo), Quotient5(s.hi))); }

void Add(uint16_t* acc, const uint8_t* src, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const Sums s = GetSums(acc + i), a = Widen(src + i);
    PutSums(acc + i, {_mm_add_epi16(s.lo, a.lo), _mm_add_epi16(s.hi, a.hi)});
  }
  for (; i < n; ++i) acc[i] = uint16_t(acc[i] + src[i]);
}

void Remove(uint16_t* acc, const uint8_t* src, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const Sums s = GetSums(acc + i), a = Widen(src + i);
    PutSums(acc + i, {_mm_sub_epi16(s.lo, a.lo), _mm_sub_epi16(s.hi, a.hi)});
  }
  for (; i < n; ++i) acc[i] = uint16_t(acc[i] - src[i]);
}

void Update(uint16_t* acc, const uint8_t* newer, const uint8_t* older, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) PutSums(acc + i, Updated(GetSums(acc + i), newer + i, older + i));
  for (; i < n; ++i) acc[i] = uint16_t(acc[i] + newer[i] - older[i]);
}

void Div4(uint8_t* dst, const uint16_t* acc, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const Sums s = GetSums(acc + i);
    Put(dst + i, _mm_packus_epi16(_mm_srli_epi16(s.lo, 2), _mm_srli_epi16(s.hi, 2)));
  }
  for (; i < n; ++i) dst[i] = uint8_t(std::min(acc[i] >> 2, 255));
}

void Div5(uint8_t* dst, const uint16_t* acc, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) PutQuotients5(dst + i, GetSums(acc + i));
  for (; i < n; ++i) dst[i] = Quotient5(acc[i]);
}

void UpdateDiv5(uint8_t* dst, uint16_t* acc, const uint8_t* newer, const uint8_t* older, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const Sums s = Updated(GetSums(acc + i), newer + i, older + i);
    PutSums(acc + i, s);
    PutQuotients5(dst + i, s);
  }
  for (; i < n; ++i) {
    acc[i] = uint16_t(acc[i] + newer[i] - older[i]);
    dst[i] = Quotient5(acc[i]);
  }
}

// Differences second - first in 16-bit lanes: 255 where below -threshold, 1
// where above it. The threshold is clamped to -256..255, which keeps both
// comparisons for differences of -255..255.
inline __m128i Marks(__m128i d, __m128i above, __m128i below) {
  const __m128i darker = _mm_cmplt_epi16(d, below);
  const __m128i brighter = _mm_andnot_si128(darker, _mm_cmpgt_epi16(d, above));
  return _mm_or_si128(_mm_and_si128(darker, _mm_set1_epi16(255)), _mm_and_si128(brighter, _mm_set1_epi16(1)));
}

void ChangeMap(uint8_t* dst, const uint8_t* first, const uint8_t* second, int width, int height, int threshold) {
  if (width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  const int t = std::min(std::max(threshold, -256), 255);
  const __m128i above = _mm_set1_epi16(int16_t(t)), below = _mm_set1_epi16(int16_t(-t));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const Sums f = Widen(first + i), s = Widen(second + i);
    Put(dst + i, _mm_packus_epi16(Marks(_mm_sub_epi16(s.lo, f.lo), above, below),
                                  Marks(_mm_sub_epi16(s.hi, f.hi), above, below)));
  }
  for (; i < n; ++i) {
    const int d = second[i] - first[i];
    dst[i] = -d > t ? 255 : (d > t ? 1 : 0);
  }
}

}  // namespace

void mrv_install_frame_average_sse2(mrv_kernel_table* table) {
  table->frame_average_add = Add;
  table->frame_average_remove = Remove;
  table->frame_average_update = Update;
  table->frame_average_div4 = Div4;
  table->frame_average_div5 = Div5;
  table->frame_average_update_div5 = UpdateDiv5;
  table->change_map = ChangeMap;
}
