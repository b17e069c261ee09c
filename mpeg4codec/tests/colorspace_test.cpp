// Colour conversion: packed 4:2:2 against libyuv bit for bit (mirrored and
// odd sizes included), RGB output against the BT.601 formulas, every RGB
// layout against the BGR one, and the dispatchers' formats and errors.
#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cmath>
#include <random>
#include <vector>

#include "mrv/colorspace.h"
#include "mrv/kernels.h"

namespace {

// Planes of a 4:2:0 picture with strides of their own; the Y plane's first
// row on a 64-byte boundary (the dispatchers want 16).
struct Picture {
  // The strides are wider than the rows (24 bytes more for Y, 8 more for U and V), so a converter
  // that treats the stride as the width reads or writes the wrong samples.
  int width, height, y_stride, uv_stride;
  std::vector<uint8_t> storage;
  uint8_t *y, *u, *v;
  // For example, a 17 x 5 picture gets a Y stride of 41 and a chroma stride of 9 + 8 = 17 for its
  // 3 chroma rows.
  Picture(int w, int h, uint32_t seed) : width(w), height(h), y_stride(w + 24), uv_stride((w + 1) / 2 + 8) {
    const int ch = (h + 1) / 2;
    // The Y plane, two chroma planes of (h + 1) / 2 rows and 64 spare bytes, so that y can move
    // forward by up to 63 bytes; 16 x 16 needs 40 * 16 + 2 * 16 * 8 + 64 = 960.
    storage.assign(size_t(y_stride) * h + 2 * size_t(uv_stride) * ch + 64, 0);
    // The number of bytes to the next 64-byte boundary: 0 when storage is already aligned,
    // otherwise 1 to 63, which the spare bytes cover.
    y = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    u = y + size_t(y_stride) * h;
    v = u + size_t(uv_stride) * ch;
    // The samples come from the seed, padding included, so two Pictures of the same size and seed
    // start with the same bytes; bytes before y and after the V plane stay 0.
    std::mt19937 random(seed);
    for (uint8_t* p = y; p < storage.data() + storage.size() && p < v + size_t(uv_stride) * ch; ++p) {
      *p = uint8_t(random());
    }
  }
  // The picture's samples, row after row of Y, then U, then V.
  std::vector<uint8_t> Samples() const {
    // Only the visible samples go in, so stride padding and the alignment gap never affect a
    // comparison. The chroma size rounds up, so a 17 x 5 picture gives 85 Y, then 9 x 3 U and 9 x
    // 3 V samples.
    std::vector<uint8_t> samples;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (int row = 0; row < height; ++row) samples.insert(samples.end(), y + row * y_stride, y + row * y_stride + width);
    for (const uint8_t* plane : {u, v}) {
      for (int row = 0; row < ch; ++row) samples.insert(samples.end(), plane + row * uv_stride, plane + row * uv_stride + cw);
    }
    return samples;
  }
  // The record points into storage, so the Picture must outlive it; the fourth plane is null with
  // stride 0.
  mrv_picture Record() { return {{y, u, v, nullptr}, {y_stride, uv_stride, 0, 0}, MRV_FMT_PLANAR}; }
};

struct Size {
  int width, height;
};

// Bytes of a packed picture; rows of `pitch` bytes.
std::vector<uint8_t> Packed(int pitch, int height) { return std::vector<uint8_t>(size_t(pitch) * height, 0xEE); }

// The slot's converter at the given size, mirrored when vflip.
void ToPacked(mrv_output_convert_fn* f, std::vector<uint8_t>& out, int pitch, Picture& p, int vflip) {
  // The argument order is destination, its pitch, the three source planes, the Y and chroma
  // strides, the size and the flip flag.
  f(out.data(), pitch, p.y, p.u, p.v, p.y_stride, p.uv_stride, p.width, p.height, vflip);
}

// Sizes that are multiples of 16, odd widths (17, 33, 1), odd heights (5, 1, 3) and a full 352 x
// 288 picture.
const Size kSizes[] = {{16, 16}, {48, 32}, {17, 5}, {33, 16}, {1, 1}, {2, 3}, {352, 288}};

TEST(ColourLibyuv, PlanarToYuyvAndUyvyMatch) {
  for (const Size& s : kSizes) {
    for (int vflip : {0, 1}) {
      Picture p(s.width, s.height, 1);
      // Each pair of pixels takes 4 bytes, plus 6 bytes of slack; width 17 gives 9 pairs, so 36 +
      // 6 = 42.
      const int pitch = 2 * ((s.width + 1) / 2) * 2 + 6;
      // libyuv mirrors with a negative height.
      const int libyuv_height = vflip ? -s.height : s.height;
      // Both buffers start with the same fill, so the slack bytes that neither side writes compare
      // equal.
      std::vector<uint8_t> ours = Packed(pitch, s.height), theirs = Packed(pitch, s.height);
      ToPacked(mrv_kernels.planar_to_yuyv.get(), ours, pitch, p, vflip);
      libyuv::I420ToYUY2(p.y, p.y_stride, p.u, p.uv_stride, p.v, p.uv_stride, theirs.data(), pitch, s.width,
                         libyuv_height);
      // libyuv leaves the second luma byte of an odd last pair its own way.
      auto mask_odd_tail = [&](std::vector<uint8_t>& bytes, int luma_offset) {
        if (s.width % 2 == 0) return;
        for (int row = 0; row < s.height; ++row) bytes[size_t(row) * pitch + 2 * (s.width - 1) + luma_offset] = 0;
      };
      mask_odd_tail(ours, 2);
      mask_odd_tail(theirs, 2);
      EXPECT_EQ(ours, theirs) << "yuyv " << s.width << "x" << s.height << " vflip " << vflip;

      // Both buffers are refilled so that no YUYV byte is carried into the UYVY comparison.
      ours = Packed(pitch, s.height);
      theirs = Packed(pitch, s.height);
      ToPacked(mrv_kernels.planar_to_uyvy.get(), ours, pitch, p, vflip);
      libyuv::I420ToUYVY(p.y, p.y_stride, p.u, p.uv_stride, p.v, p.uv_stride, theirs.data(), pitch, s.width,
                         libyuv_height);
      mask_odd_tail(ours, 3);
      mask_odd_tail(theirs, 3);
      EXPECT_EQ(ours, theirs) << "uyvy " << s.width << "x" << s.height << " vflip " << vflip;
    }
  }
}

TEST(ColourLibyuv, YuyvAndUyvyToPlanarMatch) {
  for (const Size& s : kSizes) {
    for (int vflip : {0, 1}) {
      for (bool uyvy : {false, true}) {
        // 10 bytes of slack per row, filled with random bytes that neither converter may copy into
        // the visible samples.
        const int pitch = 2 * ((s.width + 1) / 2) * 2 + 10;
        std::vector<uint8_t> packed(size_t(pitch) * s.height);
        // The generator restarts for every format and flip, so all four runs at one size convert
        // the same packed bytes.
        std::mt19937 random(uint32_t(s.width * 131 + s.height));
        for (uint8_t& b : packed) b = uint8_t(random());
        // The same seed gives both pictures the same padding; only Samples() is compared.
        Picture ours(s.width, s.height, 2), theirs(s.width, s.height, 2);
        // For these calls the flip is passed as a flag, while libyuv takes a negative height just
        // below.
        auto f = uyvy ? mrv_kernels.uyvy_to_planar.get() : mrv_kernels.yuyv_to_planar.get();
        f(packed.data(), pitch, ours.y, ours.u, ours.v, ours.y_stride, ours.uv_stride, s.width, s.height, vflip);
        auto g = uyvy ? libyuv::UYVYToI420 : libyuv::YUY2ToI420;
        g(packed.data(), pitch, theirs.y, theirs.y_stride, theirs.u, theirs.uv_stride, theirs.v, theirs.uv_stride,
          s.width, vflip ? -s.height : s.height);
        EXPECT_EQ(ours.Samples(), theirs.Samples()) << (uyvy ? "uyvy " : "yuyv ") << s.width << "x" << s.height
                                                << " vflip " << vflip;
      }
    }
  }
}

// Byte positions of R, G, B and A (-1: none) in each packed RGB format.
struct RgbLayout {
  // The byte offsets of R, G, B and A inside one pixel of `bytes` bytes; `a` is -1 for formats
  // without alpha.
  const char* name;
  int pixel_format;
  int bytes, r, g, b, a;
  mrv_output_convert_fn* out;
  mrv_input_convert_fn* in;
};

// The input test takes entry 0 as its reference, so BGR must stay first.
const RgbLayout kRgbLayouts[] = {
    {"bgr", MRV_FMT_BGR, 3, 2, 1, 0, -1, mrv_planar_to_bgr, mrv_bgr_to_planar},
    {"bgra", MRV_FMT_BGRA, 4, 2, 1, 0, 3, mrv_planar_to_bgra, mrv_bgra_to_planar},
    {"abgr", MRV_FMT_ABGR, 4, 3, 2, 1, 0, mrv_planar_to_abgr, mrv_abgr_to_planar},
    {"rgba", MRV_FMT_RGBA, 4, 0, 1, 2, 3, mrv_planar_to_rgba, mrv_rgba_to_planar},
    {"argb", MRV_FMT_ARGB, 4, 1, 2, 3, 0, mrv_planar_to_argb, mrv_argb_to_planar},
};

// Rounds half up and clamps to 0..255: 255.6 gives 255 and -0.4 gives 0.
int Reference(double value) {
  const double rounded = std::floor(value + 0.5);
  return rounded < 0 ? 0 : (rounded > 255 ? 255 : int(rounded));
}

TEST(ColourRgb, OutputWithinTwoStepsOfTheFormulasInEveryLayout) {
  for (const RgbLayout& layout : kRgbLayouts) {
    for (const Size& s : {Size{32, 16}, Size{7, 3}}) {
      Picture p(s.width, s.height, 3);
      // 5 bytes of slack after each row; the last one is checked below.
      const int pitch = layout.bytes * s.width + 5;
      std::vector<uint8_t> out = Packed(pitch, s.height);
      ToPacked(layout.out, out, pitch, p, 0);
      int largest = 0;
      for (int row = 0; row < s.height; ++row) {
        for (int x = 0; x < s.width; ++x) {
          // Each pixel takes the chroma sample at (row / 2, x / 2), with no interpolation between
          // chroma rows or columns.
          const double y = 1.164 * (p.y[row * p.y_stride + x] - 16);
          const int u = p.u[(row / 2) * p.uv_stride + x / 2] - 128, v = p.v[(row / 2) * p.uv_stride + x / 2] - 128;
          const uint8_t* px = &out[size_t(row) * pitch + size_t(x) * layout.bytes];
          largest = std::max(largest, std::abs(px[layout.r] - Reference(y + 1.596 * v)));
          largest = std::max(largest, std::abs(px[layout.g] - Reference(y - 0.391 * u - 0.813 * v)));
          largest = std::max(largest, std::abs(px[layout.b] - Reference(y + 2.018 * u)));
          // Where a format has an alpha byte, the converter writes 0 to it.
          if (layout.a >= 0) {
            ASSERT_EQ(px[layout.a], 0) << layout.name;
          }
        }
        // The pitch's slack stays untouched.
        EXPECT_EQ(out[size_t(row) * pitch + pitch - 1], 0xEE) << layout.name;
      }
      // The largest difference over all channels of all pixels.
      EXPECT_LE(largest, 2) << layout.name << " " << s.width << "x" << s.height;
    }
  }
}

struct GreyCase {
  // The expected value of every channel for this luma.
  uint8_t y;
  uint8_t channel;  // every channel, U = V = 128
};

TEST(ColourRgb, GreyLevelsAtTheEnds) {
  // Luma at and below 16 gives 0, 236 and above give 255, 235 stops one step short at 254, and 128
  // gives 130.
  const GreyCase cases[] = {{16, 0}, {0, 0}, {235, 254}, {236, 255}, {255, 255}, {128, 130}};
  for (const GreyCase& c : cases) {
    Picture p(16, 16, 0);
    // Filling all of storage with 128 makes U = V = 128; the Y plane, padding included, then gets
    // the tested level, since y + y_stride * 16 ends where u begins.
    std::fill(p.storage.begin(), p.storage.end(), uint8_t(128));
    std::fill(p.y, p.y + p.y_stride * 16, c.y);
    // 16 BGRA pixels of 4 bytes each, so there is no slack; only the first pixel is checked.
    std::vector<uint8_t> out = Packed(64, 16);
    ToPacked(mrv_planar_to_bgra, out, 64, p, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{c.channel, c.channel, c.channel, 0}))
        << int(c.y);
  }
}

