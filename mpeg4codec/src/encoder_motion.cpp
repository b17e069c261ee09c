// Motion estimation: the half-sample phases of the reference, vector
// candidates and predictors, the candidate checks and the pattern searches.
//
// Costs are sums of absolute differences weighted by the bits the vector
// difference would take. The 16x16 search starts from the zero vector and
// the candidates, stops early on a good match, then walks a diamond of
// whole samples; the half-sample refinement tries the cross and two
// diagonal neighbours of the best.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "encoder.h"
#include "macroblock.h"
#include "mrv/kernels.h"

const int mrv_lambda16[32] = {0,  11, 12, 14, 16, 18, 20,  22,  25,  28,  31,  34,  38,  42,  46,  51,
                              56, 62, 69, 77, 85, 95, 106, 118, 133, 150, 170, 194, 223, 261, 311, 383};
const int mrv_lambda8[32] = {0,   40,  46,  53,  60,  67,  76,  85,  94,  105, 117,
                             129, 143, 159, 176, 194, 215, 238, 264, 293, 325, 361,
                             403, 451, 506, 570, 646, 738, 851, 994, 1186, 1460};

namespace {

// Bits of motion_code |d| = 0..32 in the motion vector code table.
constexpr int kMotionCodeBits[33] = {1,  3,  4,  5,  7,  8,  8,  8,  10, 10, 10, 11, 11, 11, 11, 11, 11,
                                     11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13};

struct MvBitsTable {
  int bits[128];
  constexpr MvBitsTable() : bits() {
    for (int i = 0; i < 128; ++i) {
      int d = i - 64;
      if (d >= 32) d -= 32;
      if (d < -32) d += 32;
      bits[i] = kMotionCodeBits[d < 0 ? -d : d];
    }
  }
};
constexpr MvBitsTable kMvBits;

inline int MvBits(int d) { return kMvBits.bits[(d + 64) & 127]; }

inline bool OutOfRange(const mrv_search* s, int vx, int vy) {
  return vx > s->max_x || vx < s->min_x || vy > s->max_y || vy < s->min_y;
}

inline const uint8_t* FullSample(const mrv_search* s, int vx, int vy) {
  return s->phase[0] + (vy >> 1) * s->stride[0] + (vx >> 1);
}

inline const uint8_t* AnyPhase(const mrv_search* s, int vx, int vy) {
  return s->phase[(vy & 1) * 2 + (vx & 1)] + (vy >> 1) * s->stride[0] + (vx >> 1);
}

inline void Keep(mrv_search* s, int cost, int vx, int vy, int direction) {
  if (cost < *s->current_best) {
    *s->current_best = cost;
    s->direction = uint32_t(direction);
    *s->current_mv = mrv_vector{vx, vy};
  }
}

inline uint32_t VectorBits(const mrv_search* s, int vx, int vy) {
  return uint32_t(MvBits(vx - s->current_pred->x) + MvBits(vy - s->current_pred->y));
}

inline int Cost16(const mrv_search* s, uint32_t sad, int vx, int vy) {
  return int(sad + ((VectorBits(s, vx, vy) * uint32_t(s->lambda16) * sad) >> 10));
}

inline int Cost8(const mrv_search* s, uint32_t sad, int vx, int vy) {
  return int(sad + ((VectorBits(s, vx, vy) * (sad + 40) * uint32_t(s->lambda8)) >> 10));
}

// One candidate check of an n x n block: whole samples only or any phase,
// the cost weighted by the vector bits or the plain difference.
template <int kSize, bool kAnyPhase, bool kWeighted>
inline void Check(mrv_search* s, int vx, int vy, int direction) {
  if (OutOfRange(s, vx, vy)) return;
  const uint8_t* ref = kAnyPhase ? AnyPhase(s, vx, vy) : FullSample(s, vx, vy);
  const uint32_t sad = kSize == 16 ? mrv_kernels.sad16(s->cur_y, ref, s->stride[1], s->stride[2])
                                   : mrv_kernels.sad8(s->cur_y, ref, s->stride[1], s->stride[2]);
  const int cost = !kWeighted ? int(sad) : kSize == 16 ? Cost16(s, sad, vx, vy) : Cost8(s, sad, vx, vy);
  Keep(s, cost, vx, vy, direction);
}

inline int Abs(int v) { return v < 0 ? -v : v; }

// The pattern bit of a whole-sample offset (dx, dy) with |dx| + |dy| <= 2.
uint32_t DirectionMask(int dx, int dy) {
  static const uint32_t kMask[5][5] = {
      // dy -2 .. 2 by rows, dx -2 .. 2 by columns
      {0, 0, 0x40, 0, 0},
      {0, 0x80, 0x800, 0x20, 0},
      {0x01, 0x100, 0, 0x400, 0x10},
      {0, 0x02, 0x200, 0x08, 0},
      {0, 0, 0x04, 0, 0},
  };
  return kMask[dy + 2][dx + 2];
}

// A point of a search pattern: its bit in the pattern mask, its offset in
// half samples, and the direction code that enables the next pass's
// points on the side of the move.
struct PatternPoint {
  uint32_t bit;
  int dx;
  int dy;
  int direction;
};
constexpr uint32_t kAll = 0xFFFF;

// The 16x16 large diamond (two whole samples across), the 16x16 small
// cross (one whole sample), which also ends the large pattern and the 8x8
// search with direction 0; the 8x8 first cross and diamond; the small
// diamond of the unused search.
constexpr PatternPoint kLarge16[] = {{0x01, -4, 0, 0xFC7}, {0x04, 0, 4, 0xF1F}, {0x10, 4, 0, 0xF7C},
                                     {0x40, 0, -4, 0xFF1}, {0x02, -2, 2, 0xF07}, {0x08, 2, 2, 0xF1C},
                                     {0x20, 2, -2, 0xF70}, {0x80, -2, -2, 0xFC1}};
constexpr PatternPoint kCross16[] = {{0x100, -2, 0, 0}, {0x200, 0, 2, 0}, {0x400, 2, 0, 0}, {0x800, 0, -2, 0}};
constexpr PatternPoint kSmall16[] = {
    {0x100, -2, 0, 0xB82}, {0x200, 0, 2, 0x70A}, {0x400, 2, 0, 0xE28}, {0x800, 0, -2, 0xDA0}};
constexpr PatternPoint kCross8[] = {{1, 0, -2, 0xF1}, {1, -2, 0, 0xC7}, {1, 2, 0, 0x7C}, {1, 0, 2, 0x1F}};
constexpr PatternPoint kDiamond8[] = {{0x01, -4, 0, 0xC7}, {0x02, -2, 2, 0x07}, {0x04, 0, 4, 0x1F},
                                      {0x08, 2, 2, 0x1C},  {0x10, 4, 0, 0x7C},  {0x20, 2, -2, 0x70},
                                      {0x40, 0, -4, 0xF1}, {0x80, -2, -2, 0xC1}};
constexpr PatternPoint kDiamondSmall[] = {{0x01, -2, 0, 0x45}, {0x04, 0, 2, 0x15}, {0x10, 2, 0, 0x54}, {0x40, 0, -2, 0x51}};

// One pass: checks the points whose bit is in `mask` around `centre`, in
// pattern order; the direction code of the last improvement, 0 for none.
template <size_t N>
uint32_t Pass(mrv_search* s, mrv_vector centre, uint32_t mask, const PatternPoint (&pattern)[N]) {
  s->direction = 0;
  for (const PatternPoint& p : pattern) {
    if (mask & p.bit) s->check(s, centre.x + p.dx, centre.y + p.dy, p.direction);
  }
  return s->direction;
}

// The reference luma around a macroblock at the picture's right or bottom
// edge, edge samples repeated, so that the phases there read nothing
// outside the picture.
void EdgeWindow(uint8_t* window, const uint8_t* luma, int width, int height, int px, int py) {
  for (int r = 0; r < 17; ++r) {
    const int y = py + r < height ? py + r : height - 1;
    for (int c = 0; c < 17; ++c) {
      const int x = px + c < width ? px + c : width - 1;
      window[r * 32 + c] = luma[y * width + x];
    }
  }
}

}  // namespace

