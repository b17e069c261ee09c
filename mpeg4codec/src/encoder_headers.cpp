// The stream headers of the encoder: the visual object sequence, visual
// object, video object and layer headers in front of every I-VOP, the VOP
// header, and the VOP time.
#include "encoder.h"
#include "vop_type.h"

namespace {

// Each is written as 32 bits after byte alignment, giving the 0x000001xx start codes.
enum : uint32_t {
  kVisualObjectSequenceCode = 0x1B0,
  kVisualObjectCode = 0x1B5,
  kVideoObjectCode = 0x100,
  kVideoObjectLayerCode = 0x120,
  kVopCode = 0x1B6,
};

// The sprite_enable value for which the warping fields and the rounding type are written.
constexpr uint32_t kSpriteGmc = 2;

}  // namespace

void mrv_set_stream_words(mrv_encoder* enc, int quantizer) {
  mrv_stream_words& w = enc->words;
  // Value-initialisation zeroes every word. Fields not set below, such as sprite_enable,
  // quant_type, not_8_bit and is_object_layer_identifier, stay 0, and the header writers read them
  // as they are.
  w = mrv_stream_words{};
  w.profile_and_level_indication = 0xF4;
  w.visual_object_verid = 1;
  w.video_object_type_indication = 1;  // simple object
  w.video_object_layer_verid = 1;
  w.aspect_ratio_info = 1;  // square pixels
  w.low_delay = 1;
  // 25 ticks per second and one tick per VOP.
  w.vop_time_increment_resolution = 25;
  w.fixed_vop_time_increment = 1;
  w.no_of_sprite_warping_points = 1;
  w.sprite_warping_accuracy = 3;
  w.quant_precision = 5;
  w.bits_per_pixel = 8;
  w.vop_coded = 1;
  w.vop_quant = uint32_t(quantizer);
  w.vop_fcode_forward = 1;
  w.vop_fcode_backward = 2;
}

void mrv_write_vol_headers(mrv_encoder* enc) {
  mrv_bitstream* bs = &enc->bits;
  mrv_stream_words& w = enc->words;

  mrv_bits_align_zero(bs);
  mrv_bits_put(bs, kVisualObjectSequenceCode, 32);
  mrv_bits_put(bs, w.profile_and_level_indication, 8);

  mrv_bits_align_zero(bs);
  mrv_bits_put(bs, kVisualObjectCode, 32);
  mrv_bits_put(bs, 1, 1);  // is_visual_object_identifier
  mrv_bits_put(bs, w.visual_object_verid, 4);
  mrv_bits_put(bs, w.visual_object_priority, 3);
  mrv_bits_put(bs, 1, 4);  // visual_object_type: video
  mrv_bits_put(bs, 0, 1);  // video_signal_type
  // Stuffing up to the next byte boundary before the video object start code.
  mrv_bits_next_start_code(bs);

  // The object id goes in the low bits of the start code.
  mrv_bits_put(bs, kVideoObjectCode | w.video_object_id, 32);

  mrv_bits_align_zero(bs);
  mrv_bits_put(bs, kVideoObjectLayerCode | w.video_object_layer_id, 32);
  mrv_bits_put(bs, 0, 1);  // random_accessible_vol
  mrv_bits_put(bs, w.video_object_type_indication, 8);
  mrv_bits_put(bs, w.is_object_layer_identifier, 1);
  if (w.is_object_layer_identifier) {
    mrv_bits_put(bs, w.video_object_layer_verid, 4);
    mrv_bits_put(bs, w.video_object_layer_priority, 3);
  } else {
    // Without a layer identifier the layer takes the visual object's verid, and verid1 below picks
    // the syntax from it.
    w.video_object_layer_verid = w.visual_object_verid;
  }
  const bool verid1 = w.video_object_layer_verid == 1;
  mrv_bits_put(bs, w.aspect_ratio_info, 4);
  mrv_bits_put(bs, 1, 1);  // vol_control_parameters
  mrv_bits_put(bs, 1, 2);  // chroma_format 4:2:0
  mrv_bits_put(bs, w.low_delay, 1);
  mrv_bits_put(bs, 0, 1);  // vbv_parameters
  mrv_bits_put(bs, 0, 2);  // video_object_layer_shape: rectangular
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, w.vop_time_increment_resolution, 16);
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, 1, 1);  // fixed_vop_rate
  // The same bit count is used for vop_time_increment in every VOP header.
  mrv_bits_put(bs, w.fixed_vop_time_increment, int(mrv_time_increment_bits(int(w.vop_time_increment_resolution))));
  mrv_bits_put(bs, 1, 1);  // marker
  // Only the low 13 bits of each dimension are written.
  mrv_bits_put(bs, uint32_t(enc->width) & 0x1FFF, 13);
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, uint32_t(enc->height) & 0x1FFF, 13);
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, 0, 1);  // interlaced
  mrv_bits_put(bs, 1, 1);  // obmc_disable
  // One bit under verid 1, two bits otherwise.
  mrv_bits_put(bs, w.sprite_enable, verid1 ? 1 : 2);
  if (!verid1 && w.sprite_enable == kSpriteGmc) {
    mrv_bits_put(bs, w.no_of_sprite_warping_points, 6);
    mrv_bits_put(bs, w.sprite_warping_accuracy, 2);
    mrv_bits_put(bs, 0, 1);  // sprite_brightness_change
  }
  mrv_bits_put(bs, w.not_8_bit, 1);
  if (w.not_8_bit) {
    mrv_bits_put(bs, w.quant_precision, 4);
    mrv_bits_put(bs, w.bits_per_pixel, 4);
  } else {
    // These are the values a decoder assumes when not_8_bit is 0. quant_precision is reset because
    // it sets the width of vop_quant in the VOP header.
    w.quant_precision = 5;
    w.bits_per_pixel = 8;
  }
  mrv_bits_put(bs, w.quant_type, 1);
  if (w.quant_type) {
    mrv_bits_put(bs, 0, 1);  // load_intra_quant_mat
    mrv_bits_put(bs, 0, 1);  // load_nonintra_quant_mat
  }
  if (verid1) {
    // quarter_sample is not coded under verid 1, so it is cleared.
    w.quarter_sample = 0;
  } else {
    mrv_bits_put(bs, w.quarter_sample, 1);
  }
  mrv_bits_put(bs, 1, 1);  // complexity_estimation_disable
  mrv_bits_put(bs, 1, 1);  // resync_marker_disable
  mrv_bits_put(bs, 0, 1);  // data_partitioned
  if (!verid1) {
    mrv_bits_put(bs, 0, 1);  // newpred_enable
    mrv_bits_put(bs, 0, 1);  // reduced_resolution_vop_enable
  }
  mrv_bits_put(bs, 0, 1);  // scalability
  mrv_bits_next_start_code(bs);
}

