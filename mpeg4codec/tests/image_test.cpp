// Images, plane sets and the debugging helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "heap_hook.h"
#include "mrv/image.h"

namespace {

// A planar picture is one block: luma width x height, then two chroma planes of ceil(width/2) x
// ceil(height/2); 17x9 gives 153 + 2 x (9 x 5) = 243 bytes, with U at 153 and V at 198. Luma is
// filled with 16, chroma with 128.
TEST(Image, CreateLaysOutABlackPicture) {
  struct Row {
    int width, height;
    int size, u_offset, v_offset, chroma_stride;
  };
  for (const Row row : {Row{352, 288, 152064, 101376, 126720, 176}, Row{17, 9, 243, 153, 198, 9},
                        Row{16, 16, 384, 256, 320, 8}}) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
    EXPECT_EQ(mrv_image_size(row.width, row.height, MRV_FMT_PLANAR), row.size);
    mrv_image image{};
    ASSERT_EQ(mrv_image_create(&image, row.width, row.height, MRV_FMT_PLANAR), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.plane[0]) % 64, 0u);
    EXPECT_EQ(image.plane[1] - image.plane[0], row.u_offset);
    EXPECT_EQ(image.plane[2] - image.plane[0], row.v_offset);
    EXPECT_EQ(image.stride[0], row.width);
    EXPECT_EQ(image.stride[1], row.chroma_stride);
    EXPECT_EQ(image.stride[2], row.chroma_stride);
    EXPECT_EQ(image.width, row.width);
    EXPECT_EQ(image.pixel_format, MRV_FMT_PLANAR);
    const std::vector<uint8_t> y(image.plane[0], image.plane[1]);
    const std::vector<uint8_t> uv(image.plane[1], image.plane[0] + row.size);
    EXPECT_EQ(y, std::vector<uint8_t>(y.size(), 16));
    EXPECT_EQ(uv, std::vector<uint8_t>(uv.size(), 128));
    EXPECT_EQ(mrv_image_destroy(&image), 0);
    EXPECT_EQ(image.plane[0], nullptr);
  }
}

// A 0x0 picture succeeds without allocating and leaves its planes null; an unknown format (25) or
// YUYV is refused by layout with -10, and create returns -1 for an unknown format or a negative
// width.
TEST(Image, RefusesWhatItCannotLayOut) {
  mrvtest::HeapHook heap;
  mrv_image image{};
  EXPECT_EQ(mrv_image_create(&image, 0, 0, MRV_FMT_PLANAR), 0);
  EXPECT_EQ(image.plane[0], nullptr);
  EXPECT_EQ(image.plane[1], nullptr);
  EXPECT_EQ(mrv_image_destroy(&image), 0);
  EXPECT_EQ(heap.allocations(), 0);

  uint8_t base[8];
  EXPECT_EQ(mrv_image_layout(&image, base, 16, 16, 25), -10);
  EXPECT_EQ(mrv_image_layout(&image, base, 16, 16, MRV_FMT_YUYV), -10);
  EXPECT_EQ(mrv_image_create(&image, 16, 16, 25), -1);
  EXPECT_EQ(mrv_image_create(&image, -16, 16, MRV_FMT_PLANAR), -1);
  EXPECT_EQ(mrv_image_create(&image, 8191, 8191, MRV_FMT_PLANAR), 0) << "the largest VOL size";
  mrv_image_destroy(&image);
  EXPECT_EQ(heap.live(), 0);

  // Both hooks share one static state, so this one resets the counters; destroyed in reverse
  // order, the heap ops return to the first hook's and then to the saved ones.
  mrvtest::HeapHook failing(1);
  EXPECT_EQ(mrv_image_create(&image, 16, 16, MRV_FMT_PLANAR), -1);
  EXPECT_EQ(image.plane[0], nullptr);
}