TEST(ColourRgb, SixteenBitOutputCarriesTheLowBitsAlongEachRow) {
  // Y 128, U = V = 128: 130 in each channel before the carry; carries 0, 2,
  // 4, 6 give the fields 16, 16, 16, 17, and every row starts afresh.
  Picture p(16, 4, 0);
  // Y, U and V all 128, everywhere.
  std::fill(p.storage.begin(), p.storage.end(), uint8_t(128));
  for (bool rgb565 : {true, false}) {
    std::vector<uint8_t> out = Packed(32, 4);
    ToPacked(rgb565 ? mrv_planar_to_rgb565 : mrv_planar_to_rgb555, out, 32, p, 0);
    for (int row = 0; row < 4; ++row) {
      for (int x = 0; x < 16; ++x) {
        // Each 16-bit pixel is read low byte first.
        const unsigned word = out[row * 32 + 2 * x] | out[row * 32 + 2 * x + 1] << 8;
        // Red is bits 11-15 in 565 and bits 10-14 in 555, and blue is bits 0-4 in both; green is
        // not checked.
        const unsigned red = rgb565 ? word >> 11 : (word >> 10) & 31, blue = word & 31;
        // 130 >> 3 is 16, and 130 + 6 = 136 gives 17, so only every fourth pixel, x % 4 == 3,
        // rises.
        const unsigned field = x % 4 == 3 ? 17 : 16;
        ASSERT_EQ(red, field) << (rgb565 ? "565" : "555") << " row " << row << " x " << x;
        ASSERT_EQ(blue, field);
        if (!rgb565) {
          // In 555 the top bit stays clear.
          ASSERT_EQ(word >> 15, 0u);
        }
      }
    }
  }
}

