// The I- and P-VOP macroblock loops, motion compensation and the inter
// residual path.
//
// Prediction samples outside the reference picture are those of its nearest
// edge sample: a source window that lies inside the plane is read in place,
// any other is first gathered, edge-clamped, into a small window, so no read
// leaves the planes whatever the vector.
#include <cstring>

#include "macroblock.h"
#include "mrv/kernels.h"
#include "video_packet.h"
#include "vlc.h"

namespace {

constexpr int kDquant[4] = {-1, -2, 1, 2};

inline int ClampQuant(int q) { return q < 1 ? 1 : q > 31 ? 31 : q; }

// Chroma vector rounding (ISO/IEC 14496-2): one vector by its value mod 4,
// the sum of four by its value mod 16.
constexpr int kChromaRound4[4] = {0, 1, 0, 0};
constexpr int kChromaRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};

struct Plane {
  const uint8_t* samples;
  int stride;
  int width;
  int height;
};

struct Prediction {
  const uint8_t* samples;
  int stride;
};

mrv_interpolate_fn* Interpolator(int n, int rounding, int kind) {
  // kind: 1 horizontal, 2 vertical, 3 both.
  if (n == 16) {
    if (rounding) {
      return kind == 1 ? mrv_kernels.interpolate16x16_h_rnd1.get()
             : kind == 2 ? mrv_kernels.interpolate16x16_v_rnd1.get()
                         : mrv_kernels.interpolate16x16_hv_rnd1.get();
    }
    return kind == 1 ? mrv_kernels.interpolate16x16_h.get()
           : kind == 2 ? mrv_kernels.interpolate16x16_v.get()
                       : mrv_kernels.interpolate16x16_hv.get();
  }
  if (rounding) {
    return kind == 1 ? mrv_kernels.interpolate8x8_h_rnd1.get()
           : kind == 2 ? mrv_kernels.interpolate8x8_v_rnd1.get()
                       : mrv_kernels.interpolate8x8_hv_rnd1.get();
  }
  return kind == 1 ? mrv_kernels.interpolate8x8_h.get()
         : kind == 2 ? mrv_kernels.interpolate8x8_v.get()
                     : mrv_kernels.interpolate8x8_hv.get();
}

inline int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// The n x n prediction (n 8 or 16) at half-sample vector (vx, vy) from the
// block at (bx, by) of `ref`. Whole-sample predictions inside the plane are
// the plane itself; the rest go to `buffer` (stride n).
Prediction Predict(const Plane& ref, int bx, int by, int vx, int vy, int n, int rounding, uint8_t* buffer) {
  const int sx = bx + (vx >> 1), sy = by + (vy >> 1);
  const int kind = (vx & 1) | ((vy & 1) << 1);
  const int need_w = n + (vx & 1), need_h = n + ((vy & 1));
  const uint8_t* src;
  int src_stride;
  alignas(16) uint8_t window[17 * 32];
  if (sx >= 0 && sy >= 0 && sx + need_w <= ref.width && sy + need_h <= ref.height) {
    src = ref.samples + sy * ref.stride + sx;
    src_stride = ref.stride;
    if (kind == 0) return Prediction{src, src_stride};
  } else {
    for (int r = 0; r < need_h; ++r) {
      const uint8_t* row = ref.samples + Clamp(sy + r, 0, ref.height - 1) * ref.stride;
      for (int c = 0; c < need_w; ++c) window[r * 32 + c] = row[Clamp(sx + c, 0, ref.width - 1)];
    }
    src = window;
    src_stride = 32;
    if (kind == 0) {
      for (int r = 0; r < n; ++r) std::memcpy(buffer + r * n, window + r * 32, size_t(n));
      return Prediction{buffer, n};
    }
  }
  Interpolator(n, rounding, kind)(buffer, src, n, src_stride);
  return Prediction{buffer, n};
}

// Adds the residual of each coded block (dequantised coefficients in the
// decoder's dct_blocks) to its prediction; copies the prediction of the
// others.
void AddResidual(mrv_decoder* dec, const mrv_macroblock& mb, uint8_t* const dst[6], const int dst_stride[6],
                 const Prediction pred[6]) {
  for (int i = 0; i < 6; ++i) {
    if (mb.cbp & (32 >> i)) {
      int16_t* residual = dec->dct_blocks + 64 * i;
      mrv_kernels.idct(residual);
      mrv_kernels.add_residual8x8(dst[i], pred[i].samples, residual, dst_stride[i], pred[i].stride);
    } else {
      mrv_kernels.copy8x8(dst[i], pred[i].samples, dst_stride[i], pred[i].stride);
    }
  }
}

