// The MPEG-4 decoder's private state and its operations.
#pragma once

#include <cstdint>

#include "mrv/bitstream.h"
#include "mrv/codec.h"
#include "mrv/image.h"
#include "mrv/kernels.h"

enum mrv_mb_mode {
  MRV_MODE_NOT_CODED = -1,
  MRV_MODE_INTER = 0,
  MRV_MODE_INTER_Q = 1,
  MRV_MODE_INTER4V = 2,
  MRV_MODE_INTRA = 3,
  MRV_MODE_INTRA_Q = 4,
};

struct mrv_vector {
  int x;  // half samples
  int y;
};

// One macroblock of the picture, shared by the decoder and the encoder.
struct mrv_macroblock {
  int mode;             // mrv_mb_mode
  mrv_vector mvs[4];    // vectors of the four luma blocks; zero for intra and not coded
  mrv_vector pmvs[4];   // encoder: predicted vector of each coded vector
  int blk_sad[4];       // encoder: best cost of each 8x8 block
  int mb_sad;           // encoder: cost of the zero vector
  int quant;
  int dquant;           // decoder: data-partitioning flags between partitions (macroblock.h)
  int cbp;              // bit 5 - i: block i has coefficients
  int16_t pred_values[6][15];  // per block: DC x scaler, first row 1..7, first column 8..56
  int acpred_directions[6];    // 0 none, 1 from above, 2 from the left
};

// What the VOS, VO and VOL headers set. A VOL is read into a copy and
// committed only when the whole header is good.
struct mrv_vol_fields {
  int profile_and_level_indication;
  int visual_object_verid;
  int visual_object_priority;
  int video_object_id;
  int video_object_layer_id;
  int video_object_type_indication;
  int is_object_layer_identifier;
  int video_object_layer_verid;
  int video_object_layer_priority;
  int aspect_ratio_info;
  int low_delay;
  int vop_time_increment_resolution;
  int fixed_vop_time_increment;
  int sprite_enable;
  int no_of_sprite_warping_points;
  int sprite_warping_accuracy;
  int not_8_bit;
  int quant_precision;
  int bits_per_pixel;
  int quant_type;
  int quarter_sample;
  int vop_coding_type;  // of the last VOP header: kIVop, kPVop, kBVop or kNotCodedVop (vop_type.h)
  int resync_marker_disable;  // 0: VOPs may be split into video packets
  int data_partitioned;
  int reversible_vlc;
};

// What a VOP header sets.
struct mrv_vop_fields {
  int modulo_time_base;  // the count of 1 bits
  int vop_time_increment;
  int vop_coded;
  int vop_rounding_type;
  int intra_dc_vlc_thr;
  int vop_quant;  // 1..31
  int vop_fcode_forward;
  int vop_fcode_backward;
};

// The private state behind `priv_data`; zeroed and 64-byte aligned by
// mrv_open. Used by the thread that drives the context.
struct mrv_decoder {
  alignas(16) int16_t dct_blocks[6 * 64];  // dequantised, transformed blocks of the macroblock
  alignas(16) int16_t coeff_blocks[6 * 64];  // quantised coefficients of the macroblock
  alignas(16) uint8_t mc_buffer[384];  // prediction: luma 16x16 stride 16, U at 256, V at 320 (stride 8)
  mrv_codec_context* context;
  mrv_bitstream bs;
  int width;  // pixels: from the context at init, from each good VOL header afterwards
  int height;
  int mb_width;  // width >> 4
  int mb_height;
  mrv_image cur;  // the picture being decoded, MRV_FMT_PLANAR
  mrv_image ref;  // the reference picture
  mrv_macroblock* mbs;  // mb_width x mb_height records, 64-byte aligned
  mrv_vol_fields vol;
  mrv_vop_fields vop;
  int dc_vlc_quant;  // the running quantiser that intra_dc_vlc_thr is compared with
  int packet_first;  // first macroblock of the video packet being decoded
  // While a VOP is decoded: the caller's picture that each finished row of
  // macroblocks is converted into (null: the picture is converted whole
  // afterwards), and the rows converted so far.
  mrv_picture* row_output;
  int rows_output;
  // The inverse DCT of this VOP's intra blocks and, for it, the samples of
  // DC-only blocks by dequantised DC + 2048 (4096 values; null until the
  // first VOP, or when it could not be allocated). See mrv_prepare_dc_idct.
  mrv_idct_fn* dc_idct_kernel;
  int16_t* dc_idct;
};
// In dc_idct: the block's samples are not all one value.
constexpr int16_t MRV_DC_IDCT_NOT_FLAT = INT16_MIN;

constexpr int MRV_DECODER_PRIVATE_SIZE = 11376;
static_assert(sizeof(mrv_decoder) <= MRV_DECODER_PRIVATE_SIZE, "the decoder state must fit private_size");

int mrv_decoder_init(mrv_codec_context* context);
int mrv_decoder_decode(mrv_codec_context* context, mrv_picture* picture, int* consumed, const uint8_t* data,
                       int length);
int mrv_decoder_close(mrv_codec_context* context);
// Converts the rows of macroblocks from rows_output up to `rows` (exclusive)
// of the current picture into row_output, when there is one.
void mrv_output_mb_rows(mrv_decoder* dec, int rows);
// Re-makes the macroblock array and images at the decoder's size; on
// failure the decoder is left with neither (and a size of 0 x 0 macroblocks).
int mrv_decoder_resize(mrv_codec_context* context);

// Reads headers from the decoder's reader until a complete VOL header (-1,
// `last_parse` -1) or VOP header (its coding type, 4 when not coded), or a
// negative mrv_header_error. The reader stands after the last header bit.
int mrv_parse_headers(mrv_codec_context* context);
// Bits of vop_time_increment: the width of (resolution - 1), at least 1.
uint32_t mrv_time_increment_bits(int resolution);
