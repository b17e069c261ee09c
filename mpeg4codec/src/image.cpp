// Images over 4:2:0 planes and the encoder's plane sets.
#include <climits>
#include <cstring>

#include "mrv/image.h"

// Indexed by pixel format. In this file only the MRV_FMT_PLANAR entry is read, for its x_shift and
// y_shift; the last two entries are empty.
const mrv_pixel_format_info mrv_pixel_format_catalogue[MRV_PIXEL_FORMAT_COUNT] = {
    {"yuv420p", 3, 2, 0, 0, 8, 0, 1, 1, 0, 0, 1, 1, 0},
    {"yuv422p", 3, 2, 0, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0},
    {"yuv444p", 3, 2, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"yuv411p", 3, 2, 0, 0, 8, 0, 2, 0, 0, 0, 2, 0, 0},
    {"i420", 3, 2, 0, 0, 8, 0, 1, 1, 0, 0, 1, 1, 0},
    {"yv12", 3, 2, 0, 0, 8, 0, 1, 1, 0, 0, 1, 1, 0},
    {"yuy2", 1, 2, 1, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0},
    {"yvyu", 1, 2, 1, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0},
    {"uyvy", 1, 2, 1, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0},
    {"rgb", 1, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"bgr", 1, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"rgba", 1, 0, 1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"bgra", 1, 0, 1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"argb", 1, 0, 1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"abgr", 1, 0, 1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"rgb565", 1, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
    {"rgb555", 1, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
    {"gray", 1, 1, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"monow", 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {"monob", 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {"yuvj420p", 3, 3, 0, 0, 8, 0, 1, 1, 0, 0, 1, 1, 0},
    {"yuvj422p", 3, 3, 0, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0},
    {"yuvj444p", 3, 3, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// Returned by mrv_image_layout, mrv_image_size and mrv_image_copy for a format or size they
// refuse.
constexpr int kBadFormat = -10;

// Every size below is worked out in 64 bits, where no picture of int sides
// can overflow it; a block or plane of more than INT_MAX bytes is refused.
struct PlanarLayout {
  int chroma_width;
  int chroma_height;
  // The total bytes of the Y, U and V planes, or -1 when refused.
  int64_t size;
};

// The 4:2:0 layout, or a negative size when it cannot be laid out.
PlanarLayout LayoutOf(int width, int height, int pixel_format) {
  // Only MRV_FMT_PLANAR is laid out, and negative sides are refused.
  if (pixel_format != MRV_FMT_PLANAR || width < 0 || height < 0) return {0, 0, -1};
  const mrv_pixel_format_info& info = mrv_pixel_format_catalogue[MRV_FMT_PLANAR];
  // Chroma sides round up. With a shift of 1, a 7x5 picture gets 4x3 chroma, so size = 35 + 2 * 12
  // = 59.
  const int64_t cw = (int64_t(width) + (int64_t(1) << info.x_shift) - 1) >> info.x_shift;
  const int64_t ch = (int64_t(height) + (int64_t(1) << info.y_shift) - 1) >> info.y_shift;
  const int64_t size = int64_t(width) * height + 2 * cw * ch;
  // The int casts hold because each chroma side is at most its luma side.
  return {int(cw), int(ch), size > INT_MAX ? -1 : size};
}

// The block is 64-byte aligned and zero-filled; a failed allocation returns null untouched.
void* AllocCleared(size_t size) {
  void* block = mrv_malloc_aligned(size, 64);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void FreePlanes(uint8_t** planes, int count) {
  for (int i = 0; i < count; ++i) {
    mrv_free_aligned(planes[i]);
    planes[i] = nullptr;
  }
}

// Allocates `count` cleared planes of the given sizes; all or nothing.
int CreatePlanes(uint8_t** planes, const size_t* sizes, int count) {
  // Every slot is nulled first, so the cleanup after a failed allocation sees null in the slots
  // not yet reached.
  for (int i = 0; i < count; ++i) planes[i] = nullptr;
  for (int i = 0; i < count; ++i) {
    planes[i] = static_cast<uint8_t*>(AllocCleared(sizes[i]));
    if (planes[i] == nullptr) {
      FreePlanes(planes, count);
      return -1;
    }
  }
  return 0;
}

// Zero when either side is zero or negative, so the copy and clear helpers touch nothing for an
// empty picture.
size_t Area(int64_t width, int64_t height) { return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0; }

// Allocates the plane set unless a plane would pass INT_MAX bytes.
int CreatePlanesUpToIntMax(uint8_t** planes, const size_t* sizes, int count) {
  // All sizes are checked before anything is allocated. On refusal every slot is set to null.
  for (int i = 0; i < count; ++i) {
    if (sizes[i] > size_t(INT_MAX)) {
      for (int k = 0; k < count; ++k) planes[k] = nullptr;
      return -1;
    }
  }
  return CreatePlanes(planes, sizes, count);
}

}  // namespace

// Places Y, then U, then V back to back over base, with strides equal to the plane widths, and
// returns the total byte count. base must hold that many bytes. The format, width and height
// fields are not written.
int mrv_image_layout(mrv_image* image, uint8_t* base, int width, int height, int pixel_format) {
  const PlanarLayout layout = LayoutOf(width, height, pixel_format);
  if (layout.size < 0) return kBadFormat;
  const size_t luma = size_t(width) * size_t(height);
  const size_t chroma = size_t(layout.chroma_width) * size_t(layout.chroma_height);
  image->plane[0] = base;
  image->plane[1] = base + luma;
  image->plane[2] = base + luma + chroma;
  image->stride[0] = width;
  image->stride[1] = image->stride[2] = layout.chroma_width;
  return int(layout.size);
}

int mrv_image_size(int width, int height, int pixel_format) {
  const PlanarLayout layout = LayoutOf(width, height, pixel_format);
  return layout.size < 0 ? kBadFormat : int(layout.size);
}

// The plane pointers are nulled first, so every failure leaves them null. A zero-area picture
// allocates nothing but still gets its strides.
int mrv_image_create(mrv_image* image, int width, int height, int pixel_format) {
  const int size = mrv_image_size(width, height, pixel_format);
  image->plane[0] = image->plane[1] = image->plane[2] = nullptr;
  if (size < 0) return -1;
  if (size > 0) {
    auto* block = static_cast<uint8_t*>(mrv_malloc_aligned(size_t(size), 64));
    if (block == nullptr) return -1;
    mrv_image_layout(image, block, width, height, pixel_format);
    // Black: Y 16, U and V 128.
    const size_t luma = size_t(width) * size_t(height);
    std::memset(block, 16, luma);
    std::memset(block + luma, 128, size_t(size) - luma);
  } else {
    image->stride[0] = width;
    image->stride[1] = image->stride[2] = LayoutOf(width, height, pixel_format).chroma_width;
  }
  image->pixel_format = pixel_format;
  image->width = width;
  image->height = height;
  return 0;
}

int mrv_image_destroy(mrv_image* image) {
  // One block holds all three planes when mrv_image_create made them, so freeing plane[0] releases
  // everything.
  mrv_free_aligned(image->plane[0]);
  image->plane[0] = image->plane[1] = image->plane[2] = nullptr;
  return 0;
}

// Only the plane pointers move; strides, sizes and formats stay with their images.
void mrv_image_swap(mrv_image* a, mrv_image* b) {
  for (int i = 0; i < 3; ++i) {
    uint8_t* plane = a->plane[i];
    a->plane[i] = b->plane[i];
    b->plane[i] = plane;
  }
}

// Copies tightly packed planes of width x height luma and (width/2) x (height/2) chroma; the
// strides are not used.
int mrv_image_copy(mrv_image* dst, const mrv_image* src, int width, int height) {
  if (dst->pixel_format != src->pixel_format || src->pixel_format != MRV_FMT_PLANAR) return kBadFormat;
  const size_t chroma = Area(width >> 1, height >> 1);
  std::memcpy(dst->plane[0], src->plane[0], Area(width, height));
  std::memcpy(dst->plane[1], src->plane[1], chroma);
  std::memcpy(dst->plane[2], src->plane[2], chroma);
  return 0;
}

int mrv_image_same_size(const mrv_image* a, const mrv_image* b) {
  // MRV_FMT_INTERNAL matches any format on the other side.
  const bool formats = a->pixel_format == b->pixel_format || a->pixel_format == MRV_FMT_INTERNAL ||
                       b->pixel_format == MRV_FMT_INTERNAL;
  return formats && a->width == b->width && a->height == b->height ? 1 : 0;
}

int mrv_planes_create(uint8_t* planes[3], int width, int height) {
  // One spare row is added to each plane, plus 64 bytes. For example, 16x16 gives 16 * 17 + 64 =
  // 336 bytes for luma and 8 * 9 + 64 = 136 for each chroma plane.
  const size_t chroma = Area(width >> 1, int64_t(height >> 1) + 1) + 64;
  const size_t sizes[3] = {Area(width, int64_t(height) + 1) + 64, chroma, chroma};
  return CreatePlanesUpToIntMax(planes, sizes, 3);
}

void mrv_planes_destroy(uint8_t* planes[3]) { FreePlanes(planes, 3); }

int mrv_planes4_create(uint8_t* planes[4], int width, int height) {
  // Four equal planes, each of width x height + 64 bytes.
  const size_t size = Area(width, height) + 64;
  const size_t sizes[4] = {size, size, size, size};
  return CreatePlanesUpToIntMax(planes, sizes, 4);
}

void mrv_planes4_destroy(uint8_t* planes[4]) { FreePlanes(planes, 4); }

int mrv_planes16_create(uint8_t* planes[3], int width, int height) {
  // Two bytes per sample. For example, 16x16 gives 512 + 64 = 576 bytes for luma and 128 + 64 =
  // 192 for each chroma plane.
  const size_t luma = 2 * Area(width, height);
  const size_t sizes[3] = {luma + 64, luma / 4 + 64, luma / 4 + 64};
  return CreatePlanesUpToIntMax(planes, sizes, 3);
}

void mrv_planes_copy(uint8_t* const dst[3], uint8_t* const src[3], int width, int height) {
  const size_t luma = Area(width, height);
  std::memcpy(dst[0], src[0], luma);
  // Chroma is taken as a quarter of the luma area, for example 25 bytes for a 10x10 picture.
  std::memcpy(dst[1], src[1], luma / 4);
  std::memcpy(dst[2], src[2], luma / 4);
}

void mrv_planes_clear(uint8_t* const planes[3], int width, int height) {
  const size_t luma = Area(width, height);
  std::memset(planes[0], 0, luma);
  std::memset(planes[1], 0, luma / 4);
  std::memset(planes[2], 0, luma / 4);
}

void mrv_planes16_clear(uint8_t* const planes[3], int width, int height) {
  const size_t luma = Area(width, height);
  // Two bytes per sample, matching mrv_planes16_create.
  std::memset(planes[0], 0, 2 * luma);
  std::memset(planes[1], 0, 2 * (luma / 4));
  std::memset(planes[2], 0, 2 * (luma / 4));
}
