// The MPEG-4 encoder's private state and the stream headers it writes.
//
// The state lives in the context's private block, which mrv_open allocates
// 64-byte aligned and zeroed. One context serves one thread at a time.
#pragma once

#include <cstdint>

#include "bitwriter.h"
#include "decoder.h"
#include "encoder_vlc.h"
#include "mrv/codec.h"
#include "mrv/image.h"

// The syntax values of the stream headers, in stream order. Fixed at init
// except the VOP coding type, the time fields and the quantiser.
struct mrv_stream_words {
  uint32_t profile_and_level_indication;
  uint32_t visual_object_verid;
  uint32_t visual_object_priority;
  uint32_t video_object_id;
  uint32_t video_object_layer_id;
  uint32_t video_object_type_indication;
  uint32_t is_object_layer_identifier;
  uint32_t video_object_layer_verid;
  uint32_t video_object_layer_priority;
  uint32_t aspect_ratio_info;
  uint32_t low_delay;
  uint32_t vop_time_increment_resolution;
  uint32_t fixed_vop_time_increment;
  uint32_t sprite_enable;
  uint32_t no_of_sprite_warping_points;
  uint32_t sprite_warping_accuracy;
  uint32_t not_8_bit;
  uint32_t quant_precision;
  uint32_t bits_per_pixel;
  uint32_t quant_type;
  uint32_t quarter_sample;
  uint32_t vop_coding_type;  // kIVop or kPVop (vop_type.h)
  uint32_t time_counter;     // time of the next VOP, in 1/resolution seconds
  uint32_t time_reference;   // time of the VOP before it (the modulo time base counts from its second)
  uint32_t modulo_time_base;
  uint32_t vop_time_increment;
  uint32_t vop_coded;
  uint32_t vop_rounding_type;
  uint32_t intra_dc_vlc_thr;
  uint32_t vop_quant;  // the quantiser of the next VOP, 1..31
  uint32_t vop_fcode_forward;
  uint32_t vop_fcode_backward;
};

struct mrv_encoder {
  alignas(16) int16_t dct[6][64];  // the macroblock's blocks: pixels or residual, transform, dequantised
  alignas(16) int16_t qcoeff[6][64];  // quantised coefficients as written (intra DC as its difference)
  mrv_codec_context* context;
  alignas(16) uint8_t pred_u[64];  // motion-compensated chroma prediction, stride 8
  alignas(16) uint8_t pred_v[64];
  int bit_rate;
  int frame_rate;
  mrv_bitstream bits;  // the writer over the caller's output buffer
  int width;
  int height;
  int mb_cols;
  int mb_rows;
  mrv_image cur;  // the picture being coded (zero-copy input excepted), overwritten with its reconstruction
  mrv_image ref;  // the reconstruction of the previous picture
  uint8_t* ref_planes[4];  // reference luma: full, horizontal, vertical and diagonal half-sample phases
  const mrv_code* dc_luma_codes;
  const mrv_code* dc_chroma_codes;
  const uint16_t* scan[3];  // by AC prediction direction
  mrv_macroblock* mbs;       // the picture being coded
  mrv_macroblock* prev_mbs;  // the previous picture
  int frames_since_intra;
  int rc_quant;
  int rc_initial_quant;
  int rc_enabled;
  int rc_band_percent;
  mrv_stream_words words;
  mrv_code mcbpc_intra_codes[MRV_MCBPC_INTRA_CODES];
  mrv_code mcbpc_inter_codes[MRV_MCBPC_INTER_CODES];
  mrv_code cbpy_codes[16];
  int analysis_started;  // a picture has been coded: prev_luma holds its input
  uint8_t* prev_luma;  // the previous coded picture's input luma, width x height
  uint8_t* next_luma;  // the analysis's change map, then the input luma of the picture being coded
  mrv_image avg_images[6];
  uint16_t* avg_sums[3];
  int avg_fill;
  int avg_count;
  int* analysis;  // the context's analysis block
  // The plane blocks init allocated for cur and ref. With zero-copy input
  // they circulate through the caller's record, so close frees these, not
  // whatever cur and ref hold then.
  uint8_t* owned_planes[6];
};

