// The stream header parser: start codes, the visual object sequence and
// visual object headers, the video object layer (VOL), group of VOPs and
// VOP headers of an MPEG-4 part 2 elementary stream, within the subset the
// decoder handles (rectangular, progressive, 8-bit, standard matrices, no
// sprites, no quarter samples, no reversible codes or scalability tools).
#include "decoder.h"
#include "vop_type.h"

// Counts the bits needed to hold resolution - 1, with a floor of 1. For example, resolution 30
// gives v = 29 (binary 11101), so 5 bits. Resolution 1, 0 or a negative value skips the loop and
// gets 1. The 16-bit resolution field caps the result at 16.
uint32_t mrv_time_increment_bits(int resolution) {
  uint32_t bits = 0;
  for (uint32_t v = resolution > 1 ? uint32_t(resolution - 1) : 0; v != 0; v >>= 1) ++bits;
  return bits > 0 ? bits : 1;
}

namespace {

// Start code values as mrv_bits_show(bs, 32) returns them, with the 0x000001 prefix in the upper
// 24 bits. The video object range 0x100..0x11F and the VOL range 0x120..0x12F are matched by range
// in mrv_parse_headers.
enum : uint32_t {
  kVisualObjectSequence = 0x1B0,
  kSequenceEnd = 0x1B1,
  kUserData = 0x1B2,
  kGroupOfVops = 0x1B3,
  kVisualObject = 0x1B5,
  kVop = 0x1B6,
};


// The sum is taken in 64 bits so that adding 4 cannot wrap. Every pass of mrv_parse_headers and
// every byte skipped in user data needs this test to pass.
bool FourBytesLeft(const mrv_bitstream* bs) { return uint64_t(mrv_bits_consumed(bs)) + 4 <= bs->length; }

// The start code is skipped unread. profile_and_level_indication is stored before the studio
// check, so a rejected stream still leaves its value in dec->vol.
int ParseVisualObjectSequence(mrv_decoder* dec) {
  mrv_bitstream* bs = &dec->bs;
  mrv_bits_skip(bs, 32);
  const int profile = int(mrv_bits_read(bs, 8));
  dec->vol.profile_and_level_indication = profile;
  // 0xE1..0xE8: the studio profiles.
  if (profile >= 0xE1 && profile <= 0xE8) return MRV_ERR_UNSUPPORTED;
  return 0;
}

// Moves byte by byte until the next 24 bits are the 0x000001 prefix. This leaves the stream on
// that start code, unconsumed, for the next pass of mrv_parse_headers.
int SkipUserData(mrv_bitstream* bs) {
  mrv_bits_skip(bs, 32);
  while (mrv_bits_show(bs, 24) != 1) {
    if (!FourBytesLeft(bs)) return MRV_ERR_END_OF_DATA;
    mrv_bits_skip(bs, 8);
  }
  return 0;
}

// Without an identifier the verid defaults to 1 and the priority keeps its old value. ParseVol
// later copies this verid when the VOL carries no verid of its own.
int ParseVisualObject(mrv_decoder* dec) {
  mrv_bitstream* bs = &dec->bs;
  mrv_bits_skip(bs, 32);
  if (mrv_bits_read(bs, 1)) {
    dec->vol.visual_object_verid = int(mrv_bits_read(bs, 4));
    dec->vol.visual_object_priority = int(mrv_bits_read(bs, 3));
  } else {
    dec->vol.visual_object_verid = 1;
  }
  // visual_object_type is only peeked, so a non-video type returns with those 4 bits still unread.
  if (mrv_bits_show(bs, 4) != 1) return MRV_ERR_NOT_VIDEO;
  mrv_bits_skip(bs, 4);
  if (mrv_bits_read(bs, 1)) return MRV_ERR_UNSUPPORTED;  // video_signal_type
  return 0;
}

// Reads a VOL header into a copy of the fields; the decoder and the context
// take the fields and the size only when the whole header is good.
int ParseVol(mrv_decoder* dec, mrv_codec_context* context, uint32_t code) {
  mrv_bitstream* bs = &dec->bs;
  mrv_vol_fields vol = dec->vol;
  mrv_bits_skip(bs, 32);
  // The low 4 bits of the start code give the layer id, for example 0x123 gives 3.
  vol.video_object_layer_id = int(code & 15);
  mrv_bits_skip(bs, 1);  // random_accessible_vol
  vol.video_object_type_indication = int(mrv_bits_read(bs, 8));
  if (vol.video_object_type_indication == 18) return MRV_ERR_FGS;
  vol.is_object_layer_identifier = int(mrv_bits_read(bs, 1));
  if (vol.is_object_layer_identifier) {
    vol.video_object_layer_verid = int(mrv_bits_read(bs, 4));
    vol.video_object_layer_priority = int(mrv_bits_read(bs, 3));
  } else {
    // Inherited from the visual object header. This value then decides the width of sprite_enable
    // and whether the quarter_sample, newpred and reduced-resolution flags are present.
    vol.video_object_layer_verid = vol.visual_object_verid;
  }
  vol.aspect_ratio_info = int(mrv_bits_read(bs, 4));
  // Only aspect_ratio_info 1 is accepted, so the extended pixel aspect fields never need to be
  // read.
  if (vol.aspect_ratio_info != 1) return MRV_ERR_UNSUPPORTED;
  if (mrv_bits_read(bs, 1)) {  // vol_control_parameters
    mrv_bits_skip(bs, 2);      // chroma_format
    vol.low_delay = int(mrv_bits_read(bs, 1));
    if (mrv_bits_read(bs, 1)) return MRV_ERR_UNSUPPORTED;  // vbv_parameters
  } else {
    vol.low_delay = 0;
  }
  // video_object_layer_shape must be 0 (rectangular). The skip after it passes a marker bit.
  if (mrv_bits_read(bs, 2) != 0) return MRV_ERR_SHAPE;
  mrv_bits_skip(bs, 1);
  vol.vop_time_increment_resolution = int(mrv_bits_read(bs, 16));
  if (vol.vop_time_increment_resolution == 0) return MRV_ERR_TIME_RESOLUTION;
  mrv_bits_skip(bs, 1);
  // The width of the fixed increment follows the resolution; for example, resolution 25 gives 5
  // bits. When fixed_vop_rate is 0, the field keeps the value copied from dec->vol.
  if (mrv_bits_read(bs, 1)) {  // fixed_vop_rate
    vol.fixed_vop_time_increment =
        int(mrv_bits_read(bs, mrv_time_increment_bits(vol.vop_time_increment_resolution)));
    if (vol.fixed_vop_time_increment == 0) return MRV_ERR_FIXED_INCREMENT;
  }
  mrv_bits_skip(bs, 1);
  // Each side is 13 bits between marker bits, so 1..8191 once zero is refused.
  const int width = int(mrv_bits_read(bs, 13));
  mrv_bits_skip(bs, 1);
  const int height = int(mrv_bits_read(bs, 13));
  mrv_bits_skip(bs, 1);
  if (width == 0 || height == 0) return MRV_ERR_SIZE_ZERO;
  if (mrv_bits_read(bs, 1)) return MRV_ERR_UNSUPPORTED;       // interlaced
  if (mrv_bits_read(bs, 1) != 1) return MRV_ERR_UNSUPPORTED;  // obmc_disable
  // sprite_enable is 1 bit for verid 1 and 2 bits otherwise. Only value 2, GMC, goes on to read
  // its warping parameters.
  vol.sprite_enable = int(mrv_bits_read(bs, vol.video_object_layer_verid == 1 ? 1 : 2));
  if (vol.sprite_enable == 1) return MRV_ERR_UNSUPPORTED;  // static sprites
  if (vol.sprite_enable == 2) {                            // GMC
    vol.no_of_sprite_warping_points = int(mrv_bits_read(bs, 6));
    vol.sprite_warping_accuracy = int(mrv_bits_read(bs, 2));
    if (mrv_bits_read(bs, 1)) return MRV_ERR_UNSUPPORTED;  // sprite_brightness_change
  }
  vol.not_8_bit = int(mrv_bits_read(bs, 1));
  // Without not_8_bit the defaults are quant_precision 5 and 8 bits per pixel. With it, only
  // precisions 3..9 and 8 bits pass.
  if (vol.not_8_bit) {
    vol.quant_precision = int(mrv_bits_read(bs, 4));
    if (vol.quant_precision < 3 || vol.quant_precision > 9) return MRV_ERR_UNSUPPORTED;
    vol.bits_per_pixel = int(mrv_bits_read(bs, 4));
    if (vol.bits_per_pixel != 8) return MRV_ERR_BITS_PER_PIXEL;
  } else {
    vol.quant_precision = 5;
    vol.bits_per_pixel = 8;
  }
  vol.quant_type = int(mrv_bits_read(bs, 1));
  // Loading either custom quantiser matrix is refused, so only the standard matrices are ever
  // used.
  if (vol.quant_type) {
    if (mrv_bits_read(bs, 1)) return MRV_ERR_INTRA_MATRIX;
    if (mrv_bits_read(bs, 1)) return MRV_ERR_INTER_MATRIX;
  }
  vol.quarter_sample = 0;
  if (vol.video_object_layer_verid != 1) {
    vol.quarter_sample = int(mrv_bits_read(bs, 1));
    if (vol.quarter_sample) return MRV_ERR_UNSUPPORTED;
  }
  // complexity_estimation_disable must be 1, so no complexity estimation header follows.
  if (mrv_bits_read(bs, 1) == 0) return MRV_ERR_COMPLEXITY;
  vol.resync_marker_disable = int(mrv_bits_read(bs, 1));
  vol.data_partitioned = int(mrv_bits_read(bs, 1));
  // reversible_vlc is present only with data partitioning, and is refused when set.
  vol.reversible_vlc = vol.data_partitioned ? int(mrv_bits_read(bs, 1)) : 0;
  if (vol.reversible_vlc) return MRV_ERR_PARTITIONED;
  if (vol.video_object_layer_verid != 1) {
    if (mrv_bits_read(bs, 1)) return MRV_ERR_NEWPRED;
    if (mrv_bits_read(bs, 1)) return MRV_ERR_REDUCED_RES;
  }
  mrv_bits_skip(bs, 1);  // scalability
  mrv_bits_align(bs);

  // The commit happens only here. size_changed is raised only when a side differs from the current
  // size, so a repeated VOL of the same size leaves it untouched.
  dec->vol = vol;
  if (width != dec->width || height != dec->height) {
    dec->width = context->width = width;
    dec->height = context->height = height;
    context->size_changed = 1;
  }
  // A completed VOL records -1 in last_parse and returns -1 as well; VOP parses return a coding
  // type or an error instead.
  context->last_parse = -1;
  return -1;
}

int ParseVop(mrv_decoder* dec, mrv_codec_context* context) {
  mrv_bitstream* bs = &dec->bs;
  mrv_vop_fields& vop = dec->vop;
  mrv_bits_skip(bs, 32);
  const int type = int(mrv_bits_read(bs, 2));
  // The coding type is stored before the sprite check, so a rejected sprite VOP still leaves its
  // type in dec->vol.
  dec->vol.vop_coding_type = type;
  if (type == kSpriteVop) return MRV_ERR_SPRITE_VOP;
  // Reads past the data yield zero bits, so the count ends there at the latest.
  int modulo_time_base = 0;
  while (mrv_bits_read(bs, 1)) ++modulo_time_base;
  vop.modulo_time_base = modulo_time_base;
  mrv_bits_skip(bs, 1);
  // The field width comes from the committed VOL resolution; for example, 30000 gives 15 bits.
  vop.vop_time_increment = int(mrv_bits_read(bs, mrv_time_increment_bits(dec->vol.vop_time_increment_resolution)));
  mrv_bits_skip(bs, 1);
  vop.vop_coded = int(mrv_bits_read(bs, 1));
  // A VOP that is not coded stops here. The type becomes kNotCodedVop, and last_parse keeps its
  // earlier value.
  if (!vop.vop_coded) {
    dec->vol.vop_coding_type = kNotCodedVop;
    return kNotCodedVop;
  }
  // vop_rounding_type is read only for P VOPs; other types keep the last value read.
  if (type == kPVop) vop.vop_rounding_type = int(mrv_bits_read(bs, 1));
  vop.intra_dc_vlc_thr = int(mrv_bits_read(bs, 3));
  // The field width is quant_precision, so 5 bits give 0..31. A zero is raised to 1.
  vop.vop_quant = int(mrv_bits_read(bs, uint32_t(dec->vol.quant_precision)));
  if (vop.vop_quant == 0) vop.vop_quant = 1;
  // Sprite VOPs have already returned, so the forward fcode is read for P and B VOPs, and the
  // backward fcode for B VOPs only.
  if (type != kIVop) vop.vop_fcode_forward = int(mrv_bits_read(bs, 3));
  if (type == kBVop) vop.vop_fcode_backward = int(mrv_bits_read(bs, 3));
  context->last_parse = type;
  return type;
}

}  // namespace

