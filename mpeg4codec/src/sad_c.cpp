// Portable block measures of the encoder's motion search and mode decision.
#include <cstdlib>

#include "mrv/kernels.h"

namespace {

// Sums absolute differences over a kSize by kSize block. Each pointer steps by its own stride, so
// the current block and a reference can sit in frames of different widths. For 16 the sum is at
// most 256 * 255 = 65280.
template <int kSize>
uint32_t Sad(const uint8_t* cur, const uint8_t* ref, int cur_stride, int ref_stride) {
  uint32_t sum = 0;
  for (int y = 0; y < kSize; ++y, cur += cur_stride, ref += ref_stride) {
    for (int x = 0; x < kSize; ++x) sum += uint32_t(std::abs(cur[x] - ref[x]));
  }
  return sum;
}

// Compares against the average of the two references, rounded up: 3 and 4 give (3 + 4 + 1) >> 1 =
// 4. All three blocks share one stride.
template <int kSize>
uint32_t SadBidirectional(const uint8_t* cur, const uint8_t* ref1, const uint8_t* ref2, int stride) {
  uint32_t sum = 0;
  for (int y = 0; y < kSize; ++y, cur += stride, ref1 += stride, ref2 += stride) {
    for (int x = 0; x < kSize; ++x) sum += uint32_t(std::abs(cur[x] - ((ref1[x] + ref2[x] + 1) >> 1)));
  }
  return sum;
}

}  // namespace

uint32_t mrv_sad16_c(const uint8_t* cur, const uint8_t* ref, int cur_stride, int ref_stride) {
  return Sad<16>(cur, ref, cur_stride, ref_stride);
}

uint32_t mrv_sad8_c(const uint8_t* cur, const uint8_t* ref, int cur_stride, int ref_stride) {
  return Sad<8>(cur, ref, cur_stride, ref_stride);
}

// Measures the block's flatness without a reference: the sum of each pixel's distance from the
// block mean.
uint32_t mrv_dev16_c(const uint8_t* src, int stride) {
  uint32_t sum = 0;
  const uint8_t* row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    for (int x = 0; x < 16; ++x) sum += row[x];
  }
  // The shift by 8 divides by the 256 pixels and truncates: a sum of 32767 gives a mean of 127.
  const int mean = int(sum >> 8);
  uint32_t deviation = 0;
  row = src;
  for (int y = 0; y < 16; ++y, row += stride) {
    for (int x = 0; x < 16; ++x) deviation += uint32_t(std::abs(row[x] - mean));
  }
  return deviation;
}

uint32_t mrv_sad16bi(const uint8_t* cur, const uint8_t* ref1, const uint8_t* ref2, int stride) {
  return SadBidirectional<16>(cur, ref1, ref2, stride);
}

uint32_t mrv_sad8bi(const uint8_t* cur, const uint8_t* ref1, const uint8_t* ref2, int stride) {
  return SadBidirectional<8>(cur, ref1, ref2, stride);
}