// Every 32-bit layout, the 16-bit layouts included, must give exactly the planes that the BGR
// input gives for the same colours.
TEST(ColourRgb, InputOfEveryLayoutEqualsTheBgrInput) {
  const int w = 32, h = 12;
  std::mt19937 random(5);
  std::vector<uint8_t> r(w * h), g(w * h), b(w * h);
  for (int i = 0; i < w * h; ++i) {
    r[i] = uint8_t(random());
    g[i] = uint8_t(random());
    b[i] = uint8_t(random());
  }
  // Packs the channels at the layout's offsets with no slack (pitch bytes * w), converts them, and
  // returns the visible samples. `random` is shared, so the alpha bytes differ from call to call,
  // yet the result must not.
  auto convert = [&](const RgbLayout& layout, const std::vector<uint8_t>& rr, const std::vector<uint8_t>& gg,
                     const std::vector<uint8_t>& bb) {
    std::vector<uint8_t> packed(size_t(layout.bytes) * w * h);
    for (int i = 0; i < w * h; ++i) {
      uint8_t* px = &packed[size_t(i) * layout.bytes];
      px[layout.r] = rr[i];
      px[layout.g] = gg[i];
      px[layout.b] = bb[i];
      if (layout.a >= 0) px[layout.a] = uint8_t(random());  // ignored
    }
    Picture p(w, h, 0);
    layout.in(packed.data(), layout.bytes * w, p.y, p.u, p.v, p.y_stride, p.uv_stride, w, h, 0);
    return p.Samples();
  };
  // The reference: BGR is entry 0 of kRgbLayouts.
  const std::vector<uint8_t> bgr = convert(kRgbLayouts[0], r, g, b);
  for (const RgbLayout& layout : kRgbLayouts) EXPECT_EQ(convert(layout, r, g, b), bgr) << layout.name;

  // The 16-bit formats read as their top bits in BGR bytes with low bits 0.
  for (bool rgb565 : {true, false}) {
    std::vector<uint8_t> words(2 * w * h), rr(w * h), gg(w * h), bb(w * h);
    for (int i = 0; i < w * h; ++i) {
      // In 555 the top bit is cleared, since the format leaves it unused.
      const unsigned word = unsigned(random()) & (rgb565 ? 0xFFFF : 0x7FFF);
      words[2 * i] = uint8_t(word);
      words[2 * i + 1] = uint8_t(word >> 8);
      // Each field is moved to the top of its byte: 565 red bits 11-15 shift right by 8 (0xF800
      // gives 0xF8), 565 green bits 5-10 shift right by 3 into 0xFC, and 555 red and green shift
      // right by 7 and by 2.
      rr[i] = uint8_t(rgb565 ? (word >> 8) & 0xF8 : (word >> 7) & 0xF8);
      gg[i] = uint8_t(rgb565 ? (word >> 3) & 0xFC : (word >> 2) & 0xF8);
      bb[i] = uint8_t((word << 3) & 0xF8);
    }
    Picture p(w, h, 0);
    (rgb565 ? mrv_rgb565_to_planar : mrv_rgb555_to_planar)(words.data(), 2 * w, p.y, p.u, p.v, p.y_stride,
                                                          p.uv_stride, w, h, 0);
    EXPECT_EQ(p.Samples(), convert(kRgbLayouts[0], rr, gg, bb)) << (rgb565 ? "565" : "555");
  }
}