// The size is computed without overflowing int: 65536x21844 gives 1431568384 + 2 x 32768 x 10922 =
// 2147352576, while 65536x21845 needs 2147483648, one past INT_MAX, and gets -10, as does
// 46341x46341.
TEST(Image, EdgeSizesAreRefusedOrMadeNeverOverflowed) {
  struct Row {
    int width, height;
    int size;  // mrv_image_size: the block, or -10
  };
  const Row rows[] = {
      {INT_MAX, 2, -10},        {INT_MAX, 1, -10},     {1, INT_MAX, -10},         {INT_MAX, INT_MAX, -10},
      {46341, 46341, -10},      {INT_MIN, 2, -10},     {2, INT_MIN, -10},         {65536, 21845, -10},
      {65536, 21844, 2147352576}, {INT_MAX, 0, 0},     {0, INT_MAX, 0},           {1, 1, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
    EXPECT_EQ(mrv_image_size(row.width, row.height, MRV_FMT_PLANAR), row.size);
    if (row.size > 1 << 20) continue;  // laid out, but too large to allocate here
    mrvtest::HeapHook heap;
    mrv_image image{};
    // The planes start non-null, so the test sees that a refused or empty picture has them
    // cleared.
    image.plane[0] = image.plane[1] = image.plane[2] = reinterpret_cast<uint8_t*>(&image);
    EXPECT_EQ(mrv_image_create(&image, row.width, row.height, MRV_FMT_PLANAR), row.size < 0 ? -1 : 0);
    // A non-empty picture takes exactly one allocation, its three planes sharing the block; an
    // empty or refused one takes none.
    EXPECT_EQ(heap.allocations(), row.size > 0 ? 1 : 0);
    if (row.size <= 0) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(image.plane[i], nullptr);
    }
    mrv_image_destroy(&image);
    EXPECT_EQ(heap.live(), 0);
  }
}

// Only the plane pointers change hands: after the swap a keeps its luma stride 32 and b its chroma
// stride 32 (64 / 2).
TEST(Image, SwapExchangesPlanesOnly) {
  mrv_image a{}, b{};
  ASSERT_EQ(mrv_image_create(&a, 32, 16, MRV_FMT_PLANAR), 0);
  ASSERT_EQ(mrv_image_create(&b, 64, 32, MRV_FMT_PLANAR), 0);
  uint8_t* const a_planes[3] = {a.plane[0], a.plane[1], a.plane[2]};
  mrv_image_swap(&a, &b);
  EXPECT_EQ(b.plane[0], a_planes[0]);
  EXPECT_EQ(b.plane[2], a_planes[2]);
  EXPECT_EQ(a.stride[0], 32);
  EXPECT_EQ(b.stride[1], 32);
  mrv_image_destroy(&a);
  mrv_image_destroy(&b);
}

// Index 255 is the last luma byte and 63 the last V byte of a 16x16 picture; a YUYV destination is
// refused with -10, and same_size also compares height and format, with the internal format
// counted the same as planar.
TEST(Image, CopyAndSameSize) {
  mrv_image a{}, b{};
  ASSERT_EQ(mrv_image_create(&a, 16, 16, MRV_FMT_PLANAR), 0);
  ASSERT_EQ(mrv_image_create(&b, 16, 16, MRV_FMT_PLANAR), 0);
  a.plane[0][255] = 7;
  a.plane[2][63] = 9;
  EXPECT_EQ(mrv_image_copy(&b, &a, 16, 16), 0);
  EXPECT_EQ(b.plane[0][255], 7);
  EXPECT_EQ(b.plane[2][63], 9);
  EXPECT_EQ(mrv_image_same_size(&a, &b), 1);
  b.pixel_format = MRV_FMT_YUYV;
  EXPECT_EQ(mrv_image_copy(&b, &a, 16, 16), -10);
  EXPECT_EQ(mrv_image_same_size(&a, &b), 0);
  b.pixel_format = MRV_FMT_INTERNAL;
  EXPECT_EQ(mrv_image_same_size(&a, &b), 1);
  b.height = 8;
  EXPECT_EQ(mrv_image_same_size(&a, &b), 0);
  // b goes back to the format it was created with before it is destroyed.
  b.pixel_format = MRV_FMT_PLANAR;
  mrv_image_destroy(&a);
  mrv_image_destroy(&b);
}

// Row 0 is planar 4:2:0: three channels, chroma halved in both directions (shift 1).
TEST(Image, CatalogueDescribesPlanarFourTwoZero) {
  const mrv_pixel_format_info& row = mrv_pixel_format_catalogue[0];
  EXPECT_STREQ(row.name, "yuv420p");
  EXPECT_EQ(row.channels, 3);
  EXPECT_EQ(row.colour_kind, 2);
  EXPECT_EQ(row.x_shift, 1);
  EXPECT_EQ(row.y_shift, 1);
  EXPECT_STREQ(mrv_pixel_format_catalogue[22].name, "yuvj444p");
  EXPECT_STREQ(mrv_pixel_format_catalogue[24].name, "");
}

