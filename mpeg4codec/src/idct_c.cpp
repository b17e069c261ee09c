// The portable inverse DCT: a separable transform in double precision over
// a cosine table that is built once per process, on first use.
#include <cmath>
#include <mutex>

#include "mrv/kernels.h"

double mrv_idct_cosines[64];
std::atomic<int> mrv_idct_cosines_ready{0};

void mrv_idct_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u) {
      const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
      for (int x = 0; x < 8; ++x) mrv_idct_cosines[u * 8 + x] = scale * std::cos((x + 0.5) * u * pi / 8);
    }
    // Published only after a complete build.
    mrv_idct_cosines_ready.store(1, std::memory_order_release);
  });
}

void mrv_idct_c(int16_t* block) {
  if (mrv_idct_cosines_ready.load(std::memory_order_acquire) == 0) mrv_idct_init();
  const double* t = mrv_idct_cosines;
  double tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0.0;
      for (int u = 0; u < 8; ++u) sum += block[r * 8 + u] * t[u * 8 + x];
      tmp[r * 8 + x] = sum;
    }
  }
  // With inputs in -2048..2047 every result fits 16 bits; no clipping.
  for (int c = 0; c < 8; ++c) {
    for (int y = 0; y < 8; ++y) {
      double sum = 0.0;
      for (int u = 0; u < 8; ++u) sum += t[u * 8 + y] * tmp[u * 8 + c];
      block[y * 8 + c] = int16_t(std::floor(sum + 0.5));
    }
  }
}
