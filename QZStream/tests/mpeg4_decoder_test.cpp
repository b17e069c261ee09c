// The MPEG-4 decoder adapter over the codec's fixture streams: its pictures
// against FFmpeg's own decoder, the stream's first record, pictures that the
// codec does not deliver, and the output buffer following the stream's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/syscalls.h"
#include "decode/DecoderLock.h"
#include "decode/Mpeg4Decoder.h"
#include "decode/VideoDecoder.h"
#include "mpeg4_fixture.h"
#include "patterned_malloc.h"

namespace {

using mp4test::Mpeg4Stream;
using mp4test::Picture;

struct DestroyDeleter {
  void operator()(CVideoDecoder* decoder) const { DestroyDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<CVideoDecoder, DestroyDeleter>;

DecoderPtr OpenMpeg4(int width, int height) {
  DecoderPtr decoder(CreateDecoder(0));
  EXPECT_NE(decoder, nullptr);
  if (decoder != nullptr) {
    EXPECT_TRUE(decoder->Open(width, height));
  }
  return decoder;
}

// Decodes one record; the picture pointer it hands out (never null).
unsigned char* Feed(CVideoDecoder& decoder, const std::vector<uint8_t>& record) {
  unsigned char* picture = nullptr;
  std::vector<uint8_t> copy = record;  // the client hands out its ring slot
  EXPECT_EQ(decoder.Decode(copy.data(), static_cast<int>(copy.size()), &picture), 1);
  EXPECT_NE(picture, nullptr);
  return picture;
}

Picture Copy(const unsigned char* picture, int width, int height) {
  return Picture(picture, picture + static_cast<size_t>(width) * height * 2);
}

const Mpeg4Stream& Qcif() {
  static const Mpeg4Stream s = mp4test::LoadMpeg4Stream(mp4test::CodecFixture("decode_qcif_q4.m4v"), 176, 144);
  return s;
}

// The bytes of a record from its VOP start code on (its headers dropped).
std::vector<uint8_t> VopOnly(const std::vector<uint8_t>& record) {
  return std::vector<uint8_t>(record.begin() + static_cast<long>(mp4test::FindCode(record, 0xB6)), record.end());
}

// A simple-profile VOL header of the given size, with the fixtures' time
// resolution (25), so that their VOPs parse behind it.
std::vector<uint8_t> Vol(int width, int height) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1u);
      if (++bits == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  put(0x120, 32);  // video_object_layer_start_code
  put(0, 1);       // random_accessible_vol
  put(1, 8);       // simple object
  put(0, 1);       // is_object_layer_identifier
  put(1, 4);       // square pixels
  put(0, 1);       // vol_control_parameters
  put(0, 2);       // rectangular
  put(1, 1);
  put(25, 16);     // vop_time_increment_resolution
  put(1, 1);
  put(0, 1);       // fixed_vop_rate
  put(1, 1);
  put(static_cast<uint32_t>(width), 13);
  put(1, 1);
  put(static_cast<uint32_t>(height), 13);
  put(1, 1);
  put(0, 1);  // interlaced
  put(1, 1);  // obmc_disable
  put(0, 1);  // sprite_enable
  put(0, 1);  // not_8_bit
  put(0, 1);  // quant_type
  put(1, 1);  // complexity_estimation_disable
  put(1, 1);  // resync_marker_disable
  put(0, 1);  // data_partitioned
  put(0, 1);  // scalability
  put(0, 1);  // stuffing: a zero, then ones up to the byte boundary
  while (bits != 0) put(1, 1);
  return out;
}

std::vector<uint8_t> Join(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class IntegrationMpeg4Decoder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mp4test::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
};

// Every record's picture is FFmpeg's decode of it; the size given to Open
// does not matter, the stream's VOL sets it.
TEST_F(IntegrationMpeg4Decoder, PicturesAreFfmpegsDecodePackedToYuy2) {
  struct Case {
    const char* fixture;
    int width, height;
    int openWidth, openHeight;
  } cases[] = {
      {"decode_cif_q3.m4v", 352, 288, 352, 288},
      {"decode_qcif_pan_q3.m4v", 176, 144, 176, 144},
      {"decode_d1_q4_mv4.m4v", 720, 576, 352, 288},
      {"decode_cif_q1_intra.m4v", 352, 288, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Mpeg4Stream s = mp4test::LoadMpeg4Stream(mp4test::CodecFixture(c.fixture), c.width, c.height);
    const mp4test::FfmpegReference ref(s);
    ASSERT_EQ(ref.faani.size(), s.records.size());
    DecoderPtr decoder = OpenMpeg4(c.openWidth, c.openHeight);
    ASSERT_NE(decoder, nullptr);
    unsigned char* buffer = nullptr;
    for (size_t i = 0; i < s.records.size(); ++i) {
      unsigned char* picture = Feed(*decoder, s.records[i]);
      if (i == 0) buffer = picture;
      EXPECT_EQ(picture, buffer) << "one buffer for every picture";
      mp4test::ExpectLikeFfmpeg(Copy(picture, c.width, c.height), ref, i, s.types[i]);
    }
  }
}

// The first record holds the VOL in front of the I-VOP: one Decode parses
// the one and decodes the other. Apart, the VOL alone leaves the buffer black.
TEST_F(IntegrationMpeg4Decoder, FirstRecordGivesItsPictureWithOrWithoutTheVolInFront) {
  const Mpeg4Stream& s = Qcif();
  const mp4test::FfmpegReference ref(s);
  const std::vector<uint8_t> vop = VopOnly(s.records[0]);
  const std::vector<uint8_t> headers(s.records[0].begin(), s.records[0].end() - static_cast<long>(vop.size()));
  ASSERT_FALSE(headers.empty());
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "apart" : "together");
    DecoderPtr decoder = OpenMpeg4(176, 144);
    if (apart) {
      const unsigned char* black = Feed(*decoder, headers);
      EXPECT_TRUE(mp4test::IsBlack(black, size_t(176) * 144 * 2)) << "a new buffer is black";
    }
    const unsigned char* picture = Feed(*decoder, apart ? vop : s.records[0]);
    mp4test::ExpectLikeFfmpeg(Copy(picture, 176, 144), ref, 0, 0);
    mp4test::ExpectLikeFfmpeg(Copy(Feed(*decoder, s.records[1]), 176, 144), ref, 1, s.types[1]);
  }
}

// The output buffer keeps its size, but only the part the pictures use (or
// the larger size given to Open) is written: black first, then pictures. Its
// other pages are never touched, so they cost no memory. The buffer comes
// from an allocator that fills it with a pattern first.
TEST_F(IntegrationMpeg4Decoder, OnlyThePartInUseOfTheBufferIsWritten) {
  qztest::PatternedMalloc patterned;
  const Mpeg4Stream d1 = mp4test::LoadMpeg4Stream(mp4test::CodecFixture("decode_d1_q4_mv4.m4v"), 720, 576);
  struct Case {
    const char* what;
    const Mpeg4Stream* stream;
    int openWidth, openHeight;
    size_t used;
  } cases[] = {
      {"QCIF stream, QCIF channel", &Qcif(), 176, 144, size_t(176) * 144 * 2},
      {"QCIF stream, CIF channel", &Qcif(), 352, 288, size_t(352) * 288 * 2},
      {"D1 stream, CIF channel", &d1, 352, 288, size_t(720) * 576 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecoderPtr decoder = OpenMpeg4(c.openWidth, c.openHeight);
    const std::vector<uint8_t>& first = c.stream->records[0];
    const std::vector<uint8_t> headers(first.begin(), first.end() - static_cast<long>(VopOnly(first).size()));
    unsigned char* buffer = Feed(*decoder, headers);
    ASSERT_EQ(patterned.SizeOf(buffer), CMpeg4Decoder::kOpenBufferSize) << "the buffer keeps its size";
    EXPECT_TRUE(mp4test::IsBlack(buffer, c.used));
    for (const auto& record : c.stream->records) EXPECT_EQ(Feed(*decoder, record), buffer);
    EXPECT_EQ(patterned.Untouched(buffer + c.used, CMpeg4Decoder::kOpenBufferSize - c.used),
              CMpeg4Decoder::kOpenBufferSize - c.used);
  }
}

// A record that yields no picture hands out the buffer with the picture
// before it.
TEST_F(IntegrationMpeg4Decoder, UndecodableRecordsKeepThePreviousPicture) {
  const Mpeg4Stream& s = Qcif();
  DecoderPtr decoder = OpenMpeg4(176, 144);
  unsigned char* buffer = Feed(*decoder, s.records[0]);
  const Picture before = Copy(buffer, 176, 144);
  const std::vector<uint8_t> cases[] = {
      {},                                         // empty
      {0x12, 0x34, 0x56},                         // no start code
      {0, 0, 1, 0xC3, 0xFF},                      // a start code the codec refuses
      {0, 0, 1, 0xB6},                            // a VOP cut after its start code
      Vol(0, 144),                                // a VOL without a width
  };
  for (const auto& record : cases) {
    unsigned char* picture = nullptr;
    std::vector<uint8_t> bytes = record;
    EXPECT_EQ(decoder->Decode(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), &picture), 1);
    EXPECT_EQ(picture, buffer);
    EXPECT_EQ(Copy(picture, 176, 144), before) << record.size();
  }
}

// A VOL that announces a picture larger than the buffer grows it before the
// next VOP; one that comes back to the smaller size keeps the larger buffer.
TEST_F(IntegrationMpeg4Decoder, LargerVolMidStreamGrowsTheBuffer) {
  const Mpeg4Stream large = mp4test::LoadMpeg4Stream(mp4test::OwnFixture("large_2048x1792.m4v"), 2048, 1792);
  ASSERT_GT(size_t(2048) * 1792 * 2, CMpeg4Decoder::kOpenBufferSize);
  const mp4test::FfmpegReference largeRef(large), qcifRef(Qcif());
  ASSERT_EQ(largeRef.faani.size(), large.records.size());
  DecoderPtr decoder = OpenMpeg4(176, 144);
  const unsigned char* small = Feed(*decoder, Qcif().records[0]);
  for (size_t i = 0; i < large.records.size(); ++i) {
    const unsigned char* picture = Feed(*decoder, large.records[i]);
    EXPECT_NE(picture, small);
    mp4test::ExpectLikeFfmpeg(Copy(picture, 2048, 1792), largeRef, i, large.types[i]);
  }
  const unsigned char* back = Feed(*decoder, Qcif().records[0]);
  mp4test::ExpectLikeFfmpeg(Copy(back, 176, 144), qcifRef, 0, 0);
}

// A VOL beyond 4096 x 4096, or a growth that cannot be allocated, stops
// decoding: the VOPs behind it write nothing, the previous picture stays,
// and the next VOL of a size that fits starts the pictures again. Under
// AddressSanitizer a write past the buffer fails the test.
TEST_F(IntegrationMpeg4Decoder, VolThatDoesNotFitChangesNothingUntilOneThatFits) {
  const Mpeg4Stream& s = Qcif();
  const mp4test::FfmpegReference ref(s);
  // Behind a VOL of the stream's own size the VOPs decode as ever, so behind
  // a larger one they would be decoded at that size.
  {
    DecoderPtr decoder = OpenMpeg4(176, 144);
    mp4test::ExpectLikeFfmpeg(Copy(Feed(*decoder, Join(Vol(176, 144), VopOnly(s.records[0]))), 176, 144), ref, 0,
                              0);
  }
  struct Case {
    const char* what;
    int width, height;
    bool failAllocation;
  } cases[] = {
      {"8191 x 8191", 8191, 8191, false},
      {"8176 x 8176, whole macroblocks", 8176, 8176, false},
      {"2048 x 2048 without memory", 2048, 2048, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecoderPtr decoder = OpenMpeg4(176, 144);
    unsigned char* buffer = Feed(*decoder, s.records[0]);
    Feed(*decoder, s.records[1]);
    const Picture before = Copy(buffer, 176, 144);
    {
      std::unique_ptr<core::testing::FailNth> noMemory;
      if (c.failAllocation) noMemory.reset(new core::testing::FailNth(core::testing::Call::Malloc, 1, 12, 1000));
      EXPECT_EQ(Feed(*decoder, Join(Vol(c.width, c.height), VopOnly(s.records[0]))), buffer);
      for (size_t i = 2; i < 5; ++i) EXPECT_EQ(Feed(*decoder, s.records[i]), buffer);
    }
    EXPECT_EQ(Copy(buffer, 176, 144), before);
    const unsigned char* picture = Feed(*decoder, s.records[0]);
    mp4test::ExpectLikeFfmpeg(Copy(picture, 176, 144), ref, 0, 0);
    mp4test::ExpectLikeFfmpeg(Copy(Feed(*decoder, s.records[1]), 176, 144), ref, 1, s.types[1]);
  }
}

// Resize takes a new black buffer, never one smaller than the stream's
// picture, and keeps the old one when the new one cannot be had.
TEST_F(IntegrationMpeg4Decoder, ResizeKeepsRoomForTheStream) {
  const Mpeg4Stream d1 = mp4test::LoadMpeg4Stream(mp4test::CodecFixture("decode_d1_q4_mv4.m4v"), 720, 576);
  const mp4test::FfmpegReference ref(d1);
  DecoderPtr decoder = OpenMpeg4(720, 576);
  unsigned char* buffer = Feed(*decoder, d1.records[0]);
  for (const auto& size : {std::pair<int, int>{0, 288}, {352, -1}, {4097, 16}, {16, 4097}})
    EXPECT_EQ(decoder->Resize(size.first, size.second), -1) << size.first << " x " << size.second;
  {
    core::testing::FailNth noMemory(core::testing::Call::Malloc, 1);
    EXPECT_EQ(decoder->Resize(352, 288), -1);
  }
  unsigned char* kept = Feed(*decoder, d1.records[1]);
  EXPECT_EQ(kept, buffer) << "the old buffer was kept";
  mp4test::ExpectLikeFfmpeg(Copy(kept, 720, 576), ref, 1, d1.types[1]);

  // Smaller than the stream: the buffer still holds the stream's pictures
  // (AddressSanitizer watches its end).
  ASSERT_EQ(decoder->Resize(352, 288), 0);
  unsigned char* picture = nullptr;
  unsigned char none = 0;
  decoder->Decode(&none, 0, &picture);
  EXPECT_TRUE(mp4test::IsBlack(picture, size_t(720) * 576 * 2));
  for (size_t i = 2; i < d1.records.size(); ++i) {
    // The codec keeps its own reference picture, so P-VOPs go on.
    mp4test::ExpectLikeFfmpeg(Copy(Feed(*decoder, d1.records[i]), 720, 576), ref, i, d1.types[i]);
  }
}

TEST(Mpeg4Decoder, OpenRefusesSizesBeyondTheLargestPicture) {
  for (const auto& size : {std::pair<int, int>{4097, 16}, {16, 4097}}) {
    DecoderPtr decoder(CreateDecoder(0));
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->Open(size.first, size.second));
    unsigned char* picture = nullptr;
    std::vector<uint8_t> record = Qcif().records[0];
    EXPECT_EQ(decoder->Decode(record.data(), static_cast<int>(record.size()), &picture), 1);
  }
  // An Open size above the fixed buffer's: the buffer holds it, black.
  DecoderPtr decoder = OpenMpeg4(4096, 4096);
  unsigned char* picture = nullptr;
  unsigned char none = 0;
  decoder->Decode(&none, 0, &picture);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(mp4test::IsBlack(picture, size_t(4096) * 4096 * 2));
  // No memory for the buffer.
  DecoderPtr starved(CreateDecoder(0));
  ASSERT_NE(starved, nullptr);
  core::testing::FailNth noMemory(core::testing::Call::Malloc, 1);
  EXPECT_FALSE(starved->Open(352, 288));
}

}  // namespace