void mrv_vop_time(mrv_encoder* enc) {
  mrv_stream_words& w = enc->words;
  const uint32_t resolution = w.vop_time_increment_resolution;
  // With resolution 25, reference 20 and counter 26: increment 26 % 25 = 1, and modulo_time_base
  // 26/25 - 20/25 = 1, so one 1 bit is written.
  w.vop_time_increment = w.time_counter % resolution;
  w.modulo_time_base = w.time_counter / resolution - w.time_reference / resolution;
}

void mrv_vop_time_advance(mrv_encoder* enc) {
  mrv_stream_words& w = enc->words;
  const uint32_t resolution = w.vop_time_increment_resolution;
  // Counter 49 gives reference 49 and counter 50; whole is 25, which leaves 24 and 25.
  // mrv_vop_time then gives increment 0 and modulo_time_base 1.
  w.time_reference = w.time_counter;
  w.time_counter += w.fixed_vop_time_increment;
  // Only the seconds between the two matter: drop the whole seconds before
  // the reference so that the counter never wraps.
  const uint32_t whole = w.time_reference / resolution * resolution;
  w.time_reference -= whole;
  w.time_counter -= whole;
}

void mrv_write_vop_header(mrv_encoder* enc) {
  mrv_bitstream* bs = &enc->bits;
  const mrv_stream_words& w = enc->words;
  mrv_bits_align_zero(bs);
  mrv_bits_put(bs, kVopCode, 32);
  mrv_bits_put(bs, w.vop_coding_type, 2);
  // One 1 bit for each whole second between reference and counter, then the 0 that ends them.
  for (uint32_t i = 0; i < w.modulo_time_base; ++i) mrv_bits_put_one(bs);
  mrv_bits_put(bs, 0, 1);  // the end of modulo_time_base
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, w.vop_time_increment, int(mrv_time_increment_bits(int(w.vop_time_increment_resolution))));
  mrv_bits_put(bs, 1, 1);  // marker
  mrv_bits_put(bs, w.vop_coded, 1);
  // A VOP marked not coded ends after this bit.
  if (!w.vop_coded) return;
  // vop_rounding_type only for P-VOPs and for sprite VOPs that use GMC.
  if (w.vop_coding_type == kPVop || (w.vop_coding_type == kSpriteVop && w.sprite_enable == kSpriteGmc)) {
    mrv_bits_put(bs, w.vop_rounding_type, 1);
  }
  mrv_bits_put(bs, w.intra_dc_vlc_thr, 3);
  // The width is quant_precision, which is 5 unless not_8_bit is set.
  mrv_bits_put(bs, w.vop_quant, int(w.quant_precision));
  // The forward fcode goes in every non-I VOP; the backward fcode only in B-VOPs.
  if (w.vop_coding_type != kIVop) mrv_bits_put(bs, w.vop_fcode_forward, 3);
  if (w.vop_coding_type == kBVop) mrv_bits_put(bs, w.vop_fcode_backward, 3);
}