TEST(ColourRgb, InputAgreesWithLibyuvWithinOneStep) {
  const int w = 64, h = 32;
  std::vector<uint8_t> bgr(3 * w * h);
  std::mt19937 random(9);
  // libyuv's RGB24 stores B, G, R in memory, the same order as the BGR input here.
  for (uint8_t& v : bgr) v = uint8_t(random());
  Picture ours(w, h, 0), theirs(w, h, 0);
  mrv_bgr_to_planar(bgr.data(), 3 * w, ours.y, ours.u, ours.v, ours.y_stride, ours.uv_stride, w, h, 0);
  libyuv::RGB24ToI420(bgr.data(), 3 * w, theirs.y, theirs.y_stride, theirs.u, theirs.uv_stride, theirs.v,
                      theirs.uv_stride, w, h);
  int largest = 0;
  const std::vector<uint8_t> a = ours.Samples(), b = theirs.Samples();
  // Every Y, U and V sample is within one step of libyuv.
  for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  EXPECT_LE(largest, 1);
  // A uniform grey 128: Y 126, U = V = 128.
  std::fill(bgr.begin(), bgr.end(), uint8_t(128));
  // Reuses the same pictures; the new conversion overwrites every visible sample.
  mrv_bgr_to_planar(bgr.data(), 3 * w, ours.y, ours.u, ours.v, ours.y_stride, ours.uv_stride, w, h, 0);
  EXPECT_EQ(ours.y[0], 126);
  EXPECT_EQ(ours.u[0], 128);
  EXPECT_EQ(ours.v[0], 128);
}