TEST(Planes, CreateClearedPlanesOrNothing) {
  struct Row {
    int (*create)(uint8_t**, int, int);
    int count;
    size_t sizes[4];
  };
  const Row rows[] = {{mrv_planes_create, 3, {336, 136, 136}},
                      {mrv_planes4_create, 4, {320, 320, 320, 320}},
                      {mrv_planes16_create, 3, {576, 192, 192}}};
  for (const Row& row : rows) {
    // fail_at runs from 0 (no failure) to the set's plane count, failing each of those allocations
    // in turn; after any failure nothing stays allocated and every pointer is null.
    for (int fail_at = 0; fail_at <= row.count; ++fail_at) {
      SCOPED_TRACE(testing::Message() << row.count << " planes, failing allocation " << fail_at);
      mrvtest::HeapHook heap(fail_at);
      uint8_t* planes[4] = {};
      const int result = row.create(planes, 16, 16);
      if (fail_at != 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(heap.live(), 0);
        for (uint8_t* plane : planes) EXPECT_EQ(plane, nullptr);
        continue;
      }
      ASSERT_EQ(result, 0);
      for (int i = 0; i < row.count; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(planes[i]) % 64, 0u);
        EXPECT_EQ(std::vector<uint8_t>(planes[i], planes[i] + row.sizes[i]),
                  std::vector<uint8_t>(row.sizes[i], 0));
      }
      // A four-plane set has its own destroy.
      if (row.count == 4) {
        mrv_planes4_destroy(planes);
      } else {
        mrv_planes_destroy(planes);
      }
      EXPECT_EQ(heap.live(), 0);
      EXPECT_EQ(planes[0], nullptr);
    }
  }
}

// Every size here needs a plane of more than INT_MAX bytes (65536 x 32768 is exactly 2^31), and
// each set is refused before any allocation, with its pointers nulled over the marker.
TEST(Planes, SetsWithAPlaneBeyondIntMaxBytesAreRefused) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{INT_MAX, INT_MAX}, {16, INT_MAX}, {INT_MAX, 16}, {65536, 32768}, {46341, 46341}};
  for (int (*create)(uint8_t**, int, int) : {mrv_planes_create, mrv_planes4_create, mrv_planes16_create}) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
      mrvtest::HeapHook heap;
      uint8_t marker = 0;
      uint8_t* planes[4] = {&marker, &marker, &marker, &marker};
      EXPECT_EQ(create(planes, size.width, size.height), -1);
      EXPECT_EQ(heap.allocations(), 0);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(planes[i], nullptr);
    }
  }
}

// Copy and clear cover exactly the picture's runs: 256 luma bytes and (16 x 16) / 4 = 64 per
// chroma plane, so a[2][64], past the run, is neither copied nor cleared.
TEST(Planes, CopyAndClearWholeRuns) {
  uint8_t* a[3] = {};
  uint8_t* b[3] = {};
  ASSERT_EQ(mrv_planes_create(a, 16, 16), 0);
  ASSERT_EQ(mrv_planes_create(b, 16, 16), 0);
  a[0][255] = 1, a[1][63] = 2, a[2][63] = 3, a[2][64] = 4;
  mrv_planes_copy(b, a, 16, 16);
  EXPECT_EQ(b[0][255], 1);
  EXPECT_EQ(b[1][63], 2);
  EXPECT_EQ(b[2][63], 3);
  EXPECT_EQ(b[2][64], 0) << "(16 x 16) / 4 bytes of chroma";
  mrv_planes_clear(a, 16, 16);
  EXPECT_EQ(a[0][255], 0);
  EXPECT_EQ(a[2][63], 0);
  EXPECT_EQ(a[2][64], 4);
  mrv_planes_destroy(a);
  mrv_planes_destroy(b);
}

// Identical planes give the capped 99.99; a luma off by 1 everywhere has a mean square error of 1,
// so 10 log10(255^2) = 48.13 dB, while the equal chroma planes still give 99.99.
TEST(ImageDebug, PsnrOfEqualAndNearPlanes) {
  std::vector<uint8_t> y1(64, 100), y2(64, 101), c1(16, 50), c2(16, 50);
  uint8_t* a[3] = {y1.data(), c1.data(), c1.data()};
  uint8_t* b[3] = {y2.data(), c2.data(), c2.data()};
  EXPECT_DOUBLE_EQ(mrv_plane_psnr(a, a, 8, 8, 8), 99.99);
  EXPECT_NEAR(mrv_plane_psnr(a, b, 8, 8, 8), 10 * std::log10(65025.0), 1e-9);
  float result[3];
  mrv_planes_psnr(a, b, 8, 8, 8, result);
  EXPECT_NEAR(result[0], 48.13f, 0.01f);
  EXPECT_FLOAT_EQ(result[1], 99.99f);
  EXPECT_FLOAT_EQ(result[2], 99.99f);
}

// Between source samples the output takes their average rounded up, e.g. (0 + 100 + 200 + 50) / 4
// = 87.5 gives 88, and the last column and row repeat their neighbours.
TEST(ImageDebug, UpscaleAveragesNeighbours) {
  const uint8_t src[4] = {0, 100, 200, 50};
  uint8_t dst[16];
  mrv_upscale2x(dst, src, 2, 2);
  const std::vector<uint8_t> expected = {0, 50, 100, 100, 100, 88, 75, 75, 200, 125, 50, 50, 200, 125, 50, 50};
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 16), expected);
}

