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
  uint32_t vop_coding_type;  // 0 I, 1 P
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
  mrv_image cur;  // the picture being coded, overwritten with its reconstruction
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
  int analysis_started;
  uint8_t* prev_luma;  // the previous input luma, width x height
  mrv_image avg_images[6];
  uint16_t* avg_sums[3];
  int avg_fill;
  int avg_count;
  int* analysis;  // the context's analysis block
};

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
