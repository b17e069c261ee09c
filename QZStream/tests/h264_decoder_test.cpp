/*
 * Checks CH264Decoder against FFmpeg: each decoded YUY2 picture's MD5 must match the fixture's
 * reference list. Open refuses some sizes, and Resize either keeps or rebuilds the codec. Decode
 * returns 1 when it accepts input, even when no picture comes out. It returns -1 on error or when
 * the decoder is not open, and on a -1 it leaves the caller's picture pointer as it was. A stream
 * smaller than the opened size fills the top left corner and leaves black around it. A larger
 * stream is cropped to the opened size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/syscalls.h"
#include "decode/H264Decoder.h"
#include "h264_fixture.h"

namespace {

// YUY2 packs two bytes per pixel, so 352x288 gives 202752 bytes.
size_t PictureBytes(int width, int height) { return static_cast<size_t>(width) * height * 2; }

// Feeds every access unit and then the first one again (a stream that starts
// over at its IDR picture pushes out the pictures the decoder still holds back
// for reordering); returns the MD5 of each picture in the order they came out.
std::vector<std::string> DecodeAll(CVideoDecoder& decoder, const H264Stream& stream, int width, int height) {
  std::vector<std::string> md5s;
  std::vector<std::vector<uint8_t>> units = stream.units;
  // Replaying the IDR unit pushes out the pictures still held for reordering. The trim below drops
  // any pictures the replay itself adds beyond the reference count.
  units.push_back(stream.units.front());
  for (auto& unit : units) {
    unsigned char* picture = nullptr;
    EXPECT_EQ(decoder.Decode(unit.data(), static_cast<int>(unit.size()), &picture), 1);
    if (picture != nullptr) md5s.push_back(Md5Hex(picture, PictureBytes(width, height)));
  }
  md5s.resize(std::min(md5s.size(), stream.md5s.size()));
  return md5s;
}

// The rows of a YUY2 picture's top left `width` x `height` corner, end to end.
std::vector<uint8_t> Corner(const uint8_t* picture, int pitch, int width, int height) {
  std::vector<uint8_t> corner;
  // The pitch is the full row length in bytes, and only width * 2 bytes of each row are kept. For
  // example, Corner(picture, 1408, 352, 288) yields 288 rows of 704 bytes.
  for (int r = 0; r < height; ++r)
    corner.insert(corner.end(), picture + r * pitch, picture + r * pitch + width * 2);
  return corner;
}

// Counts the bytes outside the top left corner that are not black.
size_t NonBlackOutside(const uint8_t* picture, int width, int height, int cornerWidth, int cornerHeight) {
  size_t count = 0;
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) {
      if (r < cornerHeight && x < cornerWidth) continue;
      // Rows are assumed to be packed at width * 2 bytes with no padding.
      const uint8_t* p = picture + (static_cast<size_t>(r) * width + x) * 2;
      // Black here means a first byte of 0 and a second byte of 128, so each pixel adds 0, 1 or 2
      // to the count.
      count += (p[0] != 0) + (p[1] != 128);
    }
  return count;
}

struct StreamCase {
  const char* name;
  int width;
  int height;
};

class H264DecoderMatchesFfmpeg : public ::testing::TestWithParam<StreamCase> {};

TEST_P(H264DecoderMatchesFfmpeg, EveryPictureBitForBit) {
  const StreamCase& c = GetParam();
  H264Stream stream = LoadH264Stream(c.name, c.width, c.height);
  ASSERT_FALSE(stream.units.empty());
  ASSERT_FALSE(stream.md5s.empty());
  CH264Decoder decoder;
  // The decoder is opened at the stream's own size, so its output is byte for byte comparable with
  // FFmpeg's.
  ASSERT_TRUE(decoder.Open(c.width, c.height));
  EXPECT_EQ(DecodeAll(decoder, stream, c.width, c.height), stream.md5s);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H264DecoderMatchesFfmpeg,
                         ::testing::Values(StreamCase{"cif_baseline", 352, 288},
                                           StreamCase{"d1_main_bframes", 704, 576},
                                           StreamCase{"hd720_one", 1280, 720},
                                           // 4:2:2 pictures go through the conversion path.
                                           StreamCase{"cif_422", 352, 288}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H264Decoder, SmallStreamInLargeOpenFillsCornerAndLeavesRestBlack) {
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  ASSERT_FALSE(cif.units.empty());
  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(704, 576));
  for (size_t i = 0; i < cif.units.size(); ++i) {
    unsigned char* picture = nullptr;
    ASSERT_EQ(decoder.Decode(cif.units[i].data(), static_cast<int>(cif.units[i].size()), &picture), 1);
    ASSERT_NE(picture, nullptr);
    // The output picture's rows are 704 * 2 bytes apart, even though the stream is CIF.
    const std::vector<uint8_t> corner = Corner(picture, 704 * 2, 352, 288);
    EXPECT_EQ(Md5Hex(corner.data(), corner.size()), cif.md5s[i]) << "picture " << i;
    EXPECT_EQ(NonBlackOutside(picture, 704, 576, 352, 288), 0u) << "picture " << i;
  }
}

struct CropCase {
  const char* name;
  int width;   // the stream's size
  int height;
  int openWidth;
  int openHeight;
};

class H264DecoderCrops : public ::testing::TestWithParam<CropCase> {};

// One decoder opened at the stream's size serves as the reference for another opened smaller. The
// small picture's pitch is openWidth * 2, and its whole content must equal the matching corner of
// the full picture.
TEST_P(H264DecoderCrops, LargeStreamInSmallOpenIsCroppedToTheOpenSize) {
  const CropCase& c = GetParam();
  H264Stream stream = LoadH264Stream(c.name, c.width, c.height);
  ASSERT_FALSE(stream.units.empty());
  CH264Decoder full;
  CH264Decoder small;
  ASSERT_TRUE(full.Open(c.width, c.height));
  ASSERT_TRUE(small.Open(c.openWidth, c.openHeight));
  int pictures = 0;
  for (auto& unit : stream.units) {
    unsigned char* fullPicture = nullptr;
    unsigned char* smallPicture = nullptr;
    ASSERT_EQ(full.Decode(unit.data(), static_cast<int>(unit.size()), &fullPicture), 1);
    ASSERT_EQ(small.Decode(unit.data(), static_cast<int>(unit.size()), &smallPicture), 1);
    // Both decoders must hold back pictures for reordering at the same units.
    ASSERT_EQ(fullPicture == nullptr, smallPicture == nullptr);
    if (fullPicture == nullptr) continue;
    ++pictures;
    EXPECT_EQ(Corner(fullPicture, c.width * 2, c.openWidth, c.openHeight),
              Corner(smallPicture, c.openWidth * 2, c.openWidth, c.openHeight));
  }
  EXPECT_GT(pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264DecoderCrops,
                         ::testing::Values(CropCase{"d1_main_bframes", 704, 576, 352, 288},
                                           CropCase{"d1_main_bframes", 704, 576, 18, 3},
                                           CropCase{"cif_baseline", 352, 288, 2, 1},
                                           // The conversion path must stop at the open width too.
                                           CropCase{"cif_422", 352, 288, 350, 287},
                                           CropCase{"cif_422", 352, 288, 2, 1}));

TEST(H264Decoder, PictureSizeChangingMidStreamLeavesNoStaleBorder) {
  H264Stream d1 = LoadH264Stream("d1_main_bframes", 704, 576);
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  ASSERT_FALSE(d1.units.empty());
  ASSERT_FALSE(cif.units.empty());
  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(704, 576));
  // The decoder first reaches the D1 size, so any border left over from a larger picture would
  // show in the later CIF pictures.
  EXPECT_EQ(DecodeAll(decoder, d1, 704, 576), d1.md5s);
  // The stream goes on at CIF: the D1 picture must not show around it.
  unsigned char* picture = nullptr;
  for (auto& unit : cif.units) {
    ASSERT_EQ(decoder.Decode(unit.data(), static_cast<int>(unit.size()), &picture), 1);
  }
  ASSERT_NE(picture, nullptr);
  const std::vector<uint8_t> corner = Corner(picture, 704 * 2, 352, 288);
  // libavcodec may still hold one picture back for reordering after the B
  // pictures; whichever CIF picture came out last fills the corner.
  const std::string md5 = Md5Hex(corner.data(), corner.size());
  EXPECT_NE(std::find(cif.md5s.begin(), cif.md5s.end(), md5), cif.md5s.end()) << md5;
  EXPECT_EQ(NonBlackOutside(picture, 704, 576, 352, 288), 0u);
}

TEST(H264Decoder, ParameterSetsAloneGiveNoPictureAndTheSliceThenDecodes) {
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  ASSERT_FALSE(cif.units.empty());
  // Split the first access unit in front of its IDR slice (NAL type 5).
  const std::vector<uint8_t>& first = cif.units[0];
  size_t slice = 0;
  for (size_t i = 0; i + 3 < first.size(); ++i)
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 5) {
      slice = i;
      break;
    }
  // A slice offset of 0 would mean no parameter sets come before the IDR slice, leaving nothing to
  // split off.
  ASSERT_GT(slice, 0u);
  std::vector<uint8_t> head(first.begin(), first.begin() + slice);
  std::vector<uint8_t> rest(first.begin() + slice, first.end());

  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(352, 288));
  unsigned char* picture = nullptr;
  EXPECT_EQ(decoder.Decode(head.data(), static_cast<int>(head.size()), &picture), 1);
  EXPECT_EQ(picture, nullptr);
  // Empty input with a null buffer is accepted and returns no picture.
  EXPECT_EQ(decoder.Decode(nullptr, 0, &picture), 1);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(decoder.Decode(rest.data(), static_cast<int>(rest.size()), &picture), 1);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(Md5Hex(picture, PictureBytes(352, 288)), cif.md5s[0]);
}

TEST(H264Decoder, DecodeErrorLeavesPictureAndTheStreamGoesOn) {
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  ASSERT_FALSE(cif.units.empty());
  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(352, 288));
  // A slice NAL header followed by noise.
  std::vector<uint8_t> junk(3000);
  // The noise is deterministic, so a failure can be repeated.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 7919) >> 3);
  const uint8_t header[] = {0, 0, 1, 0x65};
  std::memcpy(junk.data(), header, sizeof header);
  unsigned char mark = 0;
  // This sentinel shows whether a failed Decode touches the caller's pointer.
  unsigned char* picture = &mark;
  EXPECT_EQ(decoder.Decode(junk.data(), static_cast<int>(junk.size()), &picture), -1);
  EXPECT_EQ(picture, &mark);
  // After the error, the whole stream must still decode bit for bit.
  EXPECT_EQ(DecodeAll(decoder, cif, 352, 288), cif.md5s);
}

TEST(H264Decoder, OpenRefusesSizesOutOfRange) {
  // The refused sizes are zero, negative, a width over 4096, a height over 4096, the odd width
  // 351, and 1x1. Below, 4096x4096 and 2x1 are accepted, so an odd height is allowed while these
  // odd widths are not.
  const int sizes[][2] = {{0, 288}, {352, 0}, {-352, 288}, {352, -288}, {4098, 288},
                          {352, 4097}, {351, 288}, {1, 1}};
  for (const auto& size : sizes) {
    CH264Decoder decoder;
    EXPECT_FALSE(decoder.Open(size[0], size[1])) << size[0] << "x" << size[1];
    unsigned char* picture = nullptr;
    uint8_t byte = 0;
    // A decoder whose Open failed refuses all input.
    EXPECT_EQ(decoder.Decode(&byte, 1, &picture), -1);
  }
  CH264Decoder largest;
  EXPECT_TRUE(largest.Open(4096, 4096));
  CH264Decoder oddHeight;
  EXPECT_TRUE(oddHeight.Open(2, 1));
}

TEST(H264Decoder, OpenFailsWhenTheOutputPictureCannotBeAllocated) {
  CH264Decoder decoder;
  {
    // While this guard lives, the first malloc call is made to fail.
    core::testing::FailNth fail(core::testing::Call::Malloc, 1);
    EXPECT_FALSE(decoder.Open(352, 288));
  }
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  unsigned char* picture = nullptr;
  // After the failed Open, Decode refuses the unit and the pointer stays null.
  EXPECT_EQ(decoder.Decode(cif.units[0].data(), static_cast<int>(cif.units[0].size()), &picture), -1);
  EXPECT_EQ(picture, nullptr);
  // A later Open starts afresh.
  ASSERT_TRUE(decoder.Open(352, 288));
  EXPECT_EQ(DecodeAll(decoder, cif, 352, 288), cif.md5s);
}

TEST(H264Decoder, ResizeToTheSameSizeKeepsTheCodecState) {
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  // The test relies on exactly 10 units, each giving one picture at once, with no reordering.
  ASSERT_EQ(cif.units.size(), 10u);
  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(352, 288));
  std::vector<std::string> md5s;
  unsigned char* previous = nullptr;
  for (size_t i = 0; i < cif.units.size(); ++i) {
    // The P pictures after the Resize still find their references.
    if (i == 5) {
      // Resizing to the current size returns 0 and keeps the codec and its reference pictures.
      EXPECT_EQ(decoder.Resize(352, 288), 0);
    }
    unsigned char* picture = nullptr;
    ASSERT_EQ(decoder.Decode(cif.units[i].data(), static_cast<int>(cif.units[i].size()), &picture), 1);
    ASSERT_NE(picture, nullptr);
    if (previous != nullptr) {
      // The output buffer is reused, so every picture comes back at the same address.
      EXPECT_EQ(picture, previous);
    }
    previous = picture;
    md5s.push_back(Md5Hex(picture, PictureBytes(352, 288)));
  }
  EXPECT_EQ(md5s, cif.md5s);
}

TEST(H264Decoder, FailedResizeLeavesTheDecoderUnusableUntilAGoodOne) {
  H264Stream cif = LoadH264Stream("cif_baseline", 352, 288);
  H264Stream d1 = LoadH264Stream("d1_main_bframes", 704, 576);
  ASSERT_FALSE(cif.units.empty());
  ASSERT_FALSE(d1.units.empty());
  CH264Decoder decoder;
  ASSERT_TRUE(decoder.Open(352, 288));
  auto decodeFails = [&] {
    unsigned char mark = 0;
    unsigned char* picture = &mark;
    EXPECT_EQ(decoder.Decode(cif.units[0].data(), static_cast<int>(cif.units[0].size()), &picture), -1);
    EXPECT_EQ(picture, &mark);
  };

  // The odd width 703 is refused with -1, and this leaves the decoder failing every Decode.
  EXPECT_EQ(decoder.Resize(703, 576), -1);
  decodeFails();
  // Back at the size it has, a failed decoder opens again.
  EXPECT_EQ(decoder.Resize(352, 288), 1);
  EXPECT_EQ(DecodeAll(decoder, cif, 352, 288), cif.md5s);
  {
    core::testing::FailNth fail(core::testing::Call::Malloc, 1);
    // An allocation failure during Resize also returns -1 and leaves the decoder unusable. The
    // following Resize returns 1 and rebuilds it.
    EXPECT_EQ(decoder.Resize(704, 576), -1);
  }
  decodeFails();
  EXPECT_EQ(decoder.Resize(704, 576), 1);
  EXPECT_EQ(DecodeAll(decoder, d1, 704, 576), d1.md5s);
}

}  // namespace
