// Macroblock coding: the I- and P-VOP loops, transform, quantisation and
// reconstruction through the kernel table, intra DC prediction, the mode
// decision, motion-compensated prediction and the macroblock syntax.
//
// The reconstruction, which becomes the next picture's reference, goes
// macroblock by macroblock into `rec`, which may be the picture `src`
// itself: every block of `src` is read (search, transform) only before its
// macroblock is reconstructed.
#include <cstring>

#include "encoder.h"
#include "macroblock.h"
#include "mrv/kernels.h"
#include "vlc.h"
#include "vop_type.h"

namespace {

// A fixed DC scaler, whatever the quantiser, used both for the stored predictors and in
// mrv_ac_dc_predict.
constexpr int kDcScaler = 8;

// Chroma vector rounding: one vector by its value mod 4, the sum of four by
// its value mod 16 (the decoder's tables).
constexpr int kChromaRound4[4] = {0, 1, 0, 0};
constexpr int kChromaRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};

inline bool IsIntra(int mode) { return mode == MRV_MODE_INTRA || mode == MRV_MODE_INTRA_Q; }

// Chroma blocks (4 and 5) have half the luma stride, as in 4:2:0.
inline int BlockStride(int block, int stride) { return block < 4 ? stride : stride / 2; }

// The six block addresses of the macroblock at luma (x, y) of `image`.
void Blocks(const mrv_image* image, int x, int y, uint8_t* blocks[6]) {
  const int ys = image->stride[0], cs = image->stride[1];
  uint8_t* luma = image->plane[0] + ptrdiff_t(y) * ys + x;
  blocks[0] = luma;
  blocks[1] = luma + 8;
  blocks[2] = luma + 8 * ys;
  blocks[3] = luma + 8 * ys + 8;
  // Chroma coordinates are the luma ones halved: the macroblock at (32, 16) has its chroma blocks
  // at (16, 8).
  const ptrdiff_t chroma = ptrdiff_t(y / 2) * cs + x / 2;
  blocks[4] = image->plane[1] + chroma;
  blocks[5] = image->plane[2] + chroma;
}

inline void Put(mrv_bitstream* bs, const mrv_code& c) { mrv_bits_put(bs, c.code, int(c.length)); }

// The 8x8 chroma prediction of one plane at chroma vector (cx, cy).
void PredictChroma(uint8_t* dst, const uint8_t* ref, int cw, int x, int y, int cx, int cy) {
  // The shift keeps the full-sample part and the low bits pick the half-sample case: bit 0
  // horizontal, bit 1 vertical. cx = -3 starts at column -2 and interpolates horizontally, which
  // is -1.5 samples.
  const uint8_t* src = ref + ptrdiff_t(y / 2 + (cy >> 1)) * cw + x / 2 + (cx >> 1);
  switch ((cx & 1) | ((cy & 1) << 1)) {
    case 0: mrv_kernels.copy8x8(dst, src, 8, cw); break;
    case 1: mrv_kernels.enc_interpolate8x8_h(dst, src, 8, cw); break;
    case 2: mrv_kernels.enc_interpolate8x8_v(dst, src, 8, cw); break;
    default: mrv_kernels.enc_interpolate8x8_hv(dst, src, 8, cw); break;
  }
}

// The predictions of an inter or not-coded macroblock: luma blocks in the
// reference phases (stride width), chroma in pred_u and pred_v (stride 8).
void Predict(mrv_encoder* enc, const mrv_macroblock& mb, int x, int y, const uint8_t* preds[6]) {
  const int w = enc->width;
  auto luma = [&](int bx, int by, mrv_vector v) -> const uint8_t* {
    // Bit 0 of the phase is the horizontal half sample and bit 1 the vertical one. The phase
    // planes use the width as their stride.
    const int phase = ((v.y & 1) << 1) | (v.x & 1);
    return enc->ref_planes[phase] + ptrdiff_t(by + (v.y >> 1)) * w + bx + (v.x >> 1);
  };
  mrv_vector c;
  if (mb.mode == MRV_MODE_INTER4V) {
    int sx = 0, sy = 0;
    for (int b = 0; b < 4; ++b) {
      preds[b] = luma(x + 8 * (b & 1), y + 8 * (b >> 1), mb.mvs[b]);
      sx += mb.mvs[b].x;
      sy += mb.mvs[b].y;
    }
    // Four vectors with x summing to 7 give (7 >> 3) + kChromaRound16[7] = 0 + 1 = 1.
    c = mrv_vector{(sx >> 3) + kChromaRound16[sx & 15], (sy >> 3) + kChromaRound16[sy & 15]};
  } else {
    // A not-coded macroblock is predicted from the zero vector.
    const mrv_vector v = mb.mode == MRV_MODE_NOT_CODED ? mrv_vector{0, 0} : mb.mvs[0];
    const uint8_t* whole = luma(x, y, v);
    preds[0] = whole;
    preds[1] = whole + 8;
    preds[2] = whole + 8 * w;
    preds[3] = whole + 8 * w + 8;
    // One vector: x = 1 gives 0 + 1 = 1, x = 2 gives 1 + 0 = 1, and x = 3 gives 1 + 0 = 1.
    c = mrv_vector{(v.x >> 1) + kChromaRound4[v.x & 3], (v.y >> 1) + kChromaRound4[v.y & 3]};
  }
  // Both chroma predictions go into the encoder's shared 8-wide buffers, which every macroblock
  // overwrites.
  PredictChroma(enc->pred_u, enc->ref.plane[1], w / 2, x, y, c.x, c.y);
  PredictChroma(enc->pred_v, enc->ref.plane[2], w / 2, x, y, c.x, c.y);
  preds[4] = enc->pred_u;
  preds[5] = enc->pred_v;
}