void Destinations(mrv_image* cur, int x, int y, uint8_t* dst[6], int stride[6]) {
  const int ys = cur->stride[0], cs = cur->stride[1];
  uint8_t* luma = cur->plane[0] + 16 * y * ys + 16 * x;
  dst[0] = luma;
  dst[1] = luma + 8;
  dst[2] = luma + 8 * ys;
  dst[3] = luma + 8 * ys + 8;
  dst[4] = cur->plane[1] + 8 * y * cs + 8 * x;
  dst[5] = cur->plane[2] + 8 * y * cs + 8 * x;
  for (int i = 0; i < 6; ++i) stride[i] = i < 4 ? ys : cs;
}

// A macroblock whose data is lost takes the reference's samples, as one not
// coded.
void MarkLost(mrv_macroblock* mb) {
  mb->mode = MRV_MODE_NOT_CODED;
  mb->cbp = 0;
  std::memset(mb->mvs, 0, sizeof mb->mvs);
}

int FinishVop(mrv_decoder* dec) {
  mrv_bits_align(&dec->bs);
  return int(mrv_bits_consumed(&dec->bs));
}

}  // namespace

// A run of macroblocks is copied row by row across the run, so a long run
// of skipped macroblocks costs a few wide copies a row; both pictures share
// one layout.
void mrv_copy_mbs(mrv_image* cur, const mrv_image* ref, int x, int y, int count) {
  const int ys = cur->stride[0], cs = cur->stride[1];
  uint8_t* luma = cur->plane[0] + ptrdiff_t(16 * y) * ys + 16 * x;
  const uint8_t* luma_from = ref->plane[0] + ptrdiff_t(16 * y) * ys + 16 * x;
  const ptrdiff_t chroma = ptrdiff_t(8 * y) * cs + 8 * x;
  uint8_t* u = cur->plane[1] + chroma;
  uint8_t* v = cur->plane[2] + chroma;
  const uint8_t* u_from = ref->plane[1] + chroma;
  const uint8_t* v_from = ref->plane[2] + chroma;
  if (count == 1) {  // fixed sizes: the copies stay inline
    for (int row = 0; row < 16; ++row) std::memcpy(luma + ptrdiff_t(row) * ys, luma_from + ptrdiff_t(row) * ys, 16);
    for (int row = 0; row < 8; ++row) {
      std::memcpy(u + ptrdiff_t(row) * cs, u_from + ptrdiff_t(row) * cs, 8);
      std::memcpy(v + ptrdiff_t(row) * cs, v_from + ptrdiff_t(row) * cs, 8);
    }
    return;
  }
  const size_t luma_bytes = size_t(16) * size_t(count), chroma_bytes = size_t(8) * size_t(count);
  for (int row = 0; row < 16; ++row) {
    std::memcpy(luma + ptrdiff_t(row) * ys, luma_from + ptrdiff_t(row) * ys, luma_bytes);
  }
  for (int row = 0; row < 8; ++row) {
    std::memcpy(u + ptrdiff_t(row) * cs, u_from + ptrdiff_t(row) * cs, chroma_bytes);
    std::memcpy(v + ptrdiff_t(row) * cs, v_from + ptrdiff_t(row) * cs, chroma_bytes);
  }
}

