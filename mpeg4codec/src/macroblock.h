// The macroblock layer: coefficient blocks, motion vectors and their
// prediction, AC/DC prediction and intra macroblocks; the VOP loops with
// motion compensation and the inter residual path.
#pragma once

#include <cstdint>

#include "decoder.h"

// Coefficient events into a 64-entry block: intra (table 1, scan by
// direction, from `start`: 1 after a DC of its own, 0 when the DC is coded
// as a coefficient) and inter (table 0, zigzag, from 0). 0, or -1 at a code
// outside the table (left unconsumed) or a run past position 63.
int mrv_read_intra_block(mrv_bitstream* bs, int16_t* block, int direction, int start);
int mrv_read_inter_block(mrv_bitstream* bs, int16_t* block);
// An inter block read as mrv_read_inter_block, each level stored already
// dequantised with `quant` 1..31 (as the dequant_inter kernels give it).
int mrv_read_inter_residual(mrv_bitstream* bs, int16_t* block, int quant);

// Availability bits of the vector candidates: bit 0 a macroblock on the
// left, bit 1 one above, bit 2 one above-right.
enum { MRV_HAS_LEFT = 1, MRV_HAS_ABOVE = 2, MRV_HAS_ABOVE_RIGHT = 4 };
mrv_vector mrv_predict_mv(const mrv_macroblock* mbs, int mb_width, int index, int availability, int block);
// Reads one vector difference for `block` of macroblock `index` with the
// VOP's forward f_code and stores predictor + difference, wrapped into the
// f_code's range, in *mv_out.
void mrv_read_mv(mrv_decoder* dec, mrv_bitstream* bs, int index, int block, mrv_vector* mv_out,
                 int availability);

// Chooses the prediction direction of intra block `block` of macroblock
// (x, y) from its neighbours (1 from above, 2 from the left), writes it to
// the macroblock's acpred_directions and the eight predictors: the DC in
// quantised units and seven AC values, scaled to `quant` when the
// neighbour's quantiser differs. Macroblocks before `bound` (the first of
// the video packet) count as missing.
int mrv_ac_dc_predict(mrv_macroblock* mbs, int x, int y, int mb_width, int block, int quant, int dc_scaler,
                      int16_t predictors[8], int bound);
// Adds the predictors to the block's quantised coefficients along the
// macroblock's stored direction and keeps its pred_values.
void mrv_ac_dc_reconstruct(mrv_macroblock* mb, int block, int16_t* coeffs, int dc_scaler,
                           const int16_t predictors[8]);
// Whether intra DCs are coded apart (DC size and differential) at the
// running quantiser `dc_vlc_quant`, or as the first coefficient.
bool mrv_intra_dc_apart(const mrv_decoder* dec);
// One intra DC differential of block `block` (luma below 4).
int mrv_read_intra_dc(mrv_bitstream* bs, int block);
// One intra macroblock (its record's quant and cbp set) into `image`, after
// mrv_prepare_dc_idct for the VOP.
void mrv_decode_intra_mb(mrv_decoder* dec, mrv_image* image, int x, int y, int ac_pred_flag);
// Makes the decoder's table of DC-only transforms for the inverse DCT that
// the kernel table holds now, unless it has it already: for each dequantised
// DC value -2048..2047, the one value that the kernel gives every sample of
// the block with only that DC, or MRV_DC_IDCT_NOT_FLAT where the samples
// differ. Intra blocks without AC coefficients take their samples from it;
// the other intra blocks of the VOP use the same kernel. Without memory for
// the table every block takes the whole transform.
void mrv_prepare_dc_idct(mrv_decoder* dec);

// Data partitioning keeps in the `dquant` word of a macroblock, between the
// partitions of its packet, whether its intra DCs were coded apart (and
// then their differentials in the blocks' pred_values[i][0]).
enum { MRV_PARTITION_DC_APART = 2 };
// The running quantiser after a macroblock of `mode`: its dquant is read
// for modes 1 and 4; the quantiser intra_dc_vlc_thr is compared with
// follows on (the previous macroblock's, the macroblock's own for the first
// intra macroblock of a packet).
void mrv_update_quant(mrv_decoder* dec, int* quant, int mode);
// The macroblocks of one data-partitioned packet (I- or P-VOP); false when
// it shows damage.
bool mrv_decode_partitioned_packet(mrv_decoder* dec, int first, int end, uint64_t marker_bit, int* quant);
// A macroblock whose data is lost: the reference picture's in its place.
void mrv_conceal_mb(mrv_decoder* dec, int x, int y);
// The vector(s) of inter macroblock (x, y) (its mode set): one, copied to
// the four blocks, or four.
void mrv_read_mvs(mrv_decoder* dec, int x, int y);
// Availability of the vector candidates of macroblock (x, y): inside the
// picture and inside the packet.
int mrv_vector_availability(const mrv_decoder* dec, int x, int y);

int mrv_decode_ivop(mrv_decoder* dec);
int mrv_decode_pvop(mrv_decoder* dec);
void mrv_decode_inter_mb(mrv_decoder* dec, mrv_image* cur, const mrv_image* ref, int x, int y);
// Copies `count` macroblocks of row y from column x on from `ref` into `cur`.
void mrv_copy_mbs(mrv_image* cur, const mrv_image* ref, int x, int y, int count);