// Luma predictions point into the reference planes, and chroma predictions into the 8-wide pred_u
// and pred_v.
inline int PredictionStride(int block, int stride) { return block < 4 ? stride : 8; }

}  // namespace

void mrv_mb_transform_intra(int16_t qcoeff[6][64], mrv_encoder* enc, const uint8_t* const blocks[6], int stride,
                            int quant) {
  for (int b = 0; b < 6; ++b) {
    // enc->dct holds one scratch block per block index, which the reconstruction reuses.
    int16_t* dct = enc->dct[b];
    mrv_kernels.transfer_8to16copy(dct, blocks[b], 8, BlockStride(b, stride));
    mrv_kernels.fdct(dct);
    mrv_kernels.quant_intra(qcoeff[b], dct, uint32_t(quant));
    // The DC level of pixels lies in 0..255; a transform a unit off at
    // black or white must not leave it, for the reconstruction and for the
    // difference that is written.
    qcoeff[b][0] = int16_t(mrv_intra_dc_level(qcoeff[b][0]));
  }
}

void mrv_mb_reconstruct_intra(int16_t qcoeff[6][64], mrv_encoder* enc, uint8_t* const blocks[6], int stride,
                              int quant) {
  for (int b = 0; b < 6; ++b) {
    int16_t* dct = enc->dct[b];
    // This reads the quantised DC level, so it must run before mrv_intra_prediction turns
    // qcoeff[b][0] into a difference.
    mrv_kernels.dequant_intra(dct, qcoeff[b], uint32_t(quant));
    mrv_kernels.idct(dct);
    mrv_kernels.transfer_16to8copy(blocks[b], dct, BlockStride(b, stride), 8);
  }
}

int mrv_mb_transform_inter(int16_t qcoeff[6][64], mrv_encoder* enc, const uint8_t* const blocks[6],
                           const uint8_t* const preds[6], int stride, int quant) {
  int cbp = 0;
  for (int b = 0; b < 6; ++b) {
    int16_t* dct = enc->dct[b];
    mrv_kernels.sub_prediction8x8(dct, blocks[b], preds[b], BlockStride(b, stride), PredictionStride(b, stride));
    mrv_kernels.fdct(dct);
    // Block b sets bit 32 >> b, so block 0 is bit 5 and block 5 is bit 0. Nonzero blocks 0 and 4
    // give 32 | 2 = 34.
    if (mrv_kernels.quant_inter(qcoeff[b], dct, uint32_t(quant)) != 0) cbp |= 32 >> b;
  }
  return cbp;
}

void mrv_mb_reconstruct_inter(int16_t qcoeff[6][64], mrv_encoder* enc, uint8_t* const blocks[6],
                              const uint8_t* const preds[6], int stride, int quant, int cbp) {
  for (int b = 0; b < 6; ++b) {
    const int dst_stride = BlockStride(b, stride), pred_stride = PredictionStride(b, stride);
    if (cbp & (32 >> b)) {
      int16_t* dct = enc->dct[b];
      mrv_kernels.dequant_inter(dct, qcoeff[b], uint32_t(quant));
      mrv_kernels.idct(dct);
      mrv_kernels.add_residual8x8(blocks[b], preds[b], dct, dst_stride, pred_stride);
    } else {
      // A block with no coded coefficients takes its prediction unchanged.
      mrv_kernels.copy8x8(blocks[b], preds[b], dst_stride, pred_stride);
    }
  }
}

