// Fuzz target: mrv_decode_video over arbitrary bytes, driven as the stream
// library's adapter drives it (advance by what each call consumed) into a
// YUYV picture. The first byte chooses the data's address remainder modulo
// 4; the bytes before the data are poisoned, so any read outside it is
// reported.
//
// One decoder lives across inputs, as one adapter's decoder lives across a
// stream's records: opening one per input (its pictures and tables made
// again) would be most of a run's time. A VOL header of another size
// re-sizes it as in a stream; it is opened again, without a size, only when
// an input left it at a size this target refuses to decode.
#include <vector>

#include "fuzz_input.h"
#include "heap_hook.h"
#include "mrv/codec.h"

namespace {

// The largest picture decoded here, in pixels of any shape (a QCIF
// picture's area): every VOP costs time in proportion to its area whatever
// its data, and larger pictures made most of a run's time without reaching
// other code. The codec's heap refuses the planes of pictures about a third
// larger than that area (1.5 bytes a pixel against a limit of 2 bytes a
// pixel of it), so that they are not even allocated.
constexpr size_t kMaxPixels = 176 * 144;

bool TooLarge(const mrv_codec_context& context) {
  return size_t(context.width) * size_t(context.height) > kMaxPixels;
}

// Offset of the first start code after the first byte of `data`, or `size`.
int NextStartCode(const uint8_t* data, int size) {
  for (int i = 1; i + 2 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static mrv_codec_context context = [] {
    mrvtest::LimitHeapBlocks(2 * kMaxPixels + 8192);
    mrv_init_kernels(0);
    mrv_register_all();
    mrv_codec_context c{};
    c.codec_id = MRV_ID_MPEG4_DECODER;
    c.contrast = 128;
    c.saturation = 64;
    return c;
  }();
  static std::vector<uint8_t> picture_bytes;
  if (size == 0) return 0;
  const mrvtest::FuzzInput fuzz(input, size);
  if (context.codec == nullptr || TooLarge(context)) {
    // Opened afresh, without a size, as at the start: opened at the refused
    // size it would make that size's pictures again at every input.
    context.width = 0;
    context.height = 0;
    if (mrv_open(&context) != 0) return 0;
  }

  const uint8_t* at = fuzz.data();
  int left = int(fuzz.length());
  for (int call = 0; call < 64 && left > 0; ++call) {
    if (TooLarge(context)) break;
    const size_t bytes = size_t(context.width) * size_t(context.height) * 2;
    if (picture_bytes.size() < bytes) picture_bytes.resize(bytes);
    mrv_picture picture{};
    picture.plane[0] = picture_bytes.data();
    picture.stride[0] = context.width * 2;
    picture.pixel_format = MRV_FMT_YUYV;
    int consumed = 0;
    const int result = mrv_decode_video(&context, &picture, &consumed, at, left);
    // Past a picture, go on after what it consumed; past a refusal, from
    // the next start code, as a stream's reader resynchronises (a call
    // from every following byte would make most of an input's time).
    if (consumed <= 0 || consumed > left) consumed = NextStartCode(at, left);
    (void)result;
    at += consumed;
    left -= consumed;
  }
  return 0;
}
