// The colour-conversion dispatchers: check the request, then hand the
// planes to the converter of the pixel format through the kernel table.
#include <cstdint>

#include "mrv/colorspace.h"
#include "mrv/kernels.h"

namespace {

// Exchanges only the three plane pointers; strides and pixel_format stay with their own picture,
// so the two pictures trade buffers and no pixel is copied.
void SwapPlanes(mrv_picture* a, mrv_picture* b) {
  for (int i = 0; i < 3; ++i) {
    uint8_t* plane = a->plane[i];
    a->plane[i] = b->plane[i];
    b->plane[i] = plane;
  }
}

// Tests run in this order and the first failure is returned: size, then 16-byte alignment of the
// first plane of the planes handed over, then the format range. A width of 100 gives
// MRV_ERR_CONVERT_SIZE even with a bad format. A format inside the range that has no converter
// passes here and is refused later by the converter lookup.
int Check(const mrv_picture* conversion_source, int pixel_format, int width, int height) {
  if (width % 16 != 0 || height % 16 != 0) return MRV_ERR_CONVERT_SIZE;
  if (reinterpret_cast<uintptr_t>(conversion_source->plane[0]) % 16 != 0) return MRV_ERR_CONVERT_ALIGN;
  if (pixel_format < 0 || pixel_format > MRV_FMT_INTERNAL) return MRV_ERR_CONVERT_FORMAT;
  return 0;
}

// The three planes of a single-buffer I420 or YV12 picture, as Y, U, V.
struct PlaneSet {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int y_stride;
  int uv_stride;
};

// Carves one contiguous buffer: height rows of Y at stride s, then two chroma planes of height/2
// rows at stride s/2. With s = 320 and height 240 the second plane starts 76800 bytes in and the
// third 96000. YV12 keeps V in the second plane, so u and v are returned exchanged.
PlaneSet SingleBuffer(const mrv_picture* picture, int height) {
  const int s = picture->stride[0];
  uint8_t* y = picture->plane[0];
  uint8_t* second = y + ptrdiff_t(s) * height;
  uint8_t* third = second + ptrdiff_t(s / 2) * (height / 2);
  if (picture->pixel_format == MRV_FMT_YV12) return {y, third, second, s, s / 2};
  return {y, second, third, s, s / 2};
}

// Both chroma planes take stride[1]; stride[2] is never read.
PlaneSet PlanesOf(const mrv_picture* picture) {
  return {picture->plane[0], picture->plane[1], picture->plane[2], picture->stride[0], picture->stride[1]};
}

void Copy(const PlaneSet& dst, const PlaneSet& src, int width, int height, int vflip) {
  mrv_kernels.yv12_copy(dst.y, dst.u, dst.v, dst.y_stride, dst.uv_stride, src.y, src.u, src.v, src.y_stride,
                        src.uv_stride, width, height, vflip);
}

// Only packed formats map to a converter. The planar forms and INTERNAL, which the callers'
// switches handle before this, give null, as does any other value. YVYU shares the YUYV converter.
mrv_output_convert_fn* OutputConverter(int pixel_format) {
  switch (pixel_format) {
    case MRV_FMT_YUYV:
    case MRV_FMT_YVYU: return mrv_kernels.planar_to_yuyv.get();
    case MRV_FMT_UYVY: return mrv_kernels.planar_to_uyvy.get();
    case MRV_FMT_BGR: return mrv_kernels.planar_to_bgr.get();
    case MRV_FMT_RGBA: return mrv_kernels.planar_to_rgba.get();
    case MRV_FMT_BGRA: return mrv_kernels.planar_to_bgra.get();
    case MRV_FMT_ARGB: return mrv_kernels.planar_to_argb.get();
    case MRV_FMT_ABGR: return mrv_kernels.planar_to_abgr.get();
    case MRV_FMT_RGB565: return mrv_kernels.planar_to_rgb565.get();
    case MRV_FMT_RGB555: return mrv_kernels.planar_to_rgb555.get();
    default: return nullptr;
  }
}

mrv_input_convert_fn* InputConverter(int pixel_format) {
  switch (pixel_format) {
    case MRV_FMT_YUYV:
    case MRV_FMT_YVYU: return mrv_kernels.yuyv_to_planar.get();
    case MRV_FMT_UYVY: return mrv_kernels.uyvy_to_planar.get();
    case MRV_FMT_BGR: return mrv_kernels.bgr_to_planar.get();
    case MRV_FMT_RGBA: return mrv_kernels.rgba_to_planar.get();
    case MRV_FMT_BGRA: return mrv_kernels.bgra_to_planar.get();
    case MRV_FMT_ARGB: return mrv_kernels.argb_to_planar.get();
    case MRV_FMT_ABGR: return mrv_kernels.abgr_to_planar.get();
    case MRV_FMT_RGB565: return mrv_kernels.rgb565_to_planar.get();
    case MRV_FMT_RGB555: return mrv_kernels.rgb555_to_planar.get();
    default: return nullptr;
  }
}

}  // namespace

