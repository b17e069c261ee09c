// The MPEG-4 encoder record and its frame driver: init, the choice between
// I- and P-VOPs, the rate control and close.
//
// Each encode call codes one VOP. An I-VOP comes first, then every 4 x
// frame_rate pictures, and whenever the caller asks for one. A VOP that
// does not fit the caller's buffer changes nothing: the next call predicts
// from the last picture delivered.
#include <cstring>
#include <utility>

#include "encoder.h"
#include "mrv/colorspace.h"
#include "mrv/kernels.h"
#include "registry.h"
#include "vlc.h"

namespace {

constexpr int kMaxSide = 8191;  // the VOL's 13-bit size fields

void* AllocZeroed(size_t size) {
  void* block = mrv_malloc_aligned(size > 0 ? size : 1, 64);
  if (block != nullptr) std::memset(block, 0, size > 0 ? size : 1);
  return block;
}

void SetImage(mrv_image* image, uint8_t* const planes[3], int width, int height) {
  for (int i = 0; i < 3; ++i) image->plane[i] = planes[i];
  image->plane[3] = nullptr;
  image->stride[0] = width;
  image->stride[1] = image->stride[2] = width / 2;
  image->stride[3] = 0;
  image->pixel_format = MRV_FMT_PLANAR;
  image->width = width;
  image->height = height;
}

void ExchangePlanes(mrv_image* image, mrv_enc_frame* frame) {
  for (int i = 0; i < 3; ++i) std::swap(image->plane[i], frame->plane[i]);
}

// The caller's picture into `cur`. MRV_FMT_PLANAR is copied with the
// caller's strides; MRV_FMT_INTERNAL is only checked, since it is coded
// where it lies, and so must have the encoder's own layout. Every format
// needs plane 0, the planar ones planes 1 and 2 as well.
int InputPicture(mrv_encoder* enc, mrv_enc_frame* frame) {
  const int w = enc->width, h = enc->height;
  const int format = frame->pixel_format;
  if (format == MRV_FMT_PLANAR || format == MRV_FMT_INTERNAL) {
    if (w % 16 != 0 || h % 16 != 0) return MRV_ERR_CONVERT_SIZE;
    if (reinterpret_cast<uintptr_t>(frame->plane[0]) % 16 != 0) return MRV_ERR_CONVERT_ALIGN;
    if (frame->plane[1] == nullptr || frame->plane[2] == nullptr) return MRV_ERR_CONVERT_FORMAT;
  }
  if (frame->plane[0] == nullptr) return MRV_ERR_CONVERT_FORMAT;
  if (format == MRV_FMT_PLANAR) {
    mrv_kernels.yv12_copy(enc->cur.plane[0], enc->cur.plane[1], enc->cur.plane[2], enc->cur.stride[0],
                          enc->cur.stride[1], frame->plane[0], frame->plane[1], frame->plane[2], frame->stride[0],
                          frame->stride[1], w, h, 0);
    if (frame->stride[2] != frame->stride[1]) {  // the kernel takes one chroma stride
      for (int y = 0; y < h / 2; ++y) {
        std::memcpy(enc->cur.plane[2] + y * (w / 2), frame->plane[2] + ptrdiff_t(y) * frame->stride[2], size_t(w / 2));
      }
    }
    return 0;
  }
  if (format == MRV_FMT_INTERNAL) {
    const bool layout = frame->stride[0] == w && frame->stride[1] == w / 2 && frame->stride[2] == w / 2;
    return layout ? 0 : MRV_ERR_CONVERT_FORMAT;
  }
  return mrv_image_input(&enc->cur, frame, w, h, 0);
}

}  // namespace