const int (&mrv_mv_bits)[128] = kMvBits.bits;

void mrv_build_phases(mrv_encoder* enc) {
  const int w = enc->width, h = enc->height;
  const uint8_t* luma = enc->ref.plane[0];
  enc->ref_planes[0] = enc->ref.plane[0];
  alignas(16) uint8_t window[17 * 32];
  for (int py = 0; py < h; py += 16) {
    for (int px = 0; px < w; px += 16) {
      const ptrdiff_t offset = ptrdiff_t(py) * w + px;
      const uint8_t* src = luma + offset;
      int src_stride = w;
      if (px + 16 >= w || py + 16 >= h) {
        EdgeWindow(window, luma, w, h, px, py);
        src = window;
        src_stride = 32;
      }
      mrv_kernels.enc_interpolate16x16_h(enc->ref_planes[1] + offset, src, w, src_stride);
      mrv_kernels.enc_interpolate16x16_v(enc->ref_planes[2] + offset, src, w, src_stride);
      mrv_kernels.enc_interpolate16x16_hv(enc->ref_planes[3] + offset, src, w, src_stride);
    }
  }
}

int mrv_me_candidates(mrv_vector* pred, mrv_vector cands[7], const mrv_macroblock* mbs,
                      const mrv_macroblock* prev_mbs, int mb_cols, int mb_rows, int mb_x, int mb_y) {
  const int index = mb_y * mb_cols + mb_x;
  const mrv_vector zero{0, 0};
  int availability = mb_x > 0 ? MRV_HAS_LEFT : 0;
  if (mb_y > 0) availability |= MRV_HAS_ABOVE;
  if (mb_y > 0 && mb_x < mb_cols - 1) availability |= MRV_HAS_ABOVE_RIGHT;
  *pred = mrv_predict_mv(mbs, mb_cols, index, availability, 0);

  const bool below_right = mb_x < mb_cols - 1 && mb_y < mb_rows - 1;
  const mrv_vector list[6] = {
      *pred,
      prev_mbs[index].mvs[0],
      availability & MRV_HAS_LEFT ? mbs[index - 1].mvs[1] : zero,
      availability & MRV_HAS_ABOVE ? mbs[index - mb_cols].mvs[2] : zero,
      availability & MRV_HAS_ABOVE_RIGHT ? mbs[index - mb_cols + 1].mvs[2] : zero,
      below_right ? prev_mbs[index + mb_cols + 1].mvs[0] : zero,
  };
  cands[0] = zero;
  int count = 1;
  for (const mrv_vector& v : list) {
    // Toward zero to a whole sample: an odd component moves half a sample.
    const mrv_vector c{v.x / 2 * 2, v.y / 2 * 2};
    bool known = false;
    for (int k = 0; k < count; ++k) known = known || (cands[k].x == c.x && cands[k].y == c.y);
    if (!known) cands[count++] = c;
  }
  return count;
}

