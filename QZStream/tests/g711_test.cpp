/*
 * Checks the G.711 µ-law expansion table against a 256-value reference fixture, and checks
 * CACodec's block expansion and A-law compression. ExpandMuLaw fills m_byInput and m_sOutput,
 * while CompressALaw reads m_sOutput and writes m_byInput.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ACodec.h"
#include "audio/MuLaw.h"

namespace {

// Builds a path under QZ_FIXTURES_DIR/audio.
std::string Fixture(const char* name) { return std::string(QZ_FIXTURES_DIR) + "/audio/" + name; }

TEST(G711, MuLawTableIsFfmpegs) {
  std::ifstream in(Fixture("mulaw_ffmpeg.txt"));
  std::vector<int> reference{std::istream_iterator<int>(in), {}};
  ASSERT_EQ(reference.size(), 256u);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(g_MuLawTable[code], reference[code]) << "code " << code;
}

TEST(G711, CodecExpandsARecordBlock) {
  CACodec codec;
  unsigned char block[168];
  for (int i = 0; i < 168; ++i) block[i] = static_cast<unsigned char>(i * 3);
  ASSERT_EQ(codec.ExpandMuLaw(block, 168), 168);
  for (int i = 0; i < 168; ++i) {
    EXPECT_EQ(codec.m_byInput[i], block[i]);
    EXPECT_EQ(codec.m_sOutput[i], g_MuLawTable[block[i]]);
  }
  EXPECT_EQ(codec.m_sOutput[168], 0);
  std::vector<unsigned char> big(2000, 0x80);
  // Input past 1024 bytes is cut off: 2000 bytes of 0x80 expand to only 1024 samples.
  EXPECT_EQ(codec.ExpandMuLaw(big.data(), 2000), 1024);
  EXPECT_EQ(codec.m_sOutput[1023], 32124);
}

TEST(G711, ALawCompressionIsSoxs) {
  std::ifstream in(Fixture("alaw_ramp.alaw"), std::ios::binary);
  std::vector<unsigned char> reference{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(reference.size(), 4096u);
  CACodec codec;
  for (int piece = 0; piece < 4; ++piece) {
    // The four pieces form one ramp of 4096 samples in steps of 16, from -32768 up to -32768 + 16
    // * 4095 = 32752, so every part of the A-law range is compared.
    for (int i = 0; i < 1024; ++i) codec.m_sOutput[i] = static_cast<short>(-32768 + 16 * (piece * 1024 + i));
    ASSERT_EQ(codec.CompressALaw(1024), 1024);
    for (int i = 0; i < 1024; ++i) {
      ASSERT_EQ(codec.m_byInput[i], reference[piece * 1024 + i]) << "sample " << codec.m_sOutput[i];
    }
  }
}

}  // namespace