int mrv_encoder_init(mrv_codec_context* ctx) {
  auto* enc = static_cast<mrv_encoder*>(ctx->priv_data);
  enc->context = ctx;
  enc->width = ctx->width;
  enc->height = ctx->height;
  enc->mb_cols = enc->width >> 4;
  enc->mb_rows = enc->height >> 4;
  enc->frames_since_intra = 0;
  const int q = ctx->quantizer;
  if (q < 1 || q > 31) return MRV_ERR_CONVERT_SIZE;
  // The rate control divides by the frame rate, and the VOL carries 13-bit
  // sizes.
  if (ctx->frame_rate <= 0) return MRV_ERR_CONVERT_SIZE;
  if (enc->width <= 0 || enc->height <= 0 || enc->width > kMaxSide || enc->height > kMaxSide) {
    return MRV_ERR_CONVERT_SIZE;
  }

  enc->bit_rate = ctx->bit_rate;
  enc->frame_rate = ctx->frame_rate;
  enc->rc_enabled = ctx->rate_control;
  enc->rc_quant = enc->rc_initial_quant = q;
  enc->rc_band_percent = ctx->rate_tolerance < 0 ? 0 : ctx->rate_tolerance > 98 ? 98 : ctx->rate_tolerance;

  const int w = enc->width, h = enc->height;
  const size_t mbs = sizeof(mrv_macroblock) * size_t(enc->mb_cols) * size_t(enc->mb_rows);
  bool ok = (enc->mbs = static_cast<mrv_macroblock*>(AllocZeroed(mbs))) != nullptr;
  ok = ok && (enc->prev_mbs = static_cast<mrv_macroblock*>(AllocZeroed(mbs))) != nullptr;
  ctx->coded_image = &enc->ref;  // no picture coded: the cleared reference
  ok = ok && mrv_planes_create(enc->owned_planes, w, h) == 0;
  ok = ok && mrv_planes_create(enc->owned_planes + 3, w, h) == 0;
  if (ok) {
    SetImage(&enc->cur, enc->owned_planes, w, h);
    SetImage(&enc->ref, enc->owned_planes + 3, w, h);
  }
  const size_t phase = size_t(h + 1) * size_t(w);
  for (int k = 1; k < 4; ++k) ok = ok && (enc->ref_planes[k] = static_cast<uint8_t*>(AllocZeroed(phase))) != nullptr;
  if (!ok) {
    mrv_encoder_close(ctx);
    return MRV_ERR_NO_MEMORY;
  }

  enc->dc_luma_codes = mrv_dc_luma_codes;
  enc->dc_chroma_codes = mrv_dc_chroma_codes;
  for (int k = 0; k < 3; ++k) enc->scan[k] = mrv_scan_tables[k];
  mrv_set_stream_words(enc, q);
  std::memcpy(enc->mcbpc_intra_codes, mrv_mcbpc_intra_codes, sizeof enc->mcbpc_intra_codes);
  std::memcpy(enc->mcbpc_inter_codes, mrv_mcbpc_inter_codes, sizeof enc->mcbpc_inter_codes);
  std::memcpy(enc->cbpy_codes, mrv_cbpy_codes, sizeof enc->cbpy_codes);
  mrv_build_coeff_codes();

  ok = (enc->prev_luma = static_cast<uint8_t*>(AllocZeroed(size_t(w) * size_t(h)))) != nullptr;
  ok = ok && (enc->next_luma = static_cast<uint8_t*>(AllocZeroed(size_t(w) * size_t(h)))) != nullptr;
  enc->analysis_started = 0;
  for (int k = 0; k < 6 && ok; ++k) {
    uint8_t* planes[3];
    ok = mrv_planes_create(planes, w, h) == 0;
    if (ok) SetImage(&enc->avg_images[k], planes, w, h);
  }
  uint8_t* sums[3] = {};
  ok = ok && mrv_planes16_create(sums, w, h) == 0;
  for (int k = 0; k < 3; ++k) enc->avg_sums[k] = reinterpret_cast<uint16_t*>(sums[k]);
  if (!ok) {
    mrv_encoder_close(ctx);
    return MRV_ERR_NO_MEMORY;
  }
  enc->avg_fill = 0;
  enc->avg_count = 5;
  enc->analysis = ctx->analysis;
  return 0;
}

