// The encoder's bit writer and stream headers: the exact header bytes, the
// same bytes from every buffer alignment with nothing touched outside the
// buffer, a full buffer reported, and the VOP time moving on.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bit_writer.h"
#include "decoder_harness.h"
#include "encoder.h"
#include "guarded_buffer.h"

namespace {

// A zeroed encoder of 352 x 288 with its header words as init sets them.
std::unique_ptr<mrv_encoder> MakeEncoder(int quantizer = 5, int width = 352, int height = 288) {
  std::unique_ptr<mrv_encoder> enc(new mrv_encoder());
  enc->width = width;
  enc->height = height;
  mrv_set_stream_words(enc.get(), quantizer);
  return enc;
}

const std::vector<uint8_t> kVolHeaders352x288 = {
    0x00, 0x00, 0x01, 0xB0, 0xF4, 0x00, 0x00, 0x01, 0xB5, 0x88, 0x10, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x20, 0x00, 0x86, 0xC4, 0x00, 0x67, 0x0C, 0x2C, 0x10, 0x90, 0x51, 0x80};
// 00 00 01 B6, then 00 0 1 00000 1 1 000 00101 and 5 bits of alignment.
const std::vector<uint8_t> kIVopHeaderQ5 = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x60, 0xA0};
// 00 00 01 B6, then 01 0 1 00000 1 1 0 000 00101 001 and 1 bit of alignment.
const std::vector<uint8_t> kPVopHeaderQ5 = {0x00, 0x00, 0x01, 0xB6, 0x50, 0x60, 0x52};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes one VOP of `type` (0 with the stream headers in front) into a
// guarded buffer of `capacity` bytes at address remainder `remainder`.
struct Written {
  int32_t result;
  std::vector<uint8_t> bytes;  // the whole buffer afterwards
  bool filler_intact;
};

Written WriteVop(int type, size_t capacity, unsigned remainder) {
  auto enc = MakeEncoder();
  mrvtest::GuardedBuffer buffer(std::vector<uint8_t>(capacity, 0xEE), remainder);
  mrv_bits_start(&enc->bits, buffer.data(), int32_t(capacity));
  if (type == 0) mrv_write_vol_headers(enc.get());
  enc->words.vop_coding_type = uint32_t(type);
  mrv_vop_time(enc.get());
  mrv_write_vop_header(enc.get());
  Written w;
  w.result = mrv_bits_finish(&enc->bits);
  w.bytes.assign(buffer.data(), buffer.data() + capacity);
  w.filler_intact = buffer.FillerIntact();
  return w;
}

