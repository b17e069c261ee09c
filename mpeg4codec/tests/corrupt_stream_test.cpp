// Damaged streams: bit flips and cuts in the P-VOPs and I-VOPs of an
// FFmpeg-made stream. Each unit lies just before a guard page (and, under
// AddressSanitizer, between poisoned bytes), so no read may leave it; the
// pictures from the next undamaged I-VOP on equal those of the clean stream.
#include <gtest/gtest.h>

#include <random>

#include "decoder_harness.h"
#include "guarded_buffer.h"
#include "stream_decode.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

Units SplitIntoVops(const std::vector<uint8_t>& stream) {
  std::vector<size_t> cuts = mrvtest::VopOffsets(stream);
  cuts[0] = 0;
  cuts.push_back(stream.size());
  Units units;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    units.emplace_back(stream.begin() + std::ptrdiff_t(cuts[i]), stream.begin() + std::ptrdiff_t(cuts[i + 1]));
  }
  return units;
}

// The picture each unit delivers (empty when it delivers none).
Units DecodeUnits(const Units& units) {
  mrvtest::StreamDecoder decoder;
  Units pictures;
  for (size_t i = 0; i < units.size(); ++i) {
    const mrvtest::GuardedBuffer buffer(units[i], unsigned(i & 3));
    std::vector<mrvtest::DecodedFrame> frames;
    decoder.Feed(buffer.data(), buffer.size(), &frames);
    pictures.push_back(frames.empty() ? std::vector<uint8_t>() : frames.back().i420);
  }
  return pictures;
}

class CorruptStream : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = SplitIntoVops(mrvtest::ReadFixture("decode_qcif_q4.m4v"));
    ASSERT_EQ(units_.size(), 30u);
    clean_ = DecodeUnits(units_);
  }
  // Damaged units are 1..13 (P-VOPs and the I-VOP of picture 12); pictures
  // from the I-VOP of picture 24 on must be as clean.
  void ExpectRecovered(const Units& damaged, const char* what) {
    const Units pictures = DecodeUnits(damaged);
    for (size_t i = 24; i < units_.size(); ++i) {
      ASSERT_EQ(pictures[i], clean_[i]) << what << ": picture " << i;
    }
  }
  Units units_;
  Units clean_;
};

TEST_F(CorruptStream, BitFlipsDamageNothingAfterTheNextIntraVop) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    Units damaged = units_;
    for (size_t u = 1; u <= 13; ++u) {
      std::vector<uint8_t>& unit = damaged[u];
      const int flips = 1 + int(random() % (seed * 4));
      for (int f = 0; f < flips; ++f) {
        const size_t byte = 4 + random() % (unit.size() - 4);  // the start code stays
        unit[byte] ^= uint8_t(1u << (random() % 8));
      }
    }
    ExpectRecovered(damaged, ("seed " + std::to_string(seed)).c_str());
  }
}

TEST_F(CorruptStream, CutVopsDamageNothingAfterTheNextIntraVop) {
  for (size_t keep : {size_t(0), size_t(3), size_t(5), size_t(9), size_t(40), size_t(700)}) {
    Units damaged = units_;
    for (size_t u = 1; u <= 13; ++u) {
      if (damaged[u].size() > keep) damaged[u].resize(keep);
    }
    ExpectRecovered(damaged, ("cut at " + std::to_string(keep)).c_str());
  }
}

TEST_F(CorruptStream, RandomBytesInPlaceOfVopsAreSurvived) {
  std::mt19937 random(99);
  Units damaged = units_;
  for (size_t u = 1; u <= 13; ++u) {
    std::vector<uint8_t>& unit = damaged[u];
    for (size_t i = 4; i < unit.size(); ++i) unit[i] = uint8_t(random());
  }
  ExpectRecovered(damaged, "random bytes");
}

}  // namespace