int mrv_encoder_encode(mrv_codec_context* ctx, uint8_t* out, int out_capacity, mrv_enc_frame* frame) {
  auto* enc = static_cast<mrv_encoder*>(ctx->priv_data);
  if (frame == nullptr) return MRV_ERR_CONVERT_FORMAT;
  if (const int error = InputPicture(enc, frame)) return error;
  // Zero-copy input is read in the caller's planes, which the VOP leaves
  // untouched: its reconstruction goes to `cur` as for every other format.
  const bool zero_copy = frame->pixel_format == MRV_FMT_INTERNAL;
  mrv_image caller;
  if (zero_copy) SetImage(&caller, frame->plane, enc->width, enc->height);
  const mrv_image* src = zero_copy ? &caller : &enc->cur;
  const int hits = mrv_motion_analysis(enc, src);
  mrv_bits_start(&enc->bits, out, out != nullptr ? out_capacity : 0);

  const bool intra = frame->frame_type == MRV_FRAME_FORCE_INTRA || enc->frames_since_intra == 0 ||
                     int64_t(enc->frames_since_intra) == 4 * int64_t(enc->frame_rate);
  const int bytes = intra ? mrv_encode_ivop(enc, src, &enc->cur) : mrv_encode_pvop(enc, src, &enc->cur);
  // Whether the VOP fits is known only once it is coded, so everything it
  // changes is kept from here on: a VOP that did not fit leaves the
  // reference, the previous macroblocks, the analysis, the counters, the
  // time, the quantiser and the caller's picture and record as they were.
  if (bytes < 0) return bytes;

  mrv_motion_analysis_keep(enc, hits);
  if (intra) {
    frame->frame_type = 0;
    enc->frames_since_intra = 0;
  } else {
    frame->frame_type = 1;
    enc->words.vop_quant = uint32_t(mrv_rate_control(enc, bytes, 0));
  }
  enc->frames_since_intra += 1;
  mrv_vop_time_advance(enc);
  mrv_image_swap(&enc->cur, &enc->ref);
  // The caller's planes become the encoder's next working planes, and the
  // previous reference's go back in the record.
  if (zero_copy) ExchangePlanes(&enc->cur, frame);
  mrv_macroblock* mbs = enc->mbs;
  enc->mbs = enc->prev_mbs;
  enc->prev_mbs = mbs;
  ctx->coded_image = &enc->ref;
  return bytes;
}

int mrv_encoder_close(mrv_codec_context* ctx) {
  auto* enc = static_cast<mrv_encoder*>(ctx->priv_data);
  if (enc == nullptr) return 0;
  mrv_free_aligned(enc->mbs);
  mrv_free_aligned(enc->prev_mbs);
  enc->mbs = enc->prev_mbs = nullptr;
  mrv_planes_destroy(enc->owned_planes);
  mrv_planes_destroy(enc->owned_planes + 3);
  for (int i = 0; i < 3; ++i) enc->cur.plane[i] = enc->ref.plane[i] = nullptr;
  for (int k = 1; k < 4; ++k) {
    mrv_free_aligned(enc->ref_planes[k]);
    enc->ref_planes[k] = nullptr;
  }
  enc->ref_planes[0] = nullptr;
  mrv_free_aligned(enc->prev_luma);
  mrv_free_aligned(enc->next_luma);
  enc->prev_luma = enc->next_luma = nullptr;
  for (mrv_image& image : enc->avg_images) {
    uint8_t* planes[3] = {image.plane[0], image.plane[1], image.plane[2]};
    mrv_planes_destroy(planes);
    for (int i = 0; i < 3; ++i) image.plane[i] = nullptr;
  }
  for (uint16_t*& sum : enc->avg_sums) {
    mrv_free_aligned(sum);
    sum = nullptr;
  }
  ctx->coded_image = nullptr;
  return 0;
}

int mrv_rate_control(mrv_encoder* enc, int32_t coded_bytes, int32_t force_initial) {
  if (!enc->rc_enabled) return enc->rc_quant;
  if (force_initial) return enc->rc_initial_quant;
  const int64_t target = int64_t((uint32_t(enc->bit_rate) / uint32_t(enc->frame_rate)) >> 3);
  const int64_t band = (100 - int64_t(enc->rc_band_percent)) * target / 100;
  int q = enc->rc_quant;
  if (coded_bytes < target - band) {
    q -= 1;
  } else if (coded_bytes > target + band) {
    q += 1;
  }
  q = q < 4 ? 4 : q > 15 ? 15 : q;
  enc->rc_quant = q;
  return q;
}

mrv_codec mrv_mpeg4_encoder = {
    mrv_mpeg4_name, 0, MRV_ID_MPEG4_ENCODER, int(sizeof(mrv_encoder)), mrv_encoder_init, mrv_encoder_encode,
    mrv_encoder_close, nullptr, 8, 0, nullptr,
};
