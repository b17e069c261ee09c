/*
 * Tests the BMP decoder and the LoadImageA path built on it against fixture files. Both bit
 * depths, stored bottom-up or top-down, must decode to the same BGRA pixels. A bitmap loaded at
 * 352 x 288 must match libyuv's bilinear scale of those pixels, and broken headers must be refused
 * without touching the output. Pixel comparisons ignore the fourth byte of each pixel.
 */
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/faults.h"
#include "gfx/gdi.h"

namespace gfx {
namespace {

// The fixtures: a 62 x 46 picture written by ffmpeg's BMP encoder (24 and
// 32 bits, bottom-up) and its raw BGRA pixels, top row first.
constexpr int kW = 62, kH = 46;

// Fixtures sit in a fixtures folder beside this source file, found from __FILE__ up to its last
// slash.
std::string Fixture(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/fixtures/" + name;
}

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing file gives an empty vector, which the size checks then catch.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Compares B, G and R of two 4-byte-a-pixel pictures.
int Mismatches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // -1 for different sizes, so a short output never passes as a match.
  if (a.size() != b.size()) return -1;
  int bad = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) bad += a[i] != b[i];
  return bad;
}

// The same file stored top-down: rows reversed, height negated.
std::vector<uint8_t> TopDown(std::vector<uint8_t> bmp, int bpp) {
  // The pixel data offset is at byte 10 of a BMP; only its low two bytes are read, which is enough
  // for these fixtures.
  const uint32_t offset = bmp[10] | (bmp[11] << 8);
  // Rows are padded to 4 bytes: at 24 bits, 62 x 3 = 186 becomes 188; at 32 bits, 248 needs no
  // padding.
  const size_t row = (kW * bpp / 8 + 3) / 4 * 4;
  std::vector<uint8_t> flipped(bmp);
  for (int y = 0; y < kH; ++y)
    std::copy_n(&bmp[offset + row * (kH - 1 - y)], row, &flipped[offset + row * y]);
  const int32_t negative = -kH;
  // The height field at byte 22 becomes -46, which marks a top-down file.
  std::memcpy(&flipped[22], &negative, 4);
  return flipped;
}

TEST(Bitmap, BothDepthsAndRowOrdersGiveTheSamePixels) {
  const std::vector<uint8_t> want = Read(Fixture("bars.bgra"));
  ASSERT_EQ(static_cast<size_t>(kW * kH * 4), want.size());
  struct Case {
    const char* file;
    int bpp;
  } cases[] = {{"bars24.bmp", 24}, {"bars32.bmp", 32}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bmp = Read(Fixture(c.file));
    for (bool topDown : {false, true}) {
      const std::vector<uint8_t> file = topDown ? TopDown(bmp, c.bpp) : bmp;
      int w = 0, h = 0;
      std::vector<uint8_t> out;
      ASSERT_TRUE(DecodeBmp(file.data(), file.size(), &w, &h, &out)) << c.file << " top-down " << topDown;
      EXPECT_EQ(kW, w);
      EXPECT_EQ(kH, h);
      EXPECT_EQ(0, Mismatches(out, want)) << c.file << " top-down " << topDown;
    }
  }
}

TEST(Bitmap, LoadImageScalesToTheAskedSize) {
  const std::vector<uint8_t> raw = Read(Fixture("bars.bgra"));
  std::vector<uint8_t> want(352 * 288 * 4);
  // The reference is libyuv's bilinear scale of the raw pixels, and LoadImageA must match it in
  // every B, G and R byte.
  libyuv::ARGBScale(raw.data(), kW * 4, kW, kH, want.data(), 352 * 4, 352, 288, libyuv::kFilterBilinear);
  HBITMAP bmp = LoadImageA(nullptr, Fixture("bars24.bmp").c_str(), IMAGE_BITMAP, 352, 288, LR_LOADFROMFILE);
  ASSERT_NE(nullptr, bmp);
  std::vector<uint8_t> bits(352 * 288 * 4);
  // GetBitmapBits returns the number of bytes copied, here all 352 x 288 x 4.
  EXPECT_EQ(352 * 288 * 4, GetBitmapBits(bmp, static_cast<LONG>(bits.size()), bits.data()));
  EXPECT_EQ(0, Mismatches(bits, want));
  EXPECT_TRUE(DeleteObject(bmp));
  // A missing file gives no handle.
  EXPECT_EQ(nullptr, LoadImageA(nullptr, "/nonexistent/AD.bmp", IMAGE_BITMAP, 352, 288, LR_LOADFROMFILE));
  // With bitmap creation failed on purpose, even a good file gives no handle.
  testing::FailCreate fail(testing::Create::Bitmap);
  EXPECT_EQ(nullptr, LoadImageA(nullptr, Fixture("bars24.bmp").c_str(), IMAGE_BITMAP, 352, 288, LR_LOADFROMFILE));
}

TEST(Bitmap, MalformedFilesAreRefused) {
  const std::vector<uint8_t> good = Read(Fixture("bars32.bmp"));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    for (size_t i = 0; i < bytes.size(); ++i) f.at(at + i) = bytes[i];  // throws past a short fixture
    return f;
  };
  // Each case changes one field at its standard BMP offset: pixel offset at 10, header size at 14,
  // width at 18, height at 22, bits a pixel at 28, compression at 30.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"only the head", std::vector<uint8_t>(good.begin(), good.begin() + 54)},
      {"magic", with(0, {'B', 'N'})},
      {"8 bits a pixel", with(28, {8, 0})},
      {"run-length compression", with(30, {1, 0, 0, 0})},
      {"zero width", with(18, {0, 0, 0, 0})},
      {"negative width", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"huge height", with(22, {0xFF, 0xFF, 0, 0})},
      {"pixel offset past the end", with(10, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"header size past the end", with(14, {0xFF, 0xFF, 0, 0})},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    // Output starts as three bytes so that a refusal which touched it would show.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(DecodeBmp(c.file.data(), c.file.size(), &w, &h, &out)) << c.what;
    EXPECT_EQ(3u, out.size()) << c.what;
  }
}

}  // namespace
}  // namespace gfx
