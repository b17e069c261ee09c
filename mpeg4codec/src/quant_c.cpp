// Portable quantisation and dequantisation (the H.263 method, intra DC
// scaler 8). Division by 2q is a multiplication by a 16-fraction-bit
// reciprocal.
#include <cstdlib>

#include "mrv/kernels.h"

// Index q 1..31; each entry is 65536/(2q) rounded up, with one added when the division is exact:
// q=2 gives 16385, just above 65536/4.
const uint32_t mrv_quant_multipliers[32] = {
    0,    32769, 16385, 10923, 8193, 6554, 5462, 4682, 4097, 3641, 3277,
    2979, 2731,  2521,  2341,  2185, 2049, 1928, 1821, 1725, 1639, 1561,
    1490, 1425,  1366,  1311,  1261, 1214, 1171, 1130, 1093, 1058};

namespace {

constexpr int kDcScaler = 8;

inline int16_t WithSign(int magnitude, int sign_of) { return int16_t(sign_of < 0 ? -magnitude : magnitude); }

inline int Clip2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

// The inter level of one coefficient: 0 below 2q after the dead zone.
inline int InterLevel(int coefficient, uint32_t q) {
  // Dead zone: q/2 comes off before the division. With q=4, coefficient 20 gives a=18, at least 8,
  // and 18*8193 >> 16 = 2.
  const int a = std::abs(coefficient) - int(q >> 1);
  if (a < int(2 * q)) return 0;
  return int((uint32_t(a) * mrv_quant_multipliers[q]) >> 16);
}

// 2q|L| + qadd with the sign of L, clipped; 0 for a level of 0.
inline int16_t Dequantised(int level, uint32_t q) {
  if (level == 0) return 0;
  // The reconstruction offset is q for odd q, q-1 for even q: q=4 and level -3 give -(24+3) = -27.
  const int qadd = (q & 1) ? int(q) : int(q) - 1;
  const int magnitude = 2 * int(q) * std::abs(level) + qadd;
  return int16_t(Clip2048(level < 0 ? -magnitude : magnitude));
}

}  // namespace

uint32_t mrv_quant_intra_c(int16_t* dst, const int16_t* src, uint32_t q) {
  // DC divided by the scaler, truncating toward zero.
  dst[0] = int16_t(src[0] / kDcScaler);
  const uint32_t m = mrv_quant_multipliers[q];
  for (int i = 1; i < 64; ++i) {
    const int a = std::abs(int(src[i]));
    // Unlike InterLevel, intra AC levels take no q/2 off before the division.
    const int level = a < int(2 * q) ? 0 : int((uint32_t(a) * m) >> 16);
    dst[i] = WithSign(level, src[i]);
  }
  return 0;
}

uint32_t mrv_quant_inter_c(int16_t* dst, const int16_t* src, uint32_t q) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int level = InterLevel(src[i], q);
    dst[i] = WithSign(level, src[i]);
    sum += uint32_t(level);
  }
  // The sum of level magnitudes is 0 exactly when every level is 0.
  return sum;
}

uint32_t mrv_dequant_intra_c(int16_t* dst, const int16_t* src, uint32_t q) {
  // The intra DC is restored as level times 8, clipped to -2048..2047.
  dst[0] = int16_t(Clip2048(kDcScaler * src[0]));
  for (int i = 1; i < 64; ++i) dst[i] = Dequantised(src[i], q);
  return 0;
}

uint32_t mrv_dequant_inter_c(int16_t* dst, const int16_t* src, uint32_t q) {
  for (int i = 0; i < 64; ++i) dst[i] = Dequantised(src[i], q);
  return 0;
}

// Writes the levels and replaces each coefficient with its reconstruction; coeffs[i] is read
// before it is overwritten.
uint32_t mrv_quant_dequant_inter_c(int16_t* levels, int16_t* coeffs, uint32_t q) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int level = InterLevel(coeffs[i], q);
    levels[i] = WithSign(level, coeffs[i]);
    coeffs[i] = Dequantised(levels[i], q);
    sum += uint32_t(level);
  }
  return sum;
}
