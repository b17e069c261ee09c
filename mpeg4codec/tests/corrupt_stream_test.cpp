// Damaged streams: bit flips and cuts in the P-VOPs and I-VOPs of an
// FFmpeg-made stream. Each unit lies just before a guard page (and, under
// AddressSanitizer, between poisoned bytes), so no read may leave it; the
// pictures from the next undamaged I-VOP on equal those of the clean stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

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

struct Damage {
  const char* fixture;
  size_t units;
  size_t last_damaged;   // units 1 to this one are damaged
  size_t clean_from;     // the I-VOP after them
};

// Without resync markers: P-VOPs and the I-VOP of picture 12 damaged, the
// I-VOP of picture 24 recovers. With video packets (one I-VOP every 12).
const Damage kDamages[] = {
    {"decode_qcif_q4.m4v", 30, 13, 24},
    {"decode_qcif_packets_q3.m4v", 20, 11, 12},
    {"decode_qcif_pan_partitioned_packets_q3.m4v", 20, 11, 12},
};

class CorruptStream : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    units_ = SplitIntoVops(mrvtest::ReadFixture(GetParam().fixture));
    ASSERT_EQ(units_.size(), GetParam().units);
    clean_ = DecodeUnits(units_);
  }
  void ExpectRecovered(const Units& damaged, const char* what) {
    const Units pictures = DecodeUnits(damaged);
    for (size_t i = GetParam().clean_from; i < units_.size(); ++i) {
      ASSERT_EQ(pictures[i], clean_[i]) << what << ": picture " << i;
    }
  }
  Units units_;
  Units clean_;
};

TEST_P(CorruptStream, BitFlipsDamageNothingAfterTheNextIntraVop) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    Units damaged = units_;
    for (size_t u = 1; u <= GetParam().last_damaged; ++u) {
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

TEST_P(CorruptStream, CutVopsDamageNothingAfterTheNextIntraVop) {
  for (size_t keep : {size_t(0), size_t(3), size_t(5), size_t(9), size_t(40), size_t(700)}) {
    Units damaged = units_;
    for (size_t u = 1; u <= GetParam().last_damaged; ++u) {
      if (damaged[u].size() > keep) damaged[u].resize(keep);
    }
    ExpectRecovered(damaged, ("cut at " + std::to_string(keep)).c_str());
  }
}

TEST_P(CorruptStream, RandomBytesInPlaceOfVopsAreSurvived) {
  std::mt19937 random(99);
  Units damaged = units_;
  for (size_t u = 1; u <= GetParam().last_damaged; ++u) {
    std::vector<uint8_t>& unit = damaged[u];
    for (size_t i = 4; i < unit.size(); ++i) unit[i] = uint8_t(random());
  }
  ExpectRecovered(damaged, "random bytes");
}

std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
  static const char* const kNames[] = {"whole_vops", "video_packets", "partitioned"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Streams, CorruptStream, ::testing::ValuesIn(kDamages), DamageName);

// The macroblocks (raster order) of two I420 pictures of 176 x 144 that differ.
std::vector<int> DifferingMacroblocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<int> differing;
  for (int m = 0; m < 99; ++m) {
    const int x = m % 11, y = m / 11;
    bool same = true;
    for (int r = 0; r < 16 && same; ++r) {
      const size_t at = size_t(16 * y + r) * 176 + size_t(16 * x);
      same = std::equal(a.begin() + std::ptrdiff_t(at), a.begin() + std::ptrdiff_t(at + 16), b.begin() + std::ptrdiff_t(at));
    }
    for (int p = 0; p < 2 && same; ++p) {
      for (int r = 0; r < 8 && same; ++r) {
        const size_t at = 176 * 144 + size_t(p) * 88 * 72 + size_t(8 * y + r) * 88 + size_t(8 * x);
        same = std::equal(a.begin() + std::ptrdiff_t(at), a.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(at));
      }
    }
    if (!same) differing.push_back(m);
  }
  return differing;
}

// Bytes in the middle of one VOP replaced by garbage that holds no marker:
// decoding resumes at the next video packet inside the same picture, so the
// damage stays in the packets the garbage hit.
class CorruptPackets : public ::testing::TestWithParam<const char*> {};

TEST_P(CorruptPackets, DecodingResumesAtTheNextPacketInsideThePicture) {
  const Units units = SplitIntoVops(mrvtest::ReadFixture(GetParam()));
  const Units clean = DecodeUnits(units);
  for (size_t u : {size_t(0), size_t(1), size_t(5)}) {
    Units damaged = units;
    std::vector<uint8_t>& unit = damaged[u];
    std::mt19937 random(unsigned(u) + 7);
    for (size_t i = unit.size() * 4 / 10; i < unit.size() / 2; ++i) unit[i] = uint8_t(1 + random() % 255);
    const Units pictures = DecodeUnits(damaged);
    const std::vector<int> differing = DifferingMacroblocks(pictures[u], clean[u]);
    ASSERT_FALSE(differing.empty()) << "unit " << u;
    // The macroblocks before the damage, and the last row far after it.
    EXPECT_GT(differing.front(), 0) << "unit " << u;
    EXPECT_LT(differing.back(), 88) << "unit " << u << ": the damage ran on to the last row";
    for (size_t i = 12; i < units.size(); ++i) ASSERT_EQ(pictures[i], clean[i]) << "unit " << u << " picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CorruptPackets,
                         ::testing::Values("decode_qcif_packets_q3.m4v", "decode_qcif_pan_partitioned_packets_q3.m4v"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("combined") : std::string("partitioned");
                         });

}  // namespace