TEST(ColourInterlaced, EachFieldTakesItsOwnChromaRows) {
  Picture p(16, 8, 4);
  std::vector<uint8_t> out = Packed(32, 8);
  // 16 pixels of 2 bytes fill the 32-byte pitch.
  ToPacked(mrv_planar_to_yuyvi, out, 32, p, 0);
  for (int row = 0; row < 8; ++row) {
    // Rows 4k and 4k+2 take chroma row 2k; rows 4k+1 and 4k+3 chroma row 2k+1.
    const int chroma_row = 2 * (row / 4) + row % 2;
    // In each 4-byte group byte 1 is U, byte 3 is V and byte 2 is the second pixel's luma, so x =
    // 1 here.
    EXPECT_EQ(out[row * 32 + 1], p.u[chroma_row * p.uv_stride]) << row;
    EXPECT_EQ(out[row * 32 + 3], p.v[chroma_row * p.uv_stride]) << row;
    EXPECT_EQ(out[row * 32 + 2], p.y[row * p.y_stride + 1]) << row;
  }
  // Back: each chroma sample averages the two rows of its field.
  Picture back(16, 8, 0);
  mrv_yuyvi_to_planar(out.data(), 32, back.y, back.u, back.v, back.y_stride, back.uv_stride, 16, 8, 0);
  // Output gave both rows of a field the same chroma row, so the average reproduces it exactly;
  // rows 0-3 of U, at column 3.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(back.u[row * back.uv_stride + 3], p.u[row * p.uv_stride + 3]);
}

