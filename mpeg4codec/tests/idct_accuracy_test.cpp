// IEEE 1180-1990 accuracy of every inverse-DCT variant this processor can
// run: six runs of 10,000 blocks from the standard's generator, against the
// double-precision reference transform, with the standard's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "kernel_tiers.h"

namespace {

// The standard's generator: a 32-bit linear congruential sequence, scaled
// to -L..H.
class Ieee1180Random {
 public:
  int Next(int low, int high) {
    state_ = state_ * 1103515245u + 12345u;
    const uint32_t i = state_ & 0x7ffffffeu;
    double x = double(i) / double(0x7fffffff);
    x *= low + high + 1;
    return int(x) - low;
  }

 private:
  uint32_t state_ = 1;
};

// c(f) cos((2p + 1) f pi / 16) / 2 with c(0) = 1/sqrt(2), by frequency and position.
struct CosineTable {
  double value[8][8];
  CosineTable() {
    const double pi = std::acos(-1.0);
    for (int f = 0; f < 8; ++f) {
      for (int p = 0; p < 8; ++p) {
        value[f][p] = (f == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * p + 1) * f * pi / 16);
      }
    }
  }
};

double Cosine(int frequency, int position) {
  static const CosineTable table;
  return table.value[frequency][position];
}

// The reference transforms in double precision, rounded to the nearest
// integer and clipped as the standard says.
// Separable: rows, then columns, all in double precision.
void ReferenceForward(const int in[64], int16_t out[64]) {
  double rows[64];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int x = 0; x < 8; ++x) sum += in[y * 8 + x] * Cosine(u, x);
      rows[y * 8 + u] = sum;
    }
  }
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) sum += rows[y * 8 + u] * Cosine(v, y);
      const double rounded = std::floor(sum + 0.5);
      out[v * 8 + u] = int16_t(rounded < -2048 ? -2048 : (rounded > 2047 ? 2047 : rounded));
    }
  }
}

int ClipSample(double v) { return v < -256 ? -256 : (v > 255 ? 255 : int(v)); }

void ReferenceInverse(const int16_t in[64], int out[64]) {
  double rows[64];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int u = 0; u < 8; ++u) sum += in[v * 8 + u] * Cosine(u, x);
      rows[v * 8 + x] = sum;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) sum += rows[v * 8 + x] * Cosine(v, y);
      out[y * 8 + x] = ClipSample(std::floor(sum + 0.5));
    }
  }
}

struct Figures {
  int peak = 0;                      // largest |error| at any position
  double worst_position_mse = 0;     // largest mean square error of one position
  double overall_mse = 0;            // over all positions
  double worst_position_mean = 0;    // largest |mean error| of one position
  double overall_mean = 0;           // |mean error| over all positions
};

constexpr int kBlocks = 10000;

Figures Measure(mrv_idct_fn* idct, int low, int high, int sign) {
  Ieee1180Random random;
  int64_t error_sum[64] = {};
  int64_t square_sum[64] = {};
  Figures figures;
  for (int n = 0; n < kBlocks; ++n) {
    int samples[64];
    for (int& s : samples) s = random.Next(low, high) * sign;
    int16_t coefficients[64];
    ReferenceForward(samples, coefficients);
    int reference[64];
    ReferenceInverse(coefficients, reference);
    alignas(16) int16_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = coefficients[i];
    idct(block);
    for (int i = 0; i < 64; ++i) {
      const int error = ClipSample(block[i]) - reference[i];
      figures.peak = std::max(figures.peak, std::abs(error));
      error_sum[i] += error;
      square_sum[i] += error * error;
    }
  }
  double total_error = 0, total_square = 0;
  for (int i = 0; i < 64; ++i) {
    figures.worst_position_mse = std::max(figures.worst_position_mse, double(square_sum[i]) / kBlocks);
    figures.worst_position_mean = std::max(figures.worst_position_mean, std::fabs(double(error_sum[i]) / kBlocks));
    total_error += double(error_sum[i]);
    total_square += double(square_sum[i]);
  }
  figures.overall_mse = total_square / (64.0 * kBlocks);
  figures.overall_mean = std::fabs(total_error / (64.0 * kBlocks));
  return figures;
}

struct Range {
  int low;
  int high;
};

TEST(IdctAccuracy, EveryVariantMeetsIeee1180) {
  const Range ranges[] = {{256, 255}, {5, 5}, {300, 300}};
  for (const auto& variant : mrvtest::Variants(&mrv_kernel_table::idct)) {
    for (const Range& range : ranges) {
      for (int sign : {1, -1}) {
        const Figures f = Measure(variant.kernel, range.low, range.high, sign);
        std::printf("idct %-7s L=%3d H=%3d sign %+d: peak %d, position mse %.5f, overall mse %.5f, "
                    "position mean %.5f, overall mean %.6f\n",
                    variant.name.c_str(), range.low, range.high, sign, f.peak, f.worst_position_mse,
                    f.overall_mse, f.worst_position_mean, f.overall_mean);
        SCOPED_TRACE(variant.name + " L=" + std::to_string(range.low) + " sign " + std::to_string(sign));
        EXPECT_LE(f.peak, 1);
        EXPECT_LE(f.worst_position_mse, 0.06);
        EXPECT_LE(f.overall_mse, 0.02);
        EXPECT_LE(f.worst_position_mean, 0.015);
        EXPECT_LE(f.overall_mean, 0.0015);
        if (variant.name == "c") {
          EXPECT_EQ(f.peak, 0) << "the portable transform is the reference";
        }
      }
    }
    alignas(16) int16_t zeros[64] = {};
    variant.kernel(zeros);
    for (int16_t v : zeros) ASSERT_EQ(v, 0) << variant.name << ": a block of zeros gives zeros";
  }
}

}  // namespace
