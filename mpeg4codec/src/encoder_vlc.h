// The encoder's variable-length codes: the constant code tables of the
// macroblock layer, the coefficient codes with the three escape modes worked
// out in advance, and the writers of coefficient blocks, intra DC
// differences and motion vector differences.
//
// Every table is made from the code lists and coefficient rows that the
// decoder reads with (vlc_codes.h, vlc.h), so what the encoder writes is what
// the decoder's readers take back.
#pragma once

#include <cstdint>

#include "mrv/bitstream.h"

struct mrv_code {
  uint32_t length;  // bits
  uint32_t code;    // right-aligned
};

// MCBPC of I-VOPs by cbpc * 4 + type (1 for mode 3, 2 for mode 4); index 0
// holds the stuffing code, indexes of no mode {0, 0}.
constexpr int MRV_MCBPC_INTRA_CODES = 15;
extern const mrv_code (&mrv_mcbpc_intra_codes)[MRV_MCBPC_INTRA_CODES];
// MCBPC of P-VOPs by cbpc * 8 + mode (0..4); indexes of no mode {0, 0}.
constexpr int MRV_MCBPC_INTER_CODES = 29;
extern const mrv_code (&mrv_mcbpc_inter_codes)[MRV_MCBPC_INTER_CODES];
// CBPY by the four luma bits as written (intra as they are, inter 15 minus them).
extern const mrv_code (&mrv_cbpy_codes)[16];
// motion_code -32..32 at motion_code + 32, the sign bit included.
extern const mrv_code (&mrv_mv_codes)[65];
// An intra DC difference -255..255 at difference + 255: the DC size code
// followed by the size bits of the difference (a negative one as the ones'
// complement of its magnitude).
extern const mrv_code (&mrv_dc_luma_codes)[511];
extern const mrv_code (&mrv_dc_chroma_codes)[511];

// Coefficient codes [last + 2 * intra][l][run]: inter l = level + 32 for
// levels -32..31 with the sign as the code's last bit; intra l = |level| for
// 0..63 with the sign bit left 0. A length of MRV_COEFF_NO_CODE marks a
// pair the writer codes with escape 3 itself.
constexpr uint32_t MRV_COEFF_NO_CODE = 128;
extern mrv_code mrv_coeff_codes[4][64][64];

// Fills mrv_coeff_codes (and the decoder's escape limits it is made from)
// once per process; thread-safe, every encoder init calls it.
void mrv_build_coeff_codes();

// The 30-bit escape-3 code of (last, run, level), level -2047..2047.
inline uint32_t mrv_escape3_code(int last, int run, int level) {
  return ((uint32_t(last << 6 | run)) << 14) | ((uint32_t(level) & 0xFFF) << 1) | 0x1E02001;
}

// The run/level/last events of one block in `scan` order: intra from
// position 1 (its DC is written apart), inter from 0. The positions they
// cover hold at least one nonzero level.
void mrv_write_intra_coeffs(mrv_bitstream* bs, const int16_t block[64], const uint16_t scan[64]);
void mrv_write_inter_coeffs(mrv_bitstream* bs, const int16_t block[64], const uint16_t scan[64]);

// The DC level that intra prediction and the stream work with: the
// quantised DC of pixels lies in 0..255, and a transform a unit off at
// black or white must not leave it.
inline int mrv_intra_dc_level(int quantised_dc) { return quantised_dc < 0 ? 0 : quantised_dc > 255 ? 255 : quantised_dc; }

// An intra DC difference -255..255 of block `block` (luma below 4).
void mrv_write_intra_dc(mrv_bitstream* bs, int difference, int block);

// One vector component against its predictor (half samples), with the
// VOP's forward f_code 1..7: the difference wrapped into the f_code's
// range, its motion code and, for an f_code above 1, the residual bits.
void mrv_write_mv_component(mrv_bitstream* bs, int component, int predictor, int fcode);