void mrv_store_intra_predictors(mrv_macroblock* mb, int block, int16_t qcoeff[64], const int16_t predictors[8]) {
  int16_t* stored = mb->pred_values[block];
  // The stored DC is the level times 8, clamped to -2048..2047. Level 128 stores 1024.
  const int dc = qcoeff[0] * kDcScaler;
  stored[0] = int16_t(dc < -2048 ? -2048 : dc > 2047 ? 2047 : dc);
  for (int k = 1; k < 8; ++k) {
    // The first row's AC goes to slots 1..7 and the first column's AC (qcoeff[8k]) to slots 8..14.
    stored[k] = qcoeff[k];
    stored[7 + k] = qcoeff[8 * k];
  }
  // The stored values are taken before this subtraction. With level 128 and predictor 120, the
  // written difference is 8.
  qcoeff[0] = int16_t(qcoeff[0] - predictors[0]);
}

void mrv_intra_prediction(mrv_macroblock* mbs, int mb_x, int mb_y, int mb_cols, int16_t qcoeff[6][64]) {
  mrv_macroblock* mb = &mbs[mb_y * mb_cols + mb_x];
  for (int b = 0; b < 6; ++b) {
    int16_t predictors[8];
    mrv_ac_dc_predict(mbs, mb_x, mb_y, mb_cols, b, mb->quant, kDcScaler, predictors, 0);
    mrv_store_intra_predictors(mb, b, qcoeff[b], predictors);
  }
  // No AC prediction: ac_pred_flag 0 and the zigzag scan for every block.
  std::memset(mb->acpred_directions, 0, sizeof mb->acpred_directions);
  mb->cbp = int(mrv_kernels.block_cbp(qcoeff[0]));
}

int mrv_skip_test(mrv_search* search, int16_t qcoeff[6][64], int quant, int x, int y) {
  (void)x;
  (void)y;
  // The chroma stride is half the search's luma stride, which mrv_encode_pvop sets to the width.
  const int ys = search->stride[0], cs = ys / 2;
  const uint8_t* cur[6] = {search->cur_y,          search->cur_y + 8,          search->cur_y + 8 * ys,
                           search->cur_y + 8 * ys + 8, search->cur_u, search->cur_v};
  const uint8_t* ref[6] = {search->ref_y,          search->ref_y + 8,          search->ref_y + 8 * ys,
                           search->ref_y + 8 * ys + 8, search->ref_u, search->ref_v};
  alignas(16) int16_t scratch[64];
  for (int b = 0; b < 6; ++b) {
    const int s = b < 4 ? ys : cs;
    mrv_kernels.sub_prediction8x8(scratch, cur[b], ref[b], s, s);
    mrv_kernels.fdct(scratch);
    // Stops at the first block with a nonzero quantised residual against the zero vector. qcoeff
    // is left partly filled, and the later transform overwrites it.
    if (mrv_kernels.quant_inter(qcoeff[b], scratch, uint32_t(quant)) != 0) return 0;
  }
  return 1;
}

void mrv_mode_decision(mrv_macroblock* mb, mrv_search* search, int16_t qcoeff[6][64], int x, int y) {
  const int q = mb->quant;
  // With the stride set to the width, this is the macroblock count per row. mb[-mb_cols] is then
  // the macroblock above, so `mb` must point into the macroblock array.
  const int mb_cols = search->stride[0] / 16;
  mb->mb_sad = search->zero16;
  for (int b = 0; b < 4; ++b) mb->blk_sad[b] = search->best8[b];

  // The DCT test runs only when the zero-vector SAD is at most 128 * q, which is 512 at q = 4.
  if (search->zero16 <= 128 * q && mrv_skip_test(search, qcoeff, q, x, y)) {
    mb->mode = MRV_MODE_NOT_CODED;
    std::memset(mb->mvs, 0, sizeof mb->mvs);
    std::memset(mb->pmvs, 0, sizeof mb->pmvs);
    return;
  }

  mb->mode = MRV_MODE_INTER;
  if (search->four_vectors) {
    const int sum = search->best8[0] + search->best8[1] + search->best8[2] + search->best8[3];
    // Four vectors win when the 16x16 SAD exceeds the 8x8 sum by at least 2q. With q = 5, best16
    // 900 and sum 885: 900 >= 895, so INTER4V is chosen and 885 is used for the intra test.
    if (search->best16 >= sum + 2 * q) {
      mb->mode = MRV_MODE_INTER4V;
      search->best16 = sum;
    }
  }

  // The threshold is 750 up to q = 10, then 60q + 150 (870 at q = 12). Each intra neighbour above
  // or to the left lowers it by 80. Intra is chosen when best16 is above the threshold and dev16
  // is below best16 - threshold; with best16 2000 and threshold 870, that means dev16 < 1130.
  int threshold = q <= 10 ? 750 : 60 * q + 150;
  if (y > 0 && IsIntra(mb[-mb_cols].mode)) threshold -= 80;
  if (x > 0 && IsIntra(mb[-1].mode)) threshold -= 80;
  if (threshold < search->best16 &&
      int(mrv_kernels.dev16(search->cur_y, search->stride[0])) < search->best16 - threshold) {
    mb->mode = MRV_MODE_INTRA;
    std::memset(mb->mvs, 0, sizeof mb->mvs);
    std::memset(mb->pmvs, 0, sizeof mb->pmvs);
    return;
  }

  // These are the predictors that mrv_write_mv_component subtracts. For INTER only pmvs[0] is
  // used, and the rest stay zero.
  std::memset(mb->pmvs, 0, sizeof mb->pmvs);
  if (mb->mode == MRV_MODE_INTER) {
    for (int b = 0; b < 4; ++b) mb->mvs[b] = search->best16_mv;
    mb->pmvs[0] = search->pred16;
  } else {
    for (int b = 0; b < 4; ++b) {
      mb->mvs[b] = search->best8_mv[b];
      mb->pmvs[b] = search->pred8[b];
    }
  }
}

