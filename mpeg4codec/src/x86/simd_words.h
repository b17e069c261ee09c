// Lanes of signed 16-bit words in one register, for the transform and
// quantisation kernels that are written once for several instruction sets:
// MmxWords (four words, MMX instructions only), MmxExtWords (the same with
// the MMXEXT minimum and unsigned high multiply) and Sse2Words (eight
// words). A kernel template takes one of them as W and calls W::Adds(a, b)
// and so on; each kernel file instantiates it for its own set only.
//
// Kernels built on MmxWords or MmxExtWords end with W::Done(), which leaves
// the MMX state, so that no MMX state outlives a kernel call.
#pragma once

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace mrv_simd {

struct MmxWords {
  using V = __m64;
  static constexpr int kLanes = 4;

  // No alignment needed: the loads and stores are 8-byte moves.
  static V Load(const int16_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(int16_t* p, V v) { std::memcpy(p, &v, sizeof v); }
  // Built in a general register: the word shuffle that _mm_set1_pi16 may
  // become is an MMXEXT instruction.
  static V Splat(int16_t value) { return _mm_cvtsi64_m64(int64_t(uint16_t(value) * 0x0001000100010001ull)); }
  static V Zero() { return _mm_setzero_si64(); }

  static V Add(V a, V b) { return _mm_add_pi16(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pi16(a, b); }
  static V Adds(V a, V b) { return _mm_adds_pi16(a, b); }
  static V Subs(V a, V b) { return _mm_subs_pi16(a, b); }
  // Unsigned saturating subtraction: max(a - b, 0) of the words read as unsigned.
  static V SubUs(V a, V b) { return _mm_subs_pu16(a, b); }
  // (a * b) >> 16 of signed words.
  static V MulHi(V a, V b) { return _mm_mulhi_pi16(a, b); }
  static V MulLo(V a, V b) { return _mm_mullo_pi16(a, b); }
  // (a * b) >> 16 of the words read as unsigned: the signed high product
  // corrected by b where a has its top bit and by a where b has it.
  static V MulHiU(V a, V b) {
    const V high = _mm_mulhi_pi16(a, b);
    const V by_a = _mm_and_si64(_mm_srai_pi16(a, 15), b);
    const V by_b = _mm_and_si64(_mm_srai_pi16(b, 15), a);
    return _mm_add_pi16(high, _mm_add_pi16(by_a, by_b));
  }
  // Sums adjacent pairs of products into 32-bit lanes.
  static V Madd(V a, V b) { return _mm_madd_pi16(a, b); }
  // The sum of the 32-bit lanes.
  static uint32_t Sum32(V v) {
    return uint32_t(_mm_cvtsi64_si32(v)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(v, 32)));
  }
  static V Add32(V a, V b) { return _mm_add_pi32(a, b); }

  template <int kBits>
  static V Sra(V a) {
    return _mm_srai_pi16(a, kBits);
  }
  template <int kBits>
  static V Sll(V a) {
    return _mm_slli_pi16(a, kBits);
  }
  static V Or(V a, V b) { return _mm_or_si64(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si64(a, b); }
  // b with the lanes where `mask` is set cleared.
  static V AndNot(V mask, V b) { return _mm_andnot_si64(mask, b); }
  static V CmpEq(V a, V b) { return _mm_cmpeq_pi16(a, b); }

  // min(a, limit) for a signed limit >= 0, by saturation: a + (32767 - limit)
  // saturates exactly where a exceeds the limit.
  static V MinS(V a, int16_t limit) {
    const V headroom = Splat(int16_t(32767 - limit));
    return _mm_subs_pi16(_mm_adds_pi16(a, headroom), headroom);
  }

  static void Done() { _mm_empty(); }
};

struct MmxExtWords : MmxWords {
  static V MulHiU(V a, V b) { return _mm_mulhi_pu16(a, b); }
  static V MinS(V a, int16_t limit) { return _mm_min_pi16(a, Splat(limit)); }
};

struct Sse2Words {
  using V = __m128i;
  static constexpr int kLanes = 8;

  // The block must be 16-byte aligned.
  static V Load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, V v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static V Splat(int16_t value) { return _mm_set1_epi16(value); }
  static V Zero() { return _mm_setzero_si128(); }

  static V Add(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V Adds(V a, V b) { return _mm_adds_epi16(a, b); }
  static V Subs(V a, V b) { return _mm_subs_epi16(a, b); }
  static V SubUs(V a, V b) { return _mm_subs_epu16(a, b); }
  static V MulHi(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V MulLo(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V MulHiU(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static uint32_t Sum32(V v) {
    const V pairs = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)))));
  }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }

  template <int kBits>
  static V Sra(V a) {
    return _mm_srai_epi16(a, kBits);
  }
  template <int kBits>
  static V Sll(V a) {
    return _mm_slli_epi16(a, kBits);
  }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V AndNot(V mask, V b) { return _mm_andnot_si128(mask, b); }
  static V CmpEq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V MinS(V a, int16_t limit) { return _mm_min_epi16(a, Splat(limit)); }

  static void Done() {}
};

}  // namespace mrv_simd