// ---- the dispatchers ----

struct DispatchCase {
  int width, height;
  // Bytes added to plane 0, which starts 64-byte aligned.
  int misalign;
  int pixel_format;
  // The expected return value; 0 is success.
  int result;
};

TEST(ColourDispatch, RefusalsWriteNothing) {
  // By these cases, sizes of 24 or 8 give -10 even when the plane is misaligned or the format
  // unknown, a misalignment of 8 gives -17 even for an unknown format, unknown formats give -1,
  // and a zero width gives 0 without writing.
  const DispatchCase cases[] = {
      {24, 16, 0, MRV_FMT_YUYV, -10}, {16, 24, 0, MRV_FMT_YUYV, -10}, {8, 16, 0, MRV_FMT_YUYV, -10},
      {24, 16, 8, 99, -10},           {16, 16, 8, MRV_FMT_YUYV, -17}, {16, 16, 8, 99, -17},
      {16, 16, 0, 12, -1},            {16, 16, 0, 24, -1},            {16, 16, 0, 1, -1},
      {16, 16, 0, 3, -1},             {16, 16, 0, 6, -1},             {16, 16, 0, 8, -1},
      {16, 16, 0, 20, -1},            {16, 16, 0, 22, -1},            {16, 16, 0, -1, -1},
      {0, 0, 0, MRV_FMT_BGR, 0},      {0, 16, 0, MRV_FMT_YUYV, 0},
  };
  for (const DispatchCase& c : cases) {
    // A fresh source for each case, so one case cannot affect the next.
    Picture p(32, 32, 6);
    mrv_picture source = p.Record();
    source.plane[0] += c.misalign;
    std::vector<uint8_t> out = Packed(128, 32);
    mrv_picture picture = {{out.data(), nullptr, nullptr, nullptr}, {128, 0, 0, 0}, c.pixel_format};
    EXPECT_EQ(mrv_image_output(&picture, &source, c.width, c.height, 0), c.result) << c.pixel_format;
    // Whatever the result, the destination still holds only the fill.
    EXPECT_EQ(out, Packed(128, 32)) << c.pixel_format;

    // Input: the caller's picture is the source, checked the same way.
    std::vector<uint8_t> in = Packed(128 + 64, 32);
    uint8_t* aligned = in.data() + (64 - reinterpret_cast<uintptr_t>(in.data()) % 64) % 64;
    mrv_picture packed = {{aligned + c.misalign, nullptr, nullptr, nullptr}, {128, 0, 0, 0}, c.pixel_format};
    Picture target(32, 32, 7);
    // A snapshot of the whole target, padding included, to prove that input writes nothing.
    const std::vector<uint8_t> before = target.storage;
    mrv_picture image = target.Record();
    EXPECT_EQ(mrv_image_input(&image, &packed, c.width, c.height, 0), c.result) << c.pixel_format;
    EXPECT_EQ(target.storage, before) << c.pixel_format;
  }
}