// Here picture is the caller's destination and source the codec's planes, whose alignment Check
// tests. INTERNAL trades plane pointers, so source afterwards holds picture's former buffers.
int mrv_image_output(mrv_picture* picture, mrv_picture* source, int width, int height, int vflip) {
  const int format = picture->pixel_format;
  if (const int error = Check(source, format, width, height)) return error;
  switch (format) {
    case MRV_FMT_PLANAR: Copy(PlanesOf(picture), PlanesOf(source), width, height, vflip); return 0;
    case MRV_FMT_I420:
    case MRV_FMT_YV12: Copy(SingleBuffer(picture, height), PlanesOf(source), width, height, vflip); return 0;
    case MRV_FMT_INTERNAL: SwapPlanes(picture, source); return 0;
    default: break;
  }
  mrv_output_convert_fn* convert = OutputConverter(format);
  if (convert == nullptr) return MRV_ERR_CONVERT_FORMAT;
  // YVYU is YUYV with the chroma planes exchanged.
  const bool swap_chroma = format == MRV_FMT_YVYU;
  // The packed result goes to picture's first plane at stride[0]; for YVYU the V plane is passed
  // where U is expected.
  convert(picture->plane[0], picture->stride[0], source->plane[0], source->plane[swap_chroma ? 2 : 1],
          source->plane[swap_chroma ? 1 : 2], source->stride[0], source->stride[1], width, height, vflip);
  return 0;
}

// Gives 1 only for the three packed 4:2:2 formats when Check passes; every other format gives 0.
int mrv_image_output_in_rows(const mrv_picture* picture, const mrv_picture* source, int width, int height) {
  const int format = picture->pixel_format;
  const bool packed422 = format == MRV_FMT_YUYV || format == MRV_FMT_YVYU || format == MRV_FMT_UYVY;
  return packed422 && Check(source, format, width, height) == 0 ? 1 : 0;
}

// Converts count rows starting at first, with no Check and no null test on the converter, so it
// relies on a prior 1 from mrv_image_output_in_rows; vflip is always 0. Chroma starts at row first
// / 2: with first = 32, luma row 32 pairs with chroma row 16, the same pairing as a whole-picture
// call.
void mrv_image_output_rows(mrv_picture* picture, const mrv_picture* source, int width, int first, int count) {
  const int format = picture->pixel_format;
  const bool swap_chroma = format == MRV_FMT_YVYU;
  const ptrdiff_t chroma = ptrdiff_t(first / 2) * source->stride[1];
  OutputConverter(format)(picture->plane[0] + ptrdiff_t(first) * picture->stride[0], picture->stride[0],
                          source->plane[0] + ptrdiff_t(first) * source->stride[0],
                          source->plane[swap_chroma ? 2 : 1] + chroma, source->plane[swap_chroma ? 1 : 2] + chroma,
                          source->stride[0], source->stride[1], width, count, 0);
}

// Here picture is the caller's source and image the codec's planes. PLANAR as well as INTERNAL
// trades pointers instead of copying, and I420/YV12 are copied out of their single buffer.
int mrv_image_input(mrv_picture* image, mrv_picture* picture, int width, int height, int vflip) {
  const int format = picture->pixel_format;
  if (const int error = Check(picture, format, width, height)) return error;
  switch (format) {
    case MRV_FMT_PLANAR:
    case MRV_FMT_INTERNAL: SwapPlanes(image, picture); return 0;
    case MRV_FMT_I420:
    case MRV_FMT_YV12: Copy(PlanesOf(image), SingleBuffer(picture, height), width, height, vflip); return 0;
    default: break;
  }
  mrv_input_convert_fn* convert = InputConverter(format);
  if (convert == nullptr) return MRV_ERR_CONVERT_FORMAT;
  const bool swap_chroma = format == MRV_FMT_YVYU;
  convert(picture->plane[0], picture->stride[0], image->plane[0], image->plane[swap_chroma ? 2 : 1],
          image->plane[swap_chroma ? 1 : 2], image->stride[0], image->stride[1], width, height, vflip);
  return 0;
}
