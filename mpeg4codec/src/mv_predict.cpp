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

mrv_vector mrv_predict_mv(const mrv_macroblock* mbs, int mb_width, int index, int availability, int block) {
  const mrv_vector zero{0, 0};
  const mrv_macroblock& own = mbs[index];
  const bool has_left = availability & MRV_HAS_LEFT;
  const bool has_above = availability & MRV_HAS_ABOVE;
  const bool has_above_right = availability & MRV_HAS_ABOVE_RIGHT;
  const mrv_macroblock* left = has_left ? &mbs[index - 1] : nullptr;
  const mrv_macroblock* above = has_above ? &mbs[index - mb_width] : nullptr;
  const mrv_macroblock* above_right = has_above_right ? &mbs[index - mb_width + 1] : nullptr;
  mrv_vector a, b, c;
  switch (block) {
    case 0: {
      a = left ? left->mvs[1] : zero;
      b = above ? above->mvs[2] : zero;
      c = above_right ? above_right->mvs[2] : zero;
      const int count = int(has_left) + int(has_above) + int(has_above_right);
      if (count == 0) return zero;
      if (count == 1) return has_left ? a : has_above ? b : c;
      break;
    }
    case 1:
      if (!has_above) return own.mvs[0];
      a = own.mvs[0];
      b = above->mvs[3];
      c = above_right ? above_right->mvs[2] : zero;
      break;
    case 2:
      a = left ? left->mvs[3] : zero;
      b = own.mvs[0];
      c = own.mvs[1];
      break;
    default:
      a = own.mvs[2];
      b = own.mvs[0];
      c = own.mvs[1];
      break;
  }
  return mrv_vector{Median(a.x, b.x, c.x), Median(a.y, b.y, c.y)};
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
