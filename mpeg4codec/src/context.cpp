// Opening, driving and closing a codec context.
#include <cstring>

#include "mrv/codec.h"
#include "mrv/kernels.h"
#include "registry.h"

// Zeroes the whole context before setting the defaults, so codec and priv_data start out null;
// mrv_open and mrv_close rely on a null codec meaning the context is not open.
void mrv_context_defaults(mrv_codec_context* context) {
  std::memset(context, 0, sizeof(*context));
  context->bit_rate = 800000;
  context->rate_tolerance = 8000000;
  context->quantizer = 4;
  context->frame_rate = 25;
  context->reserved_a = 150;
  context->reserved_b = 0.5f;
  context->reserved_c = 1.25f;
  context->reserved_d = 1.25f;
  context->reserved_e = 1;
  context->reserved_f = -0.8f;
  context->reserved_g = 0.0f;
  const int rest[6] = {3, 1, 999999, 999999, 0, 1};
  std::memcpy(context->reserved_h, rest, sizeof(rest));
}

int mrv_open(mrv_codec_context* context) {
  // Opening a context that is already open first closes its codec, which frees its private block.
  if (context->codec != nullptr) mrv_close(context);
  const mrv_codec* codec = mrv_find_openable(context->codec_id);
  if (codec == nullptr) return MRV_ERR_NO_CODEC;

  // The codec is set before init runs, because init reaches its private state through the context.
  context->codec = codec;
  context->frame_number = 0;
  context->priv_data = nullptr;
  // The private block is 64-byte aligned and zeroed; a codec whose private_size is 0 gets a null
  // priv_data.
  if (codec->private_size > 0) {
    context->priv_data = mrv_malloc_aligned(size_t(codec->private_size), 64);
    if (context->priv_data == nullptr) {
      // On allocation failure the context is left closed, so a later mrv_close does nothing.
      context->codec = nullptr;
      return MRV_ERR_NO_MEMORY;
    }
    std::memset(context->priv_data, 0, size_t(codec->private_size));
  }
  // A codec without an init counts as opened successfully.
  const int result = codec->init != nullptr ? codec->init(context) : 0;
  if (result < 0) {
    mrv_free_aligned(context->priv_data);
    context->priv_data = nullptr;
    context->codec = nullptr;
    return result;
  }
  return 0;
}

int mrv_decode_video(mrv_codec_context* context, mrv_picture* picture, int* consumed, const uint8_t* data,
                     int length) {
  if (context->codec == nullptr || context->codec->decode == nullptr) return MRV_ERR_NO_OPERATION;
  const int result = context->codec->decode(context, picture, consumed, data, length);
  // Runs emms after each call, so any MMX state the kernels leave behind is cleared before the
  // caller uses floating point.
  mrv_kernels.emms();
  return result;
}

int mrv_encode_video(mrv_codec_context* context, uint8_t* out, int out_capacity, mrv_enc_frame* frame) {
  if (context->codec == nullptr || context->codec->encode == nullptr) return MRV_ERR_NO_OPERATION;
  const int result = context->codec->encode(context, out, out_capacity, frame);
  // The count goes up on every call that reaches the codec, whatever its result.
  context->frame_number += 1;
  mrv_kernels.emms();
  return result;
}

int mrv_close(mrv_codec_context* context) {
  // Closing a context that was never opened, or is already closed, returns 0.
  if (context->codec == nullptr) return 0;
  if (context->codec->close != nullptr) context->codec->close(context);
  mrv_free_aligned(context->priv_data);
  context->priv_data = nullptr;
  context->codec = nullptr;
  return 0;
}
