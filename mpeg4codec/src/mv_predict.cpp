// Motion vectors: the median prediction from the neighbouring blocks and the
// differences with their f_code residuals.
#include "macroblock.h"
#include "vlc.h"

namespace {

inline int Median(int a, int b, int c) {
  if (a > b) {
    const int t = a;
    a = b;
    b = t;
  }
  // a <= b: the median is c clamped to [a, b].
  return c < a ? a : c > b ? b : c;
}

}  // namespace

// Candidates outside the picture or the video packet are missing: with all
// three missing the predictor is zero, with two missing the remaining one,
// with one missing it counts as zero in the median.
mrv_vector mrv_predict_mv(const mrv_macroblock* mbs, int mb_width, int index, int availability, int block) {
  const mrv_vector zero{0, 0};
  const mrv_macroblock& own = mbs[index];
  const mrv_macroblock* left = availability & MRV_HAS_LEFT ? &mbs[index - 1] : nullptr;
  const mrv_macroblock* above = availability & MRV_HAS_ABOVE ? &mbs[index - mb_width] : nullptr;
  const mrv_macroblock* above_right = availability & MRV_HAS_ABOVE_RIGHT ? &mbs[index - mb_width + 1] : nullptr;
  struct Candidate {
    const mrv_macroblock* mb;
    int block;
  } c[3];
  switch (block) {
    case 0: c[0] = {left, 1}, c[1] = {above, 2}, c[2] = {above_right, 2}; break;
    case 1: c[0] = {&own, 0}, c[1] = {above, 3}, c[2] = {above_right, 2}; break;
    case 2: c[0] = {left, 3}, c[1] = {&own, 0}, c[2] = {&own, 1}; break;
    default: c[0] = {&own, 2}, c[1] = {&own, 0}, c[2] = {&own, 1}; break;
  }
  mrv_vector v[3];
  int valid = 0, last_valid = 0;
  for (int i = 0; i < 3; ++i) {
    v[i] = c[i].mb != nullptr ? c[i].mb->mvs[c[i].block] : zero;
    if (c[i].mb != nullptr) ++valid, last_valid = i;
  }
  if (valid == 0) return zero;
  if (valid == 1) return v[last_valid];
  return mrv_vector{Median(v[0].x, v[1].x, v[2].x), Median(v[0].y, v[1].y, v[2].y)};
}

namespace {

// One component: predictor plus the coded difference, wrapped into the
// range of f_code (-32f .. 32f - 1 half samples, f = 2^(fcode - 1)).
int ReadComponent(mrv_bitstream* bs, int predictor, int fcode) {
  const int r_size = fcode - 1;
  const int f = 1 << r_size;
  const int code = mrv_read_motion_code(bs);
  int diff = code;
  if (f > 1 && code != 0) {
    const int residual = int(mrv_bits_read(bs, uint32_t(r_size)));
    const int magnitude = ((code < 0 ? -code : code) - 1) * f + residual + 1;
    diff = code < 0 ? -magnitude : magnitude;
  }
  int v = predictor + diff;
  const int low = -32 * f, high = 32 * f - 1;
  if (v < low) v += 64 * f;
  if (v > high) v -= 64 * f;
  return v;
}

}  // namespace

void mrv_read_mv(mrv_decoder* dec, mrv_bitstream* bs, int index, int block, mrv_vector* mv_out,
                 int availability) {
  int fcode = dec->vop.vop_fcode_forward;
  if (fcode < 1 || fcode > 7) fcode = 1;  // 0 is forbidden; the header field has 3 bits
  const mrv_vector p = mrv_predict_mv(dec->mbs, dec->mb_width, index, availability, block);
  mv_out->x = ReadComponent(bs, p.x, fcode);
  mv_out->y = ReadComponent(bs, p.y, fcode);
}
