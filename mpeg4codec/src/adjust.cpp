// Picture adjustment. The two forms the decoder uses turn their controls
// into lookup tables once per call (256 luma values; the two rotated chroma
// terms and the saturation step), so a sample costs table reads and one
// addition.
//
// Compiled without floating-point contraction: the hue's angle, sine and
// cosine are computed exactly in the order below, since a fused
// multiply-add can move a product such as -63.99999999999996 across the
// integer it is truncated toward.
#include "mrv/adjust.h"

#include <algorithm>
#include <cmath>

#include "mrv/kernels.h"

namespace {

uint8_t Clamp(int64_t value, int low, int high) { return uint8_t(std::min<int64_t>(std::max<int64_t>(value, low), high)); }

void MapLuma(uint8_t* dst, const uint8_t* src, int width, int height, int stride, int brightness, int contrast,
             int low, int high) {
  if (width <= 0 || height <= 0) return;
  uint8_t table[256];
  for (int in = 0; in < 256; ++in) table[in] = Clamp(((int64_t(in) * contrast) >> 7) + brightness, low, high);
  for (int y = 0; y < height; ++y, dst += stride, src += stride) {
    for (int x = 0; x < width; ++x) dst[x] = table[src[x]];
  }
}

// Each rotated term ((factor x difference) >> 7) lies within -128..128, so
// the saturation step is a table over sums of two of them.
constexpr int kSumRange = 256;

// For every pair (u, v): u' = out[first[u] + second[v]], v' = out[first[v] - second[u]].
void MapChroma(uint8_t* u_dst, uint8_t* v_dst, const uint8_t* u_src, const uint8_t* v_src, int width, int height,
               int stride, const int* first, const int* second, const uint8_t* out) {
  for (int y = 0; y < height; ++y, u_dst += stride, v_dst += stride, u_src += stride, v_src += stride) {
    for (int x = 0; x < width; ++x) {
      const int u = u_src[x], v = v_src[x];
      u_dst[x] = out[first[u] + second[v]];
      v_dst[x] = out[first[v] - second[u]];
    }
  }
}

}  // namespace

void mrv_hue_factors(int hue, int* s, int* c) {
  const double pi = 3.141592653589793;
  const double theta = ((double(hue) + 180.0) * pi) * 0.005555555555555556 + pi;
  *s = int(std::sin(theta) * 128.0);
  *c = int(std::cos(theta) * 128.0);
}

void mrv_adjust_luma(uint8_t* dst, const uint8_t* src, int width, int height, int stride, int brightness,
                     int contrast) {
  MapLuma(dst, src, width, height, stride, brightness, contrast, 16, 234);
}

void mrv_adjust_luma_full(uint8_t* dst, const uint8_t* src, int width, int height, int stride, int brightness,
                          int contrast) {
  MapLuma(dst, src, width, height, stride, brightness, contrast, 0, 255);
}

void mrv_adjust_chroma(uint8_t* u_dst, uint8_t* v_dst, const uint8_t* u_src, const uint8_t* v_src, int width,
                       int height, int stride, int hue, int saturation) {
  mrv_kernels.emms();
  if (width <= 0 || height <= 0) return;
  int s, c;
  mrv_hue_factors(hue, &s, &c);
  int cos_terms[256], sin_terms[256];
  for (int i = 0; i < 256; ++i) {
    cos_terms[i] = (c * (i - 128)) >> 7;
    sin_terms[i] = (s * (i - 128)) >> 7;
  }
  uint8_t steps[2 * kSumRange + 1];
  for (int sum = -kSumRange; sum <= kSumRange; ++sum) {
    steps[sum + kSumRange] = Clamp(((int64_t(sum) * saturation) >> 6) + 128, 0, 255);
  }
  MapChroma(u_dst, v_dst, u_src, v_src, width, height, stride, cos_terms, sin_terms, steps + kSumRange);
}

void mrv_adjust_chroma_single(uint8_t* u_dst, uint8_t* v_dst, const uint8_t* u_src, const uint8_t* v_src,
                              int width, int height, int stride, int hue, int saturation) {
  mrv_kernels.emms();
  if (width <= 0 || height <= 0 || (hue == 0) == (saturation == 64)) return;
  int s = 0, c = 128;
  mrv_hue_factors(hue, &s, &c);
  for (int y = 0; y < height; ++y, u_dst += stride, v_dst += stride, u_src += stride, v_src += stride) {
    for (int x = 0; x < width; ++x) {
      const int64_t du = u_src[x] - 128, dv = v_src[x] - 128;
      if (hue == 0) {
        u_dst[x] = Clamp(((du * saturation) >> 6) + 128, 0, 255);
        v_dst[x] = Clamp(((dv * saturation) >> 6) + 128, 0, 255);
      } else {
        u_dst[x] = Clamp(((c * du + s * dv) >> 7) + 128, 0, 255);
        v_dst[x] = Clamp(((c * dv - s * du) >> 7) + 128, 0, 255);
      }
    }
  }
}
