// Quantisation and dequantisation of one packed block, written once over a
// register of 16-bit lanes (simd_words.h) and instantiated by the MMX,
// MMXEXT and SSE2 kernel files. Every result equals the portable kernel's,
// except the intra DC of the quantiser, which is src[0] >> 3 (rounded toward
// minus infinity) where the portable kernel divides toward zero; the two
// agree on the non-negative DC of a block of samples.
#pragma once

#include <cstdint>

#include "mrv/kernels.h"

namespace mrv_simd {

constexpr int kDcScaler = 8;

// Clang cannot carry an MMX value round a loop without SSE2 (its MMX tier),
// so there the inter quantiser adds each step's level sum in a general
// register; every other build sums in the vector and reduces once.
#if defined(__clang__) && !defined(__SSE2__)
constexpr bool kSumInRegister = true;
#else
constexpr bool kSumInRegister = false;
#endif

// |x| with the sign mask of x: the magnitude as an unsigned word (32768
// for -32768) and the mask -1 where x is negative.
template <class W>
inline typename W::V Magnitude(typename W::V x, typename W::V* sign) {
  *sign = W::template Sra<15>(x);
  return W::Sub(W::Xor(x, *sign), *sign);
}

// The magnitudes' levels: 0 below 2q, else (a * m[q]) >> 16, with a read as
// unsigned (the multiplier of q = 1, 32769, needs all 16 bits).
template <class W>
inline typename W::V Levels(typename W::V a, typename W::V below, typename W::V multiplier) {
  const typename W::V small = W::CmpEq(W::SubUs(a, below), W::Zero());
  return W::AndNot(small, W::MulHiU(a, multiplier));
}

template <class W>
uint32_t QuantIntra(int16_t* dst, const int16_t* src, uint32_t q) {
  using V = typename W::V;
  const V multiplier = W::Splat(int16_t(uint16_t(mrv_quant_multipliers[q])));
  const V below = W::Splat(int16_t(2 * q - 1));
  const int16_t dc = int16_t(src[0] >> 3);
  for (int i = 0; i < 64; i += W::kLanes) {
    V sign;
    const V a = Magnitude<W>(W::Load(src + i), &sign);
    W::Store(dst + i, W::Sub(W::Xor(Levels<W>(a, below, multiplier), sign), sign));
  }
  dst[0] = dc;
  W::Done();
  return 0;
}

template <class W>
uint32_t QuantInter(int16_t* dst, const int16_t* src, uint32_t q) {
  using V = typename W::V;
  const V multiplier = W::Splat(int16_t(uint16_t(mrv_quant_multipliers[q])));
  const V below = W::Splat(int16_t(2 * q - 1));
  const V dead_zone = W::Splat(int16_t(q >> 1));
  const V ones = W::Splat(1);
  V sums = W::Zero();
  uint32_t sum = 0;
  for (int i = 0; i < 64; i += W::kLanes) {
    V sign;
    // A magnitude inside the dead zone becomes 0, which lies below 2q.
    const V a = W::SubUs(Magnitude<W>(W::Load(src + i), &sign), dead_zone);
    const V levels = Levels<W>(a, below, multiplier);
    if constexpr (kSumInRegister) {
      sum += W::Sum32(W::Madd(levels, ones));
    } else {
      sums = W::Add32(sums, W::Madd(levels, ones));
    }
    W::Store(dst + i, W::Sub(W::Xor(levels, sign), sign));
  }
  if constexpr (!kSumInRegister) sum = W::Sum32(sums);
  W::Done();
  return sum;
}

// 2q|L| + qadd with the sign of L, clipped to -2048..2047, 0 for L = 0. The
// lanes saturate instead of wrapping: a magnitude above 1024 is clipped in
// any case, so it is held at 1024, which keeps q|L| within 16 bits, and the
// saturated sums are clipped like the exact ones.
template <class W>
inline typename W::V Dequantised(typename W::V levels, typename W::V q, typename W::V qadd) {
  using V = typename W::V;
  const V sign = W::template Sra<15>(levels);
  const V a = W::MinS(W::Subs(W::Xor(levels, sign), sign), 1024);
  V value = W::MulLo(a, q);
  value = W::Adds(W::Adds(value, value), qadd);
  value = W::MinS(value, 2048);
  value = W::MinS(W::Sub(W::Xor(value, sign), sign), 2047);
  return W::AndNot(W::CmpEq(levels, W::Zero()), value);
}

template <class W>
void DequantAll(int16_t* dst, const int16_t* src, uint32_t q) {
  const typename W::V vq = W::Splat(int16_t(q));
  const typename W::V qadd = W::Splat(int16_t((q & 1) ? q : q - 1));
  for (int i = 0; i < 64; i += W::kLanes) W::Store(dst + i, Dequantised<W>(W::Load(src + i), vq, qadd));
}

template <class W>
uint32_t DequantIntra(int16_t* dst, const int16_t* src, uint32_t q) {
  const int dc = kDcScaler * src[0];
  DequantAll<W>(dst, src, q);
  dst[0] = int16_t(dc < -2048 ? -2048 : (dc > 2047 ? 2047 : dc));
  W::Done();
  return 0;
}

template <class W>
uint32_t DequantInter(int16_t* dst, const int16_t* src, uint32_t q) {
  DequantAll<W>(dst, src, q);
  W::Done();
  return 0;
}

}  // namespace mrv_simd
