// Portable block transfers, residuals and the coded-block pattern.
#include <cstring>

#include "mrv/kernels.h"

namespace {

// Clamps to the sample range: -5 gives 0 and 300 gives 255.
inline uint8_t ClipSample(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void mrv_transfer_8to16copy_c(int16_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < 8; ++x) dst[x] = src[x];
  }
}

void mrv_transfer_16to8copy_c(uint8_t* dst, const int16_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < 8; ++x) dst[x] = ClipSample(src[x]);
  }
}

// Each value is read as an unsigned 16-bit number before the clamp, so only the upper bound
// applies: -1 becomes 65535 and saturates to 255, not 0.
void mrv_transfer_16to8copy_max255_c(uint8_t* dst, const int16_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) {
    for (int x = 0; x < 8; ++x) {
      const unsigned v = uint16_t(src[x]);
      dst[x] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

// The line variants handle n contiguous values with no stride.
void mrv_transfer_8to16_line_c(int16_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void mrv_transfer_16to8_line_c(uint8_t* dst, const int16_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = ClipSample(src[i]);
}

void mrv_transfer_16to8_line_max255_c(uint8_t* dst, const int16_t* src, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned v = uint16_t(src[i]);
    dst[i] = uint8_t(v > 255 ? 255 : v);
  }
}

// Copies 8 bytes a row with memcpy, so a destination row must not overlap its source row.
void mrv_copy8x8_c(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride) {
  for (int y = 0; y < 8; ++y, dst += dst_stride, src += src_stride) std::memcpy(dst, src, 8);
}

// Residual rows are packed `width` values apart, not at either stride. The sum is cast to int16_t
// and then clamped: prediction 250 plus residual 10 gives 255.
void mrv_add_residual_c(uint8_t* dst, const uint8_t* prediction, const int16_t* residual, int dst_stride,
                        int prediction_stride, int width, int height) {
  for (int y = 0; y < height; ++y, dst += dst_stride, prediction += prediction_stride, residual += width) {
    for (int x = 0; x < width; ++x) dst[x] = ClipSample(int16_t(prediction[x] + residual[x]));
  }
}

// Writes current minus prediction, in -255..255, into rows packed `width` apart. This is the
// layout that mrv_add_residual_c reads back.
void mrv_sub_prediction_c(int16_t* dst, const uint8_t* current, const uint8_t* prediction,
                          int current_stride, int prediction_stride, int width, int height) {
  for (int y = 0; y < height; ++y, dst += width, current += current_stride, prediction += prediction_stride) {
    for (int x = 0; x < width; ++x) dst[x] = int16_t(current[x] - prediction[x]);
  }
}

void mrv_add_residual8x8_c(uint8_t* dst, const uint8_t* prediction, const int16_t* residual, int dst_stride,
                           int prediction_stride) {
  mrv_add_residual_c(dst, prediction, residual, dst_stride, prediction_stride, 8, 8);
}

void mrv_sub_prediction8x8_c(int16_t* dst, const uint8_t* current, const uint8_t* prediction,
                             int current_stride, int prediction_stride) {
  mrv_sub_prediction_c(dst, current, prediction, current_stride, prediction_stride, 8, 8);
}

// Reads six consecutive 64-coefficient blocks and sets one bit per block: block 0 sets bit 5 and
// block 5 sets bit 0. Coefficient 0 is skipped, so a block with only a DC value counts as uncoded.
// If only block 2 has a nonzero AC value, the result is 1 << 3 = 8.
uint32_t mrv_block_cbp_c(const int16_t* blocks) {
  uint32_t pattern = 0;
  for (int i = 0; i < 6; ++i) {
    const int16_t* block = blocks + 64 * i;
    for (int k = 1; k < 64; ++k) {
      if (block[k] != 0) {
        pattern |= 1u << (5 - i);
        break;
      }
    }
  }
  return pattern;
}