void mrv_decode_inter_mb(mrv_decoder* dec, mrv_image* cur, const mrv_image* ref, int x, int y) {
  mrv_macroblock& mb = dec->mbs[y * dec->mb_width + x];
  const int rounding = dec->vop.vop_rounding_type & 1;
  const Plane luma{ref->plane[0], ref->stride[0], dec->width, dec->height};
  Prediction pred[6];
  mrv_vector c;  // the chroma vector
  if (mb.mode == MRV_MODE_INTER4V) {
    int sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
      const mrv_vector v = mb.mvs[k];
      pred[k] = Predict(luma, 16 * x + 8 * (k & 1), 16 * y + 8 * (k >> 1), v.x, v.y, 8, rounding,
                        dec->mc_buffer + 64 * k);
      sx += v.x;
      sy += v.y;
    }
    c = mrv_vector{(sx >> 3) + kChromaRound16[sx & 15], (sy >> 3) + kChromaRound16[sy & 15]};
  } else {
    const mrv_vector v = mb.mvs[0];
    const Prediction whole = Predict(luma, 16 * x, 16 * y, v.x, v.y, 16, rounding, dec->mc_buffer);
    for (int k = 0; k < 4; ++k) {
      pred[k] = Prediction{whole.samples + 8 * (k & 1) + 8 * (k >> 1) * whole.stride, whole.stride};
    }
    c = mrv_vector{(v.x >> 1) + kChromaRound4[v.x & 3], (v.y >> 1) + kChromaRound4[v.y & 3]};
  }
  for (int p = 0; p < 2; ++p) {
    const Plane chroma{ref->plane[1 + p], ref->stride[1], dec->width / 2, dec->height / 2};
    pred[4 + p] = Predict(chroma, 8 * x, 8 * y, c.x, c.y, 8, rounding, dec->mc_buffer + 256 + 64 * p);
  }

  for (int i = 0; i < 6; ++i) {
    if (mb.cbp & (32 >> i)) {
      int16_t* residual = dec->dct_blocks + 64 * i;
      std::memset(residual, 0, 64 * sizeof *residual);
      mrv_read_inter_residual(&dec->bs, residual, mb.quant);
    }
  }
  uint8_t* dst[6];
  int stride[6];
  Destinations(cur, x, y, dst, stride);
  AddResidual(dec, mb, dst, stride, pred);
}

namespace {

// One macroblock of an I-VOP at the running quantiser; false when its type
// or pattern code is outside the tables.
bool DecodeIvopMb(mrv_decoder* dec, int x, int y, int* quant) {
  mrv_bitstream* bs = &dec->bs;
  mrv_macroblock& mb = dec->mbs[y * dec->mb_width + x];
  const int mcbpc = mrv_read_mcbpc_intra(bs);
  const int mode = mcbpc & 7;
  const int ac_pred_flag = int(mrv_bits_read(bs, 1));
  int cbpy = mrv_read_cbpy(bs, 1);
  const bool valid = mcbpc >= 0 && cbpy >= 0;
  if (cbpy < 0) cbpy = 0;
  mrv_update_quant(dec, quant, mode);
  mb.mode = mode == MRV_MODE_INTRA_Q ? MRV_MODE_INTRA_Q : MRV_MODE_INTRA;
  mb.cbp = cbpy * 4 + ((mcbpc >> 4) & 3);
  std::memset(mb.mvs, 0, sizeof mb.mvs);
  mb.quant = *quant;
  mrv_decode_intra_mb(dec, &dec->cur, x, y, ac_pred_flag);
  return valid;
}

// One macroblock of a P-VOP at the running quantiser; false when its type
// or pattern code is outside the tables. A macroblock that is not coded is
// only marked so (its samples are the caller's to copy).
bool DecodePvopMb(mrv_decoder* dec, int x, int y, int* quant) {
  mrv_bitstream* bs = &dec->bs;
  const int index = y * dec->mb_width + x;
  mrv_macroblock& mb = dec->mbs[index];
  std::memset(mb.mvs, 0, sizeof mb.mvs);
  if (mrv_bits_read(bs, 1)) {  // not coded: the VOP loop copies it with its neighbours in the row
    mb.mode = MRV_MODE_NOT_CODED;
    mb.cbp = 0;
    mb.quant = *quant;
    return true;
  }
  const int mcbpc = mrv_read_mcbpc_inter(bs);
  int mode = mcbpc & 7;
  if (mode > MRV_MODE_INTRA_Q) mode = MRV_MODE_INTRA;  // a code outside the table
  const bool intra = mode >= MRV_MODE_INTRA;
  const int ac_pred_flag = intra ? int(mrv_bits_read(bs, 1)) : 0;
  int cbpy = mrv_read_cbpy(bs, intra);
  const bool valid = mcbpc >= 0 && (mcbpc & 7) <= MRV_MODE_INTRA_Q && cbpy >= 0;
  if (cbpy < 0) cbpy = 0;
  mrv_update_quant(dec, quant, mode);
  mb.mode = mode;
  mb.cbp = cbpy * 4 + ((mcbpc >> 4) & 3);
  mb.quant = *quant;
  if (intra) {
    mrv_decode_intra_mb(dec, &dec->cur, x, y, ac_pred_flag);
    return valid;
  }
  mrv_read_mvs(dec, x, y);
  mrv_decode_inter_mb(dec, &dec->cur, &dec->ref, x, y);
  return valid;
}

// The macroblocks of a VOP, packet by packet. A packet that shows damage (a
// code outside the tables, or data running into the next packet's marker)
// has its remaining macroblocks concealed; the next packet decodes from its
// own header.
int DecodeVop(mrv_decoder* dec, bool (*decode_mb)(mrv_decoder*, int, int, int*)) {
  const int count = dec->mb_width * dec->mb_height;
  int quant = dec->vop.vop_quant;
  mrv_prepare_dc_idct(dec);
  for (int first = 0; first < count;) {
    dec->packet_first = first;
    dec->dc_vlc_quant = -1;
    const mrv_packet packet = mrv_find_packet(dec, first);
    if (dec->vol.data_partitioned) {
      mrv_decode_partitioned_packet(dec, first, packet.end, packet.marker_bit, &quant);
      mrv_output_mb_rows(dec, packet.end / dec->mb_width);
    } else {
      bool damaged = false;
      // Macroblocks that take the reference's samples (not coded or lost)
      // are copied in runs: `run` of them end at the one before `index`.
      // No other macroblock reads the current picture's samples, so a run
      // is copied when a coded macroblock, the row's end or the packet's
      // end closes it.
      int run = 0;
      int x = first % dec->mb_width, y = first / dec->mb_width;
      for (int index = first; index < packet.end; ++index) {
        if (damaged) {
          MarkLost(&dec->mbs[index]);
        } else {
          const bool valid = decode_mb(dec, x, y, &quant);
          damaged = packet.marker_bit != 0 && (!valid || mrv_bits_position(&dec->bs) >= packet.marker_bit);
        }
        const bool copied = dec->mbs[index].mode == MRV_MODE_NOT_CODED;
        run += copied ? 1 : 0;
        const bool row_end = x == dec->mb_width - 1;
        if (run > 0 && (!copied || row_end || index + 1 == packet.end)) {
          const int last = copied ? x : x - 1;
          mrv_copy_mbs(&dec->cur, &dec->ref, last + 1 - run, y, run);
          run = 0;
        }
        if (row_end) {
          mrv_output_mb_rows(dec, y + 1);
          x = 0;
          ++y;
        } else {
          ++x;
        }
      }
    }
    if (packet.end == count) break;
    quant = mrv_read_packet_header(dec, packet);
    first = packet.end;
  }
  return FinishVop(dec);
}

}  // namespace