void mrv_write_mb(mrv_encoder* enc, mrv_macroblock* mb) {
  mrv_bitstream* bs = &enc->bits;
  const bool pvop = enc->words.vop_coding_type == kPVop;
  // Every P-VOP macroblock starts with the not_coded bit, where 1 means skipped.
  if (pvop) {
    if (mb->mode == MRV_MODE_NOT_CODED) {
      mrv_bits_put_one(bs);
      return;
    }
    mrv_bits_put(bs, 0, 1);  // coded
  }
  if (!IsIntra(mb->mode)) {
    mrv_write_inter_mb(enc, mb);
    return;
  }
  const int cbp = mb->cbp;
  if (pvop) {
    // The low two cbp bits are the chroma blocks 4 and 5. The P-VOP and I-VOP MCBPC tables are
    // indexed differently.
    Put(bs, enc->mcbpc_inter_codes[(cbp & 3) * 8 + (mb->mode & 7)]);
  } else {
    Put(bs, enc->mcbpc_intra_codes[(cbp & 3) * 4 + ((mb->mode >> 1) & 3)]);
  }
  mrv_bits_put(bs, mb->acpred_directions[0] != 0 ? 1 : 0, 1);  // ac_pred_flag
  // Intra macroblocks index the CBPY codes by the luma bits directly; inter macroblocks use 15
  // minus them.
  Put(bs, enc->cbpy_codes[cbp >> 2]);
  // The encoder never changes the quantiser inside a VOP: no dquant.
  for (int b = 0; b < 6; ++b) {
    // The DC difference is written for every block. The other coefficients are written only when
    // the block's cbp bit is set, and they start at scan index 1.
    mrv_write_intra_dc(bs, enc->qcoeff[b][0], b);
    if (cbp & (32 >> b)) mrv_write_intra_coeffs(bs, enc->qcoeff[b], enc->scan[mb->acpred_directions[b]]);
  }
}

void mrv_write_inter_mb(mrv_encoder* enc, mrv_macroblock* mb) {
  mrv_bitstream* bs = &enc->bits;
  const int cbp = mb->cbp;
  Put(bs, enc->mcbpc_inter_codes[(cbp & 3) * 8 + (mb->mode & 7)]);
  Put(bs, enc->cbpy_codes[15 - (cbp >> 2)]);
  const int fcode = int(enc->words.vop_fcode_forward);
  // INTER writes one vector and INTER4V four, each component against its own pmvs entry.
  const int vectors = mb->mode == MRV_MODE_INTER4V ? 4 : 1;
  for (int k = 0; k < vectors; ++k) {
    mrv_write_mv_component(bs, mb->mvs[k].x, mb->pmvs[k].x, fcode);
    mrv_write_mv_component(bs, mb->mvs[k].y, mb->pmvs[k].y, fcode);
  }
  for (int b = 0; b < 6; ++b) {
    if (cbp & (32 >> b)) mrv_write_inter_coeffs(bs, enc->qcoeff[b], enc->scan[MRV_SCAN_ZIGZAG]);
  }
}

