// The MPEG-4 decoder record: its private state's life (init, re-size after
// a VOL header with a new size, close) and the decode operation: one header
// parse, then the VOP's macroblocks, the picture adjustment and the
// picture's output conversion.
#include "decoder.h"

#include "macroblock.h"
#include "mrv/adjust.h"
#include "mrv/colorspace.h"
#include "registry.h"
#include "vlc.h"
#include "vop_type.h"

namespace {

mrv_decoder* DecoderOf(mrv_codec_context* context) { return static_cast<mrv_decoder*>(context->priv_data); }

void ReleasePictures(mrv_decoder* dec) {
  mrv_free_aligned(dec->mbs);
  dec->mbs = nullptr;
  mrv_image_destroy(&dec->cur);
  mrv_image_destroy(&dec->ref);
}

// The macroblock array and both images at the decoder's size; on failure
// nothing stays allocated and the decoder has no macroblocks.
int MakePictures(mrv_decoder* dec) {
  dec->mb_width = dec->width >> 4;
  dec->mb_height = dec->height >> 4;
  const size_t count = size_t(dec->mb_width) * size_t(dec->mb_height);
  dec->mbs = static_cast<mrv_macroblock*>(mrv_malloc_aligned(count * sizeof(mrv_macroblock), 64));
  if (dec->mbs == nullptr || mrv_image_create(&dec->cur, dec->width, dec->height, MRV_FMT_PLANAR) < 0 ||
      mrv_image_create(&dec->ref, dec->width, dec->height, MRV_FMT_PLANAR) < 0) {
    ReleasePictures(dec);
    dec->mb_width = dec->mb_height = 0;
    return MRV_ERR_NO_MEMORY;
  }
  return 0;
}

// From `from` on, the offset of the next 00 00 01 prefix, or the length.
int BytesToNextStartCode(const uint8_t* data, int length, int from) {
  for (int i = from; i + 2 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return length > from ? length : from;
}

// The picture adjustment of a shown picture: what the controls change is
// written into the planes of `spare` (whose picture is not needed any more:
// the reference once the VOP is decoded, or the picture a repeated VOP does
// not show), and `output` takes those planes; neutral controls leave the
// shown planes as the output.
void AdjustInto(const mrv_codec_context* context, int width, int height, const mrv_image* shown, mrv_image* spare,
                mrv_picture* output) {
  if (context->brightness != 0 || context->contrast != 128) {
    mrv_adjust_luma(spare->plane[0], shown->plane[0], width, height, shown->stride[0], context->brightness,
                    context->contrast);
    output->plane[0] = spare->plane[0];
  }
  if (context->hue != 0 || context->saturation != 64) {
    mrv_adjust_chroma(spare->plane[1], spare->plane[2], shown->plane[1], shown->plane[2], width / 2, height / 2,
                      shown->stride[1], context->hue, context->saturation);
    output->plane[1] = spare->plane[1];
    output->plane[2] = spare->plane[2];
  }
}

}  // namespace

void mrv_output_mb_rows(mrv_decoder* dec, int rows) {
  if (dec->row_output == nullptr || rows <= dec->rows_output) return;
  mrv_image_output_rows(dec->row_output, &dec->cur, dec->width, 16 * dec->rows_output,
                        16 * (rows - dec->rows_output));
  dec->rows_output = rows;
}

int mrv_decoder_init(mrv_codec_context* context) {
  mrv_decoder* dec = DecoderOf(context);
  dec->context = context;
  // Version-1 syntax until a visual object header says otherwise, so that a
  // stream that starts at its VOL header is read as the standard has it.
  dec->vol.visual_object_verid = 1;
  if (context->width < 0 || context->height < 0) return MRV_ERR_NO_MEMORY;
  dec->width = context->width;
  dec->height = context->height;
  mrv_build_vlc_tables();
  return MakePictures(dec);
}

int mrv_decoder_resize(mrv_codec_context* context) {
  mrv_decoder* dec = DecoderOf(context);
  dec->context = context;
  ReleasePictures(dec);
  return MakePictures(dec);
}

int mrv_decoder_close(mrv_codec_context* context) {
  mrv_decoder* dec = DecoderOf(context);
  ReleasePictures(dec);
  mrv_free_aligned(dec->dc_idct);
  dec->dc_idct = nullptr;
  return 0;
}

int mrv_decoder_decode(mrv_codec_context* context, mrv_picture* picture, int* consumed, const uint8_t* data,
                       int length) {
  mrv_decoder* dec = DecoderOf(context);
  mrv_bits_init(&dec->bs, data, length);
  const int parsed = mrv_parse_headers(context);
  if (context->last_parse == -1) {
    if (context->size_changed == 1) {
      mrv_decoder_resize(context);
      context->size_changed = 0;
    }
    const int taken = int(mrv_bits_consumed(&dec->bs));
    if (consumed != nullptr) *consumed = taken;
    return taken;
  }
  if (parsed < 0) return parsed;
  // After a failed re-size (or before any VOL) there is nothing to decode
  // into until a VOL re-sizes the decoder.
  if (dec->mbs == nullptr || dec->cur.plane[0] == nullptr || dec->ref.plane[0] == nullptr) {
    return MRV_ERR_NO_MEMORY;
  }
  const int type = dec->vol.vop_coding_type;
  const mrv_image* shown = &dec->cur;
  // A decoded picture without adjustment goes to a packed output row of
  // macroblocks by row, while the rows are still in the cache.
  const bool neutral =
      context->brightness == 0 && context->contrast == 128 && context->hue == 0 && context->saturation == 64;
  const bool in_rows =
      (type == kIVop || type == kPVop) && neutral && mrv_image_output_in_rows(picture, &dec->cur, dec->width, dec->height);
  dec->row_output = in_rows ? picture : nullptr;
  dec->rows_output = 0;
  int taken;
  if (type == kIVop) {
    taken = mrv_decode_ivop(dec);
  } else if (type == kPVop) {
    taken = mrv_decode_pvop(dec);
  } else {
    // B-VOPs and not-coded VOPs repeat the last decoded picture; their data
    // is taken up to the next start code.
    shown = &dec->ref;
    taken = BytesToNextStartCode(data, length, int(mrv_bits_consumed(&dec->bs)));
  }
  if (consumed != nullptr) *consumed = taken;
  if (in_rows) {
    mrv_output_mb_rows(dec, dec->mb_height);
    dec->row_output = nullptr;
    context->frame_number += 1;
    mrv_image_swap(&dec->cur, &dec->ref);
    return 0;
  }
  mrv_picture source{};
  for (int p = 0; p < 3; ++p) {
    source.plane[p] = shown->plane[p];
    source.stride[p] = shown->stride[p];
  }
  source.pixel_format = MRV_FMT_PLANAR;
  AdjustInto(context, dec->width, dec->height, shown, shown == &dec->cur ? &dec->ref : &dec->cur, &source);
  const int result = mrv_image_output(picture, &source, dec->width, dec->height, 0);
  if (result < 0) return result;
  context->frame_number += 1;
  if (type == kIVop || type == kPVop) mrv_image_swap(&dec->cur, &dec->ref);
  return result;
}

mrv_codec mrv_mpeg4_decoder = {
    mrv_mpeg4_name, 0, MRV_ID_MPEG4_DECODER, MRV_DECODER_PRIVATE_SIZE, mrv_decoder_init, nullptr,
    mrv_decoder_close, mrv_decoder_decode, 0, 0, nullptr,
};