// The motion search of one P-VOP, cleared before its first macroblock.
// Vectors are in half samples.
struct mrv_search;
// Checks one vector for the running search: rejected outside the range,
// else its cost replaces *current_best (and the vector *current_mv, the
// direction code `direction`) when lower.
typedef void mrv_check_fn(mrv_search* s, int vx, int vy, int direction);

struct mrv_search {
  const uint8_t* cur_y;     // current luma at the macroblock or 8x8 block searched
  const uint8_t* phase[4];  // the reference phases there: full, horizontal, vertical, diagonal
  int max_x;
  int min_x;
  int max_y;
  int min_y;
  int stride[3];  // luma stride (width): phase addressing, then both operands of the difference
  int lambda16;
  int lambda8;
  mrv_check_fn* check;
  mrv_vector best16_mv;
  mrv_vector best8_mv[4];
  mrv_vector* current_mv;
  mrv_vector pred16;
  mrv_vector pred8[4];
  mrv_vector* current_pred;
  int zero16;  // cost of the zero vector in the 16x16 search
  int best16;
  int best8[4];
  int* current_best;
  uint32_t direction;  // direction code of the last check that improved
  int four_vectors;    // the 8x8 searches ran for this macroblock
  int threshold;       // early stop of the 16x16 search, 512..1024
  mrv_vector candidates[7];  // the zero vector first
  int candidate_count;
  const uint8_t* cur_u;
  const uint8_t* cur_v;
  const uint8_t* ref_y;  // reference planes at the macroblock (zero vector)
  const uint8_t* ref_u;
  const uint8_t* ref_v;
};

// ---- the frame driver ----

int mrv_encoder_init(mrv_codec_context* ctx);
int mrv_encoder_encode(mrv_codec_context* ctx, uint8_t* out, int out_capacity, mrv_enc_frame* frame);
int mrv_encoder_close(mrv_codec_context* ctx);
// The quantiser of the next VOP after a P-VOP of `coded_bytes`, kept in
// rc_quant: unchanged with rate control off, else one step toward the
// byte target per picture, within 4..15.
int mrv_rate_control(mrv_encoder* enc, int32_t coded_bytes, int32_t force_initial);
// Compares the input luma with the previous coded picture's and counts the
// 4x2 (4x4 from width 400) blocks that changed; returns the hits inside the
// regions. Writes only next_luma.
int mrv_motion_analysis(mrv_encoder* enc, const mrv_image* cur);
// After the picture is coded: its luma becomes the previous one and the
// hits go to analysis word 2.
void mrv_motion_analysis_keep(mrv_encoder* enc, int hits);
// The frame-averaging routines over three planes of the encoder's size
// (chroma a quarter of the luma count); the frame driver runs none of
// them.
void mrv_avg_subtract(uint16_t* sums[3], uint8_t* planes[3], int width, int height);
void mrv_avg_add_difference(uint16_t* sums[3], uint8_t* new_planes[3], uint8_t* old_planes[3], int width,
                            int height);
void mrv_avg_accumulate5(uint8_t* out_planes[3], uint16_t* sums[3], uint8_t* new_planes[3],
                         uint8_t* old_planes[3], int width, int height);
void mrv_avg_output(uint8_t* out_planes[3], uint16_t* sums[3], int count, int width, int height);

// ---- macroblock coding ----

// One VOP of the picture `src` into enc->bits, its reconstruction into
// `rec` (the encoder's layout; it may be `src` itself); the byte count, or
// MRV_ERR_OUTPUT_FULL.
int mrv_encode_ivop(mrv_encoder* enc, const mrv_image* src, mrv_image* rec);
int mrv_encode_pvop(mrv_encoder* enc, const mrv_image* src, mrv_image* rec);
// Block work of one macroblock: blocks 0-3 luma (stride `stride`), 4 and 5
// chroma (stride / 2); inter predictions have the luma stride, chroma 8.
void mrv_mb_transform_intra(int16_t qcoeff[6][64], mrv_encoder* enc, const uint8_t* const blocks[6], int stride,
                            int quant);
void mrv_mb_reconstruct_intra(int16_t qcoeff[6][64], mrv_encoder* enc, uint8_t* const blocks[6], int stride,
                              int quant);