void mrv_conceal_mb(mrv_decoder* dec, int x, int y) {
  MarkLost(&dec->mbs[y * dec->mb_width + x]);
  mrv_copy_mbs(&dec->cur, &dec->ref, x, y, 1);
}

int mrv_vector_availability(const mrv_decoder* dec, int x, int y) {
  const int index = y * dec->mb_width + x, bound = dec->packet_first;
  int availability = x > 0 && index - 1 >= bound ? MRV_HAS_LEFT : 0;
  if (y > 0 && index - dec->mb_width >= bound) availability |= MRV_HAS_ABOVE;
  if (y > 0 && x < dec->mb_width - 1 && index - dec->mb_width + 1 >= bound) availability |= MRV_HAS_ABOVE_RIGHT;
  return availability;
}

void mrv_read_mvs(mrv_decoder* dec, int x, int y) {
  const int index = y * dec->mb_width + x;
  mrv_macroblock& mb = dec->mbs[index];
  const int availability = mrv_vector_availability(dec, x, y);
  if (mb.mode == MRV_MODE_INTER4V) {
    for (int k = 0; k < 4; ++k) mrv_read_mv(dec, &dec->bs, index, k, &mb.mvs[k], availability);
  } else {
    mrv_read_mv(dec, &dec->bs, index, 0, &mb.mvs[0], availability);
    mb.mvs[1] = mb.mvs[2] = mb.mvs[3] = mb.mvs[0];
  }
}

void mrv_update_quant(mrv_decoder* dec, int* quant, int mode) {
  const int previous = *quant;
  if (mode == MRV_MODE_INTER_Q || mode == MRV_MODE_INTRA_Q) {
    *quant = ClampQuant(*quant + kDquant[mrv_bits_read(&dec->bs, 2)]);
  }
  dec->dc_vlc_quant = mode >= MRV_MODE_INTRA && dec->dc_vlc_quant < 0 ? *quant : previous;
}

int mrv_decode_ivop(mrv_decoder* dec) { return DecodeVop(dec, DecodeIvopMb); }

int mrv_decode_pvop(mrv_decoder* dec) { return DecodeVop(dec, DecodePvopMb); }