TEST(ColourDispatch, YuyvOutputIsTheDecodersPicture) {
  Picture p(16, 16, 8);
  mrv_picture source = p.Record();
  std::vector<uint8_t> out = Packed(32, 16), yvyu = Packed(32, 16), flipped = Packed(32, 16);
  // Only plane 0 and stride 0 are given; the other planes and strides are zero.
  mrv_picture picture = {{out.data()}, {32}, MRV_FMT_YUYV};
  ASSERT_EQ(mrv_image_output(&picture, &source, 16, 16, 0), 0);
  for (int x = 0; x < 32; x += 4) {
    // Rows 0 and 1 use the same chroma row in 4:2:0, so their U and V bytes are equal.
    EXPECT_EQ(out[x + 1], out[32 + x + 1]);  // rows 0 and 1 share U and V
    EXPECT_EQ(out[x + 3], out[32 + x + 3]);
  }
  picture = {{yvyu.data()}, {32}, MRV_FMT_YVYU};
  ASSERT_EQ(mrv_image_output(&picture, &source, 16, 16, 0), 0);
  for (size_t i = 0; i < out.size(); ++i) {
    // YVYU exchanges bytes 1 and 3 of each 4-byte group: index 5 takes the YUYV byte at 7, and 7
    // takes 5.
    const size_t swapped = i % 4 == 1 ? i + 2 : (i % 4 == 3 ? i - 2 : i);
    ASSERT_EQ(yvyu[i], out[swapped]) << i;
  }
  picture = {{flipped.data()}, {32}, MRV_FMT_YUYV};
  // With the flip flag set, output row r holds what row 15 - r held without it.
  ASSERT_EQ(mrv_image_output(&picture, &source, 16, 16, 1), 0);
  for (int row = 0; row < 16; ++row) {
    EXPECT_TRUE(std::equal(out.begin() + row * 32, out.begin() + row * 32 + 32, flipped.begin() + (15 - row) * 32)) << row;
  }
}

TEST(ColourDispatch, PlanarFormatsCopyOrExchange) {
  Picture p(32, 16, 9);
  mrv_picture source = p.Record();
  // A copy kept to check the pointer exchange further down.
  const mrv_picture original = source;

  // Output to separate planes copies; the caller's strides hold.
  Picture target(32, 16, 10);
  mrv_picture planar = target.Record();
  ASSERT_EQ(mrv_image_output(&planar, &source, 32, 16, 0), 0);
  for (int row = 0; row < 16; ++row) {
    EXPECT_TRUE(std::equal(p.y + row * p.y_stride, p.y + row * p.y_stride + 32, target.y + row * target.y_stride));
  }
  for (int row = 0; row < 8; ++row) {
    EXPECT_TRUE(std::equal(p.v + row * p.uv_stride, p.v + row * p.uv_stride + 16, target.v + row * target.uv_stride));
  }

  // I420 and YV12 in one buffer: Y, then U (or V), then the other, at s/2.
  for (int format : {MRV_FMT_I420, MRV_FMT_YV12}) {
    // One buffer: 16 Y rows of stride 48, then two chroma planes of 8 rows at stride 24, so 768 +
    // 192 + 192 = 1152 bytes.
    const int s = 48;
    std::vector<uint8_t> buffer(s * 16 + 2 * (s / 2) * 8, 0xEE);
    mrv_picture one = {{buffer.data()}, {s}, format};
    ASSERT_EQ(mrv_image_output(&one, &source, 32, 16, 0), 0);
    const uint8_t* second = buffer.data() + s * 16;
    const uint8_t* third = second + (s / 2) * 8;
    // I420 puts U second, YV12 puts V second.
    const uint8_t* u = format == MRV_FMT_I420 ? second : third;
    const uint8_t* v = format == MRV_FMT_I420 ? third : second;
    for (int row = 0; row < 8; ++row) {
      EXPECT_TRUE(std::equal(u + row * (s / 2), u + row * (s / 2) + 16, p.u + row * p.uv_stride)) << format;
      EXPECT_TRUE(std::equal(v + row * (s / 2), v + row * (s / 2) + 16, p.v + row * p.uv_stride)) << format;
    }
    // A spot check that Y rows use stride s: row 15, column 1.
    EXPECT_EQ(buffer[s * 15 + 1], p.y[p.y_stride * 15 + 1]);
    // And back into fresh planes, mirrored twice: the same picture.
    Picture back(32, 16, 11);
    mrv_picture image = back.Record();
    std::vector<uint8_t> flipped(buffer.size());
    mrv_picture flipped_one = {{flipped.data()}, {s}, format};
    ASSERT_EQ(mrv_image_output(&flipped_one, &source, 32, 16, 1), 0);
    // Mirroring the picture on output and again on input brings the rows back to their first
    // order.
    ASSERT_EQ(mrv_image_input(&image, &flipped_one, 32, 16, 1), 0);
    for (int row = 0; row < 16; ++row) {
      EXPECT_TRUE(std::equal(p.y + row * p.y_stride, p.y + row * p.y_stride + 32, back.y + row * back.y_stride));
    }
    EXPECT_TRUE(std::equal(p.u + 7 * p.uv_stride, p.u + 7 * p.uv_stride + 16, back.u + 7 * back.uv_stride));
  }

  // Internal: no pixel moves, the plane pointers change places, strides stay.
  mrv_picture internal = {{nullptr, nullptr, nullptr, nullptr}, {5, 6, 0, 0}, MRV_FMT_INTERNAL};
  const std::vector<uint8_t> pixels = p.storage;
  // Output to the internal format exchanges the plane pointers: internal gets the source's, and
  // the source gets internal's null ones; the strides stay put and no pixel is copied.
  ASSERT_EQ(mrv_image_output(&internal, &source, 32, 16, 0), 0);
  EXPECT_EQ(internal.plane[0], original.plane[0]);
  EXPECT_EQ(internal.plane[2], original.plane[2]);
  EXPECT_EQ(source.plane[0], nullptr);
  EXPECT_EQ(internal.stride[0], 5);
  EXPECT_EQ(source.stride[0], original.stride[0]);
  EXPECT_EQ(p.storage, pixels);

  // Planar input exchanges instead of copying.
  Picture caller(32, 16, 12);
  // image takes caller's plane pointers and given gets target's, while image keeps target's
  // stride.
  mrv_picture given = caller.Record();
  mrv_picture image = target.Record();
  ASSERT_EQ(mrv_image_input(&image, &given, 32, 16, 0), 0);
  EXPECT_EQ(image.plane[1], caller.u);
  EXPECT_EQ(given.plane[1], target.u);
  EXPECT_EQ(image.stride[0], target.y_stride);
}