// The coded block pattern (bit 5 - i for block i).
int mrv_mb_transform_inter(int16_t qcoeff[6][64], mrv_encoder* enc, const uint8_t* const blocks[6],
                           const uint8_t* const preds[6], int stride, int quant);
void mrv_mb_reconstruct_inter(int16_t qcoeff[6][64], mrv_encoder* enc, uint8_t* const blocks[6],
                              const uint8_t* const preds[6], int stride, int quant, int cbp);
// Intra DC prediction of an intra macroblock: keeps each block's
// predictors in its record, replaces the quantised DCs by their
// differences, clears the AC prediction directions, sets the cbp.
void mrv_intra_prediction(mrv_macroblock* mbs, int mb_x, int mb_y, int mb_cols, int16_t qcoeff[6][64]);
void mrv_store_intra_predictors(mrv_macroblock* mb, int block, int16_t qcoeff[64], const int16_t predictors[8]);
// Mode, vectors, predictors and costs of an inter macroblock at luma (x, y)
// after its motion search.
void mrv_mode_decision(mrv_macroblock* mb, mrv_search* search, int16_t qcoeff[6][64], int x, int y);
// 1 when all six blocks quantise to zero against the reference at the
// zero vector.
int mrv_skip_test(mrv_search* search, int16_t qcoeff[6][64], int quant, int x, int y);
void mrv_write_mb(mrv_encoder* enc, mrv_macroblock* mb);
void mrv_write_inter_mb(mrv_encoder* enc, mrv_macroblock* mb);

// ---- motion estimation ----

extern const int mrv_lambda16[32];
extern const int mrv_lambda8[32];
// Bits of a vector difference d = -64..63 at d + 64, sign included.
extern const int (&mrv_mv_bits)[128];

// The horizontal, vertical and diagonal half-sample phases of the
// reference luma (ref_planes[1..3]; ref_planes[0] becomes its luma).
void mrv_build_phases(mrv_encoder* enc);
// The candidate vectors of macroblock (mb_x, mb_y), the zero vector first,
// and its predictor; the count (1..7).
int mrv_me_candidates(mrv_vector* pred, mrv_vector cands[7], const mrv_macroblock* mbs,
                      const mrv_macroblock* prev_mbs, int mb_cols, int mb_rows, int mb_x, int mb_y);
mrv_vector mrv_predict_block_mv(const mrv_macroblock* mbs, int mb_cols, int mb_x, int mb_y, int block);
// x and y in macroblocks.
void mrv_mb_threshold16(mrv_search* s, const mrv_macroblock* mbs, int mb_cols, int x, int y);
// The search range of an n x n block at luma (px, py).
void mrv_search_range(mrv_search* s, const mrv_encoder* enc, int px, int py, int n);
mrv_check_fn mrv_check16;
mrv_check_fn mrv_check16_halfpel;
mrv_check_fn mrv_check8;
mrv_check_fn mrv_check8_halfpel;
mrv_check_fn mrv_check16_plain;
mrv_check_fn mrv_check8_plain;
int mrv_search16(mrv_search* s);
int mrv_search8(mrv_search* s);
void mrv_halfpel_refine(mrv_search* s);
// Searches the encoder does not run.
int mrv_search16_alt(mrv_search* s);
int mrv_diamond_search(mrv_search* s);
void mrv_square_refine(mrv_search* s);
// The whole motion estimation of the macroblock at luma (x, y) of `src`.
void mrv_motion_estimate(mrv_encoder* enc, const mrv_image* src, mrv_search* s, int x, int y);

// Sets the header words to their values at init, with `quantizer` as the
// first VOP's quantiser.
void mrv_set_stream_words(mrv_encoder* enc, int quantizer);
// The visual object sequence, visual object, video object and video object
// layer headers (written before every I-VOP), for the encoder's width and
// height.
void mrv_write_vol_headers(mrv_encoder* enc);
// The modulo_time_base and vop_time_increment of the next VOP.
void mrv_vop_time(mrv_encoder* enc);
// Moves the time on by one picture (fixed_vop_time_increment); called
// after each VOP that was coded.
void mrv_vop_time_advance(mrv_encoder* enc);
// The VOP header for `vop_coding_type` (after mrv_vop_time).
void mrv_write_vop_header(mrv_encoder* enc);