mrv_vector mrv_predict_block_mv(const mrv_macroblock* mbs, int mb_cols, int mb_x, int mb_y, int block) {
  int availability = mb_x > 0 ? MRV_HAS_LEFT : 0;
  if (mb_y > 0) availability |= MRV_HAS_ABOVE;
  if (mb_y > 0 && mb_x < mb_cols - 1) availability |= MRV_HAS_ABOVE_RIGHT;
  return mrv_predict_mv(mbs, mb_cols, mb_y * mb_cols + mb_x, availability, block);
}

void mrv_mb_threshold16(mrv_search* s, const mrv_macroblock* mbs, int mb_cols, int x, int y) {
  const int index = y * mb_cols + x;
  int t = y > 0 ? mbs[index - mb_cols].mb_sad : 512;
  if (x > 0 && mbs[index - 1].mb_sad < t) t = mbs[index - 1].mb_sad;
  s->threshold = t < 512 ? 512 : t > 1024 ? 1024 : t;
}

void mrv_search_range(mrv_search* s, const mrv_encoder* enc, int px, int py, int n) {
  const int r = 1 << (int(enc->words.vop_fcode_forward) + 4);
  const int right = 2 * (enc->width - px) - 2 * n, bottom = 2 * (enc->height - py) - 2 * n;
  s->max_x = right < r - 1 ? right : r - 1;
  s->max_y = bottom < r - 1 ? bottom : r - 1;
  s->min_x = -2 * px > -r ? -2 * px : -r;
  s->min_y = -2 * py > -r ? -2 * py : -r;
}

