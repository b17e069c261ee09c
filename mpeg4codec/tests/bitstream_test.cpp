// The bit reader: same bits and counts from every address remainder, zeros
// past the end, and no read outside the data.
#include <gtest/gtest.h>

#include <random>

#include "decoder_harness.h"
#include "guarded_buffer.h"
#include "mrv/bitstream.h"

namespace {

// The plain MSB-first meaning of the data, with zeros past its end.
uint32_t ReferenceBits(const std::vector<uint8_t>& data, uint64_t bit, uint32_t n) {
  // Bit b of the stream is bit 7 - b % 8 of byte b / 8, so bit 0 is the top bit of data[0]. Bytes
  // past the end read as 0.
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i, ++bit) {
    const uint64_t byte = bit / 8;
    const uint32_t b = byte < data.size() ? (data[byte] >> (7 - bit % 8)) & 1 : 0;
    value = (value << 1) | b;
  }
  return value;
}

TEST(BitReader, ReadsTheSameBitsFromEveryAddressRemainder) {
  // A new seed each run; it goes into the trace so that a failing sequence can be repeated.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(5), size_t(64), size_t(1001)}) {
    std::vector<uint8_t> data(length);
    for (uint8_t& b : data) b = uint8_t(random());
    std::vector<uint32_t> widths(300);
    // Widths 0 to 32, so empty reads and full 32-bit reads both occur.
    for (uint32_t& w : widths) w = random() % 33;
    for (unsigned remainder = 0; remainder < 4; ++remainder) {
      SCOPED_TRACE(testing::Message() << "length " << length << " remainder " << remainder);
      mrvtest::GuardedBuffer buffer(data, remainder);
      mrv_bitstream bs;
      mrv_bits_init(&bs, buffer.data(), int(buffer.size()));
      // initpos is counted in bits: 8 for each byte of address remainder.
      EXPECT_EQ(bs.initpos, 8 * remainder);
      uint64_t bit = 0;
      for (uint32_t n : widths) {
        ASSERT_EQ(mrv_bits_show(&bs, n), ReferenceBits(data, bit, n)) << "at bit " << bit << " width " << n;
        mrv_bits_skip(&bs, n);
        bit += n;
        // Consumed counts whole bytes read and never goes beyond the data length, however far past
        // the end the reads go.
        ASSERT_EQ(mrv_bits_consumed(&bs), std::min<uint64_t>(bit / 8, length));
      }
    }
  }
}

TEST(BitReader, AlignsToTheNextByte) {
  const std::vector<uint8_t> data = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
  mrvtest::GuardedBuffer buffer(data, 3);
  mrv_bitstream bs;
  mrv_bits_init(&bs, buffer.data(), int(buffer.size()));
  mrv_bits_align(&bs);
  EXPECT_EQ(mrv_bits_consumed(&bs), 0u) << "aligned already";
  mrv_bits_skip(&bs, 3);
  mrv_bits_align(&bs);
  EXPECT_EQ(mrv_bits_consumed(&bs), 1u);
  // Three bits and an alignment leave the reader at the second byte, so the next 16 bits are its
  // two following bytes, 0xCD and 0xEF.
  EXPECT_EQ(mrv_bits_read(&bs, 16), 0xCDEFu);
}

TEST(BitReader, ParsesAStreamAlikeFromEveryOffset) {
  const std::vector<uint8_t> stream = mrvtest::ReadFixture("testsrc2_352x288_q3.m4v");
  std::vector<std::vector<std::pair<int, uint32_t>>> runs;
  for (unsigned remainder = 0; remainder < 4; ++remainder) {
    mrvtest::GuardedBuffer buffer(stream, remainder);
    mrvtest::OpenDecoder decoder;
    std::vector<std::pair<int, uint32_t>> run;
    int result = decoder.Parse(buffer.data(), buffer.size());
    for (;;) {
      run.emplace_back(result, decoder.Consumed());
      // Ends on any result below -1, or once 17 entries are recorded, so a parse that never
      // reports an error still stops.
      if (result < -1 || run.size() > 16) break;
      result = decoder.ParseOn();
    }
    runs.push_back(run);
  }
  ASSERT_GE(runs[0].size(), 3u);
  EXPECT_EQ(runs[0].back().first, MRV_ERR_END_OF_DATA);
  // Each remainder must give the same result and consumed count at every step as remainder 0.
  for (unsigned remainder = 1; remainder < 4; ++remainder) EXPECT_EQ(runs[remainder], runs[0]) << remainder;
}

}  // namespace
