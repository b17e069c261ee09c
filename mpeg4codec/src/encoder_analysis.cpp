// The motion analysis that runs on every input picture, and the
// frame-averaging routines over the encoder's planes.
//
// The analysis turns the previous input luma, row by row and in place, into
// a change map against the new picture, and counts the 4-sample groups
// that changed in the same direction over two rows (four from a width of
// 400 on). Changes strictly inside the caller's regions are the hits. It
// stops as soon as the result is decided. The change map and then the new
// luma go to a second buffer, which replaces the previous luma only once
// the picture is coded.
#include <cstring>

#include "encoder.h"
#include "mrv/kernels.h"

namespace {

constexpr int kChangeThreshold = 15;
constexpr int kEnoughChanges = 10;
constexpr int kMaxRegions = 4;

inline uint32_t Group(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The first region that holds the group at column x of row r, strictly
// inside its bounds.
bool InRegion(const int* analysis, int regions, int x, int r) {
  for (int k = 0; k < regions; ++k) {
    const int* region = analysis + 4 + 4 * k;  // left, right, top, bottom
    if (region[0] < x && x < region[1] && region[2] < r && r < region[3]) return true;
  }
  return false;
}

}  // namespace

int mrv_motion_analysis(mrv_encoder* enc, const mrv_image* cur) {
  const int* analysis = enc->analysis;
  const int w = enc->width, h = enc->height;
  const uint8_t* prev = enc->prev_luma;
  uint8_t* next = enc->next_luma;
  const uint8_t* luma = cur->plane[0];
  const int stride = cur->stride[0];
  int hits = 0;
  if (enc->analysis_started) {
    const bool regions_on = analysis[0] != 0 && analysis[1] != 0;
    const int regions = analysis[1] < 0 ? 0 : analysis[1] > kMaxRegions ? kMaxRegions : analysis[1];
    const int hit_threshold = analysis[3];
    const bool tall = w >= 400;
    const int first_rows = h < 3 ? h : 3;
    for (int r = 0; r < first_rows; ++r) {
      const ptrdiff_t at = ptrdiff_t(r) * w;
      mrv_kernels.change_map(next + at, luma + ptrdiff_t(r) * stride, prev + at, w, 1, kChangeThreshold);
    }
    int total = 0;
    for (int r = 3; r < h; ++r) {
      uint8_t* row = next + ptrdiff_t(r) * w;
      mrv_kernels.change_map(row, luma + ptrdiff_t(r) * stride, prev + ptrdiff_t(r) * w, w, 1, kChangeThreshold);
      for (int x = 0; x <= w - 5; ++x) {
        const uint32_t g = Group(row + x);
        if (g != 0x01010101u && g != 0xFFFFFFFFu) continue;
        if (Group(row - w + x) != g) continue;
        if (tall && (Group(row - 2 * w + x) != g || Group(row - 3 * w + x) != g)) continue;
        total += 1;
        if (regions_on && InRegion(analysis, regions, x, r)) hits += 1;
      }
      if (regions_on ? hits > hit_threshold && total > kEnoughChanges : total > kEnoughChanges) break;
    }
  }
  for (int r = 0; r < h; ++r) std::memcpy(next + ptrdiff_t(r) * w, luma + ptrdiff_t(r) * stride, size_t(w));
  return hits;
}

void mrv_motion_analysis_keep(mrv_encoder* enc, int hits) {
  uint8_t* luma = enc->prev_luma;
  enc->prev_luma = enc->next_luma;
  enc->next_luma = luma;
  enc->analysis_started = 1;
  enc->analysis[2] = hits;
}

namespace {

inline int PlaneCount(int plane, int width, int height) {
  const int luma = width * height;
  return plane == 0 ? luma : luma / 4;
}

}  // namespace

void mrv_avg_subtract(uint16_t* sums[3], uint8_t* planes[3], int width, int height) {
  for (int p = 0; p < 3; ++p) mrv_kernels.frame_average_remove(sums[p], planes[p], PlaneCount(p, width, height));
}

void mrv_avg_add_difference(uint16_t* sums[3], uint8_t* new_planes[3], uint8_t* old_planes[3], int width,
                            int height) {
  for (int p = 0; p < 3; ++p) {
    mrv_kernels.frame_average_update(sums[p], new_planes[p], old_planes[p], PlaneCount(p, width, height));
  }
}

void mrv_avg_accumulate5(uint8_t* out_planes[3], uint16_t* sums[3], uint8_t* new_planes[3],
                         uint8_t* old_planes[3], int width, int height) {
  for (int p = 0; p < 3; ++p) {
    mrv_kernels.frame_average_update_div5(out_planes[p], sums[p], new_planes[p], old_planes[p],
                                          PlaneCount(p, width, height));
  }
}

void mrv_avg_output(uint8_t* out_planes[3], uint16_t* sums[3], int count, int width, int height) {
  for (int p = 0; p < 3; ++p) mrv_frame_average_divide(out_planes[p], sums[p], count, PlaneCount(p, width, height));
}
