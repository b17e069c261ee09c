// Fuzz target: mrv_decode_video over arbitrary bytes, driven as the stream
// library's adapter drives it (advance by what each call consumed) into a
// YUYV picture. The first byte chooses the data's address remainder modulo
// 4; the bytes before the data are poisoned, so any read outside it is
// reported.
#include <vector>

#include "fuzz_input.h"
#include "mrv/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static const bool ready = (mrv_init_kernels(0), mrv_register_all(), true);
  (void)ready;
  if (size == 0) return 0;
  const mrvtest::FuzzInput fuzz(input, size);

  mrv_codec_context context{};
  context.codec_id = MRV_ID_MPEG4_DECODER;
  context.contrast = 128;
  context.saturation = 64;
  if (mrv_open(&context) == 0) {
    std::vector<uint8_t> picture_bytes;
    const uint8_t* at = fuzz.data();
    int left = int(fuzz.length());
    for (int call = 0; call < 64 && left > 0; ++call) {
      // Pictures larger than this are refused here to keep the runs short.
      if (size_t(context.width) * size_t(context.height) > (1u << 20)) break;
      picture_bytes.resize(size_t(context.width) * size_t(context.height) * 2);
      mrv_picture picture{};
      picture.plane[0] = picture_bytes.data();
      picture.stride[0] = context.width * 2;
      picture.pixel_format = MRV_FMT_YUYV;
      int consumed = 0;
      const int result = mrv_decode_video(&context, &picture, &consumed, at, left);
      // Past a refusal or a picture, go on from the next byte or after the VOP.
      if (consumed <= 0 || consumed > left) consumed = 1;
      (void)result;
      at += consumed;
      left -= consumed;
    }
    mrv_close(&context);
  }
  return 0;
}