int mrv_encode_ivop(mrv_encoder* enc, const mrv_image* src, mrv_image* rec) {
  // The VOL headers come before every I-VOP.
  mrv_write_vol_headers(enc);
  mrv_vop_time(enc);
  enc->words.vop_coding_type = kIVop;
  mrv_write_vop_header(enc);
  const int q = int(enc->words.vop_quant);
  for (int my = 0; my < enc->mb_rows; ++my) {
    for (int mx = 0; mx < enc->mb_cols; ++mx) {
      mrv_macroblock* mb = &enc->mbs[my * enc->mb_cols + mx];
      mb->mode = MRV_MODE_INTRA;
      mb->quant = q;
      std::memset(mb->mvs, 0, sizeof mb->mvs);
      std::memset(mb->pmvs, 0, sizeof mb->pmvs);
      uint8_t* source[6];
      uint8_t* blocks[6];
      Blocks(src, 16 * mx, 16 * my, source);
      Blocks(rec, 16 * mx, 16 * my, blocks);
      mrv_mb_transform_intra(enc->qcoeff, enc, source, rec->stride[0], q);
      // Reconstruction needs the quantised DC level, so it must run before mrv_intra_prediction
      // replaces it with the difference that mrv_write_mb writes.
      mrv_mb_reconstruct_intra(enc->qcoeff, enc, blocks, rec->stride[0], q);
      mrv_intra_prediction(enc->mbs, mx, my, enc->mb_cols, enc->qcoeff);
      mrv_write_mb(enc, mb);
    }
  }
  return mrv_bits_finish(&enc->bits);
}

int mrv_encode_pvop(mrv_encoder* enc, const mrv_image* src, mrv_image* rec) {
  mrv_vop_time(enc);
  enc->words.vop_coding_type = kPVop;
  mrv_write_vop_header(enc);
  mrv_kernels.emms();
  mrv_build_phases(enc);

  mrv_search search;
  std::memset(&search, 0, sizeof search);
  // Both the mode decision's macroblock count and the skip test's chroma stride come from
  // stride[0].
  search.stride[0] = search.stride[1] = search.stride[2] = enc->width;
  const int q = int(enc->words.vop_quant);
  const int stride = rec->stride[0];
  for (int my = 0; my < enc->mb_rows; ++my) {
    for (int mx = 0; mx < enc->mb_cols; ++mx) {
      const int x = 16 * mx, y = 16 * my;
      mrv_macroblock* mb = &enc->mbs[my * enc->mb_cols + mx];
      mb->mode = MRV_MODE_INTER;
      mb->quant = q;
      mrv_motion_estimate(enc, src, &search, x, y);
      // The skip test inside may fill qcoeff; the transform below overwrites it for coded
      // macroblocks.
      mrv_mode_decision(mb, &search, enc->qcoeff, x, y);

      uint8_t* source[6];
      uint8_t* blocks[6];
      Blocks(src, x, y, source);
      Blocks(rec, x, y, blocks);
      if (mb->mode == MRV_MODE_INTRA) {
        mrv_mb_transform_intra(enc->qcoeff, enc, source, stride, q);
        mrv_mb_reconstruct_intra(enc->qcoeff, enc, blocks, stride, q);
        mrv_intra_prediction(enc->mbs, mx, my, enc->mb_cols, enc->qcoeff);
      } else {
        const uint8_t* preds[6];
        Predict(enc, *mb, x, y, preds);
        if (mb->mode == MRV_MODE_NOT_CODED) {
          mb->cbp = 0;
          for (int b = 0; b < 6; ++b) {
            mrv_kernels.copy8x8(blocks[b], preds[b], BlockStride(b, stride), PredictionStride(b, stride));
          }
        } else {
          mb->cbp = mrv_mb_transform_inter(enc->qcoeff, enc, source, preds, stride, q);
          bool moved = false;
          for (const mrv_vector& v : mb->mvs) moved = moved || v.x != 0 || v.y != 0;
          // A coded macroblock with no coefficients and only zero vectors becomes not coded.
          // Zeroing the struct also zeroes cbp, quant and the vectors. Its prediction used the
          // zero vector, so the copy made by the cbp-0 reconstruction matches what a decoder
          // shows.
          if (mb->cbp == 0 && !moved) {
            std::memset(mb, 0, sizeof *mb);
            mb->mode = MRV_MODE_NOT_CODED;
          }
          mrv_mb_reconstruct_inter(enc->qcoeff, enc, blocks, preds, stride, q, mb->cbp);
        }
      }
      if (mb->mode == MRV_MODE_NOT_CODED) {
        // A skipped macroblock is only the single 1 bit, the same as mrv_write_mb writes for it in
        // a P-VOP.
        mrv_bits_put_one(&enc->bits);
      } else {
        mrv_write_mb(enc, mb);
      }
    }
  }
  return mrv_bits_finish(&enc->bits);
}