TEST(ColourDispatch, InputRoundTripThroughPackedYuv) {
  // Output then input through YUYV restores the planes when both rows of
  // every chroma pair carry the same chroma, as the output writes them.
  for (int format : {MRV_FMT_YUYV, MRV_FMT_YVYU, MRV_FMT_UYVY}) {
    Picture p(32, 32, 13);
    mrv_picture source = p.Record();
    // 32 pixels of 2 bytes with a 64-byte pitch, which leaves slack; the start is 64-aligned,
    // because misaligned planes are refused (-17 above).
    std::vector<uint8_t> storage(64 * 32 + 64);
    uint8_t* packed = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    mrv_picture picture = {{packed}, {64}, format};
    ASSERT_EQ(mrv_image_output(&picture, &source, 32, 32, 0), 0);
    Picture back(32, 32, 14);
    mrv_picture image = back.Record();
    // The packed picture written by output is read straight back.
    ASSERT_EQ(mrv_image_input(&image, &picture, 32, 32, 0), 0);
    for (int row = 0; row < 32; ++row) {
      ASSERT_TRUE(std::equal(p.y + row * p.y_stride, p.y + row * p.y_stride + 32, back.y + row * back.y_stride)) << format;
    }
    // 16 chroma rows of 16 samples for the 32 x 32 picture.
    for (int row = 0; row < 16; ++row) {
      ASSERT_TRUE(std::equal(p.u + row * p.uv_stride, p.u + row * p.uv_stride + 16, back.u + row * back.uv_stride)) << format;
      ASSERT_TRUE(std::equal(p.v + row * p.uv_stride, p.v + row * p.uv_stride + 16, back.v + row * back.uv_stride)) << format;
    }
  }
}

}  // namespace