void mrv_check16(mrv_search* s, int vx, int vy, int direction) { Check<16, false, true>(s, vx, vy, direction); }
void mrv_check16_halfpel(mrv_search* s, int vx, int vy, int direction) { Check<16, true, true>(s, vx, vy, direction); }
void mrv_check8(mrv_search* s, int vx, int vy, int direction) { Check<8, false, true>(s, vx, vy, direction); }
void mrv_check8_halfpel(mrv_search* s, int vx, int vy, int direction) { Check<8, true, true>(s, vx, vy, direction); }
void mrv_check16_plain(mrv_search* s, int vx, int vy, int direction) { Check<16, true, false>(s, vx, vy, direction); }
void mrv_check8_plain(mrv_search* s, int vx, int vy, int direction) { Check<8, true, false>(s, vx, vy, direction); }

int mrv_search16(mrv_search* s) {
  s->check(s, 0, 0, 0);
  s->zero16 = *s->current_best;
  for (int i = 1; i < s->candidate_count; ++i) {
    if (*s->current_best < 512) return s->zero16;
    s->check(s, s->candidates[i].x, s->candidates[i].y, 0);
  }
  if (*s->current_best < s->threshold) return s->zero16;

  // Pattern points that a candidate has covered already are left out of
  // the first pass.
  uint32_t mask = 0xFFFF;
  for (int i = 0; i < s->candidate_count; ++i) {
    const int dx = (s->candidates[i].x - s->current_mv->x) >> 1, dy = (s->candidates[i].y - s->current_mv->y) >> 1;
    if (Abs(dx) + Abs(dy) <= 2) mask &= ~DirectionMask(dx, dy);
  }

  if (s->threshold == 1024 && Abs(s->current_pred->x) + Abs(s->current_pred->y) <= 1) {
    for (;;) {
      const mrv_vector centre = *s->current_mv;
      const uint32_t direction = Pass(s, centre, mask, kLarge16);
      if (direction == 0) {
        Pass(s, centre, mask, kCross16);
        return s->zero16;
      }
      mask = direction;
    }
  }
  while ((mask = Pass(s, *s->current_mv, mask, kSmall16)) != 0) {
  }
  return s->zero16;
}

int mrv_search8(mrv_search* s) {
  s->check(s, 0, 0, 0);
  const int result = *s->current_best;
  Pass(s, mrv_vector{0, 0}, kAll, kCross8);
  // The predictor rounded down to a whole sample.
  const mrv_vector p{s->current_pred->x & ~1, s->current_pred->y & ~1};
  if (Abs(p.x) + Abs(p.y) > 2) {
    s->check(s, p.x, p.y, 0);
    if (s->direction == 0) Pass(s, p, kAll, kCross8);
  }
  uint32_t mask = s->direction;
  while (mask != 0) mask = Pass(s, *s->current_mv, mask, kDiamond8);
  Pass(s, *s->current_mv, kAll, kCross16);
  return result;
}

int mrv_search16_alt(mrv_search* s) { return mrv_search8(s); }