// Loops over start codes until a VOL or VOP header ends the call, or an error or a short buffer
// stops it. Each pass needs four bytes left, byte-aligns, and peeks 32 bits; headers that only
// update state go round again.
int mrv_parse_headers(mrv_codec_context* context) {
  auto* dec = static_cast<mrv_decoder*>(context->priv_data);
  mrv_bitstream* bs = &dec->bs;
  for (;;) {
    if (!FourBytesLeft(bs)) return MRV_ERR_END_OF_DATA;
    mrv_bits_align(bs);
    const uint32_t code = mrv_bits_show(bs, 32);
    int result = 0;
    if (code == kVisualObjectSequence) {
      result = ParseVisualObjectSequence(dec);
    } else if (code == kSequenceEnd) {
      mrv_bits_skip(bs, 32);
    } else if (code == kUserData) {
      result = SkipUserData(bs);
    } else if (code == kVisualObject) {
      result = ParseVisualObject(dec);
    } else if (code >= 0x100 && code <= 0x11F) {
      // Video object start codes carry the object id in their low 5 bits.
      dec->vol.video_object_id = int(code & 31);
      mrv_bits_skip(bs, 32);
    } else if (code >= 0x120 && code <= 0x12F) {
      return ParseVol(dec, context, code);
    } else if (code == kGroupOfVops) {
      mrv_bits_skip(bs, 32);
      // The 18-bit time code (hours, minutes, marker, seconds) and the two flags are passed over
      // unstored.
      mrv_bits_skip(bs, 5 + 6 + 1 + 6);  // time code
      mrv_bits_skip(bs, 1 + 1);          // closed_gov, broken_link
    } else if (code == kVop) {
      return ParseVop(dec, context);
    } else if ((code >> 8) == 1) {
      return MRV_ERR_START_CODE;
    } else {
      // Not a start code: advancing one byte searches onward for the next prefix.
      mrv_bits_skip(bs, 8);
    }
    // Only a negative result from the sub-parsers ends the loop; zero continues it.
    if (result < 0) return result;
  }
}