TEST(EncoderHeaders, AreTheStandardBytesFromEveryBufferAlignment) {
  struct Case {
    int type;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {{0, Join(kVolHeaders352x288, kIVopHeaderQ5)}, {1, kPVopHeaderQ5}};
  for (const Case& c : cases) {
    for (unsigned remainder = 0; remainder < 4; ++remainder) {
      SCOPED_TRACE(testing::Message() << "VOP type " << c.type << ", remainder " << remainder);
      const Written exact = WriteVop(c.type, c.expected.size(), remainder);
      EXPECT_EQ(exact.result, int32_t(c.expected.size()));
      EXPECT_EQ(exact.bytes, c.expected);
      EXPECT_TRUE(exact.filler_intact);

      // One byte short: reported, the bytes that fit written, nothing past them.
      const Written short_one = WriteVop(c.type, c.expected.size() - 1, remainder);
      EXPECT_EQ(short_one.result, MRV_ERR_OUTPUT_FULL);
      EXPECT_EQ(short_one.bytes, std::vector<uint8_t>(c.expected.begin(), c.expected.end() - 1));
      EXPECT_TRUE(short_one.filler_intact);
    }
  }
}

TEST(EncoderHeaders, ReadBackThroughTheDecodersParser) {
  auto enc = MakeEncoder(5, 176, 144);
  std::vector<uint8_t> out(256);
  mrv_bits_start(&enc->bits, out.data(), int32_t(out.size()));
  mrv_write_vol_headers(enc.get());
  enc->words.vop_coding_type = 1;
  mrv_vop_time(enc.get());
  mrv_write_vop_header(enc.get());
  const int32_t size = mrv_bits_finish(&enc->bits);
  ASSERT_GT(size, 0);
  out.resize(size_t(size) + 4);  // the parser wants 4 bytes left at a start code

  mrvtest::OpenDecoder decoder;
  ASSERT_EQ(decoder.open_result(), 0);
  EXPECT_EQ(decoder.Parse(out), -1);
  EXPECT_EQ(decoder.context().last_parse, -1);
  EXPECT_EQ(decoder.dec().width, 176);
  EXPECT_EQ(decoder.dec().height, 144);
  EXPECT_EQ(decoder.dec().vol.vop_time_increment_resolution, 25);
  EXPECT_EQ(decoder.dec().vol.fixed_vop_time_increment, 1);
  EXPECT_EQ(decoder.ParseOn(), 1);
  EXPECT_EQ(decoder.dec().vop.vop_quant, 5);
  EXPECT_EQ(decoder.dec().vop.vop_fcode_forward, 1);
}

// Random appends of 1..32 bits (runs of 32 after word boundaries among
// them) give the plain MSB-first bytes from every alignment.
TEST(EncoderBitWriter, AppendsLikeAPlainBitWriterFromEveryAlignment) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::vector<std::pair<uint32_t, int>> puts;
  mrvtest::BitWriter reference;
  for (int i = 0; i < 2000; ++i) {
    const int n = i % 7 == 0 ? 32 : int(random() % 32) + 1;
    const uint32_t value = n == 32 ? uint32_t(random()) : uint32_t(random()) & ((1u << n) - 1);
    puts.emplace_back(value, n);
    reference.Put(value, n);
  }
  reference.Put(0, int(8 - reference.BitCount() % 8));  // the end of a VOP: 1..8 zero bits
  const std::vector<uint8_t> expected = reference.Finish();
  for (unsigned remainder = 0; remainder < 4; ++remainder) {
    SCOPED_TRACE(testing::Message() << "remainder " << remainder);
    mrvtest::GuardedBuffer buffer(std::vector<uint8_t>(expected.size()), remainder);
    mrv_bitstream bs;
    mrv_bits_start(&bs, buffer.data(), int32_t(buffer.size()));
    for (const auto& [value, n] : puts) mrv_bits_put(&bs, value, n);
    ASSERT_EQ(mrv_bits_finish(&bs), int32_t(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), expected);
    EXPECT_TRUE(buffer.FillerIntact());
  }
}

TEST(EncoderBitWriter, FinishOnAByteBoundaryAppendsAZeroByte) {
  for (int bits : {8, 32, 40}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    std::vector<uint8_t> out(8, 0xEE);
    mrv_bitstream bs;
    mrv_bits_start(&bs, out.data(), int32_t(out.size()));
    for (int i = 0; i < bits; i += 8) mrv_bits_put(&bs, 0xFF, 8);
    EXPECT_EQ(mrv_bits_finish(&bs), bits / 8 + 1);
    EXPECT_EQ(out[size_t(bits / 8)], 0x00);
    if (bits / 8 + 1 < 8) {
      EXPECT_EQ(out[size_t(bits / 8 + 1)], 0xEE);
    }
  }
}

TEST(EncoderBitWriter, AZeroCapacityBufferTakesNothing) {
  mrvtest::GuardedBuffer buffer(std::vector<uint8_t>(), 1);
  mrv_bitstream bs;
  mrv_bits_start(&bs, buffer.data(), 0);
  mrv_bits_put(&bs, 0x1B6, 32);
  EXPECT_TRUE(mrv_bits_full(&bs));
  EXPECT_EQ(mrv_bits_finish(&bs), MRV_ERR_OUTPUT_FULL);
  EXPECT_TRUE(buffer.FillerIntact());
}

// The time moves on by one picture per coded VOP, with modulo_time_base 1
// at each new second; the counter never grows without bound.
TEST(EncoderVopTime, AdvancesOnePicturePerVopAndCountsSeconds) {
  auto enc = MakeEncoder();
  for (int picture = 0; picture < 80; ++picture) {
    mrv_vop_time(enc.get());
    EXPECT_EQ(enc->words.vop_time_increment, uint32_t(picture % 25)) << "picture " << picture;
    EXPECT_EQ(enc->words.modulo_time_base, picture > 0 && picture % 25 == 0 ? 1u : 0u) << "picture " << picture;
    mrv_vop_time_advance(enc.get());
  }
  for (int picture = 80; picture < 200000; ++picture) mrv_vop_time_advance(enc.get());
  mrv_vop_time(enc.get());
  EXPECT_EQ(enc->words.vop_time_increment, uint32_t(200000 % 25));
  EXPECT_EQ(enc->words.modulo_time_base, 1u);
  EXPECT_LT(enc->words.time_counter, 50u);
}

}  // namespace