// The picture as marks: 1 where luma is 255.
std::vector<std::string> Marks(const std::vector<uint8_t>& luma, int width, int x0, int cells) {
  std::vector<std::string> rows;
  for (int y = 0; y < 12; ++y) {
    std::string row;
    for (int x = x0; x < x0 + cells; ++x) row += luma[size_t(y) * width + x] == 255 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(ImageDebug, TextDrawsCapitalsEveryTenPixels) {
  const int width = 48, height = 16;
  std::vector<uint8_t> y(width * height), u(width * height / 4), v(width * height / 4);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  // "a%d b" formats to "a1 b"; the letters are drawn as capitals, one glyph every 10 pixels, so
  // the space leaves x 20 to 29 blank and B starts at 30.
  mrv_draw_text(planes, width, height, 0, 0, "a%d b", 1);

  std::vector<uint8_t> gy(width * height), gu(u.size()), gv(v.size());
  uint8_t* glyphs[3] = {gy.data(), gu.data(), gv.data()};
  mrv_draw_glyph(glyphs, width, height, mrv_glyph_for('A'), 0, 0);
  mrv_draw_glyph(glyphs, width, height, mrv_glyph_for('1'), 10, 0);
  mrv_draw_glyph(glyphs, width, height, mrv_glyph_for('B'), 30, 0);
  EXPECT_EQ(y, gy);
  EXPECT_EQ(u, gu);
  EXPECT_EQ(mrv_glyph_for(' '), nullptr);
  EXPECT_EQ(Marks(y, width, 20, 10), std::vector<std::string>(12, "..........")) << "the space";
  const std::vector<std::string> a = {"..####..", "..####..", "##....##", "##....##", "##....##", "##....##",
                                      "########", "########", "##....##", "##....##", "##....##", "##....##"};
  EXPECT_EQ(Marks(y, width, 0, 8), a);
  // The planes start at zero and drawing writes 127 only into the chroma of lit cells: A's first
  // two columns are dark, so u[0] stays 0.
  EXPECT_EQ(u[1], 127) << "chroma of a lit cell";
  EXPECT_EQ(u[0], 0);

  // Clipped at the picture's edge.
  mrv_draw_text(planes, width, height, 44, 10, "W");
  // A W at (44, 10) is cut at the picture's right and bottom edges, but the part inside is still
  // drawn.
  EXPECT_EQ(y[size_t(11) * width + 45], 255);

  // Positions at the ends of int draw nothing.
  const std::vector<uint8_t> drawn = y;
  // Positions near INT_MAX or INT_MIN must neither overflow nor draw.
  mrv_draw_text(planes, width, height, INT_MAX - 5, INT_MAX - 5, "WWW");
  mrv_draw_text(planes, width, height, INT_MIN, INT_MIN + 2, "WWW");
  mrv_draw_glyph(planes, width, height, mrv_glyph_for('W'), INT_MAX, INT_MAX);
  EXPECT_EQ(y, drawn);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageDebug, PgmDumps) {
  const std::string dir = testing::TempDir();
  const uint8_t plane[4] = {1, 2, 3, 4};
  ASSERT_EQ(mrv_dump_pgm(plane, 2, 2, (dir + "mrv_plane.pgm").c_str()), 0);
  // The header is "P5", a comment line, "width height" and 255, then the raw samples; the lengths
  // are given so the whole expected file is compared.
  EXPECT_EQ(FileText(dir + "mrv_plane.pgm"), std::string("P5\n#mrv\n2 2\n255\n\x01\x02\x03\x04", 20));
  const uint8_t yuyv[8] = {10, 128, 11, 128, 12, 128, 13, 128};
  // The half dump takes the even bytes of the YUYV row (the luma 10 to 13) and writes them under
  // its own comment line.
  ASSERT_EQ(mrv_dump_pgm_half(yuyv, 2, 2, (dir + "mrv_half.pgm").c_str()), 0);
  EXPECT_EQ(FileText(dir + "mrv_half.pgm"), std::string("P5\n#morvane\n2 2\n255\n\x0a\x0b\x0c\x0d", 24));
  // A path that cannot be opened gives -1 from both dumps.
  EXPECT_EQ(mrv_dump_pgm(plane, 2, 2, "/nonexistent-dir/x.pgm"), -1);
  EXPECT_EQ(mrv_dump_pgm_half(yuyv, 2, 2, "/nonexistent-dir/x.pgm"), -1);
  unlink((dir + "mrv_plane.pgm").c_str());
  unlink((dir + "mrv_half.pgm").c_str());
}

}  // namespace