void mrv_halfpel_refine(mrv_search* s) {
  mrv_check_fn* check = s->check;
  const int cx = s->current_mv->x, cy = s->current_mv->y;
  s->direction = 0;
  check(s, cx, cy - 1, 3);
  check(s, cx - 1, cy, 5);
  check(s, cx + 1, cy, 0xA);
  check(s, cx, cy + 1, 0xC);
  const uint32_t diagonals = s->direction;
  if (diagonals & 1) check(s, cx - 1, cy - 1, 0);
  if (diagonals & 2) check(s, cx + 1, cy - 1, 0);
  if (diagonals & 4) check(s, cx - 1, cy + 1, 0);
  if (diagonals & 8) check(s, cx + 1, cy + 1, 0);
}

int mrv_diamond_search(mrv_search* s) {
  s->check(s, s->current_mv->x, s->current_mv->y, 0);
  const int result = *s->current_best;
  uint32_t mask = 255;
  while ((mask = Pass(s, *s->current_mv, mask, kDiamondSmall)) != 0) {
  }
  return result;
}

void mrv_square_refine(mrv_search* s) {
  const int cx = s->current_mv->x, cy = s->current_mv->y;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) s->check(s, cx + dx, cy + dy, 0);
    }
  }
}

void mrv_motion_estimate(mrv_encoder* enc, const mrv_image* src, mrv_search* s, int x, int y) {
  const int w = enc->width, q = int(enc->words.vop_quant);
  const int mb_x = x >> 4, mb_y = y >> 4;
  mrv_macroblock* mb = &enc->mbs[mb_y * enc->mb_cols + mb_x];
  s->candidate_count = mrv_me_candidates(&s->pred16, s->candidates, enc->mbs, enc->prev_mbs, enc->mb_cols,
                                         enc->mb_rows, mb_x, mb_y);
  const ptrdiff_t at = ptrdiff_t(y) * w + x;
  s->cur_y = src->plane[0] + at;
  for (int k = 0; k < 4; ++k) s->phase[k] = enc->ref_planes[k] + at;
  s->best16 = INT_MAX;
  s->lambda16 = mrv_lambda16[q];
  s->current_best = &s->best16;
  s->current_pred = &s->pred16;
  s->current_mv = &s->best16_mv;
  mrv_search_range(s, enc, x, y, 16);
  mrv_mb_threshold16(s, enc->mbs, enc->mb_cols, mb_x, mb_y);
  s->check = mrv_check16;
  s->zero16 = mrv_search16(s);
  s->check = mrv_check16_halfpel;
  mrv_halfpel_refine(s);

  s->four_vectors = 0;
  if (s->best16 >= 1500 && x > 0 && x < w - 16 && y > 0 && y < enc->height - 16) {
    s->four_vectors = 1;
    for (int b = 0; b < 4; ++b) {
      const int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
      s->pred8[b] = mrv_predict_block_mv(enc->mbs, enc->mb_cols, mb_x, mb_y, b);
      const ptrdiff_t block_at = ptrdiff_t(by) * w + bx;
      s->cur_y = src->plane[0] + block_at;
      for (int k = 0; k < 4; ++k) s->phase[k] = enc->ref_planes[k] + block_at;
      s->best8[b] = INT_MAX;
      s->lambda8 = mrv_lambda8[q];
      s->current_best = &s->best8[b];
      s->current_pred = &s->pred8[b];
      s->current_mv = &s->best8_mv[b];
      mrv_search_range(s, enc, bx, by, 8);
      s->check = mrv_check8;
      mrv_search8(s);
      s->check = mrv_check8_halfpel;
      mrv_halfpel_refine(s);
      mb->mvs[b] = s->best8_mv[b];
    }
  }

  const int cw = w / 2;
  const ptrdiff_t chroma_at = ptrdiff_t(y / 2) * cw + x / 2;
  s->cur_y = src->plane[0] + at;
  s->cur_u = src->plane[1] + chroma_at;
  s->cur_v = src->plane[2] + chroma_at;
  s->ref_y = enc->ref.plane[0] + at;
  s->ref_u = enc->ref.plane[1] + chroma_at;
  s->ref_v = enc->ref.plane[2] + chroma_at;
}
