#include "audio/HiVoiceDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"

namespace {

std::vector<uint8_t> VoiceFixture(const char* name) {
  std::ifstream in(std::string(QZ_FIXTURES_DIR) + "/../../../platform/tests/voice/fixtures/" + name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(HiVoiceDecode, DecodesRecordBlocksAsSoxDoes) {
  std::vector<uint8_t> frames = VoiceFixture("voice_frames.bin");
  std::vector<uint8_t> pcm = VoiceFixture("voice_frames.pcm");
  ASSERT_EQ(frames.size(), 64u * 168);
  ASSERT_EQ(pcm.size(), 64u * 321 * 2);
  std::vector<std::string> lines;
  core::DebugSink previous = core::SetDebugSink([&](const std::string& text) { lines.push_back(text); });
  CHiVoiceDecode decoder;
  for (int i = 0; i < 64; ++i) {
    unsigned short frame[84];
    std::memcpy(frame, frames.data() + i * 168, 168);
    short samples[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 0;
    ASSERT_EQ(decoder.DecodeFrame(frame, samples, &count), 0) << "frame " << i;
    ASSERT_EQ(count, 321);
    EXPECT_EQ(std::memcmp(samples, pcm.data() + i * 642, 642), 0) << "frame " << i;
  }
  core::SetDebugSink(previous);
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0], "len: 82\n");
}

TEST(HiVoiceDecode, RefusesAFrameLongerThanItsBlock) {
  struct Case {
    int n;
    int blockBytes;
    int result;
    int count;
  } cases[] = {
      {82, 168, 0, 321},
      {83, 168, HI_ERR_VOICE_LENGTH, 0},
      {122, 168, HI_ERR_VOICE_LENGTH, 0},
      {48, 100, 0, 185},
      {49, 100, HI_ERR_VOICE_LENGTH, 0},
      {0, 168, HI_ERR_VOICE_LENGTH, 0},
  };
  core::DebugSink previous = core::SetDebugSink([](const std::string&) {});
  CHiVoiceDecode decoder;
  for (const Case& c : cases) {
    std::vector<unsigned short> frame(124, 0);
    frame[0] = 0x0100;
    frame[1] = static_cast<unsigned short>(c.n);
    short samples[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 99;
    EXPECT_EQ(decoder.DecodeFrame(frame.data(), samples, &count, c.blockBytes), c.result) << "N " << c.n;
    EXPECT_EQ(count, c.count) << "N " << c.n;
  }
  core::SetDebugSink(previous);
}

// A block too short for the frame head is not passed on to the kit (each
// is an allocation just big enough for it, so the kit's reads past it are
// seen by ASan), and every refusal leaves the count at 0.
TEST(HiVoiceDecode, RefusesShortBlocksAndNullsWithCountZero) {
  core::DebugSink previous = core::SetDebugSink([](const std::string&) {});
  CHiVoiceDecode decoder;
  short samples[HI_VOICE_MAX_SAMPLES];
  const unsigned char head[4] = {0x00, 0x01, 0x02, 0x00};  // a frame word and N = 2
  for (int bytes : {1, 2, 3}) {
    std::unique_ptr<unsigned short[]> block(new unsigned short[(bytes + 1) / 2]);
    std::memcpy(block.get(), head, static_cast<size_t>(bytes));
    unsigned short count = 99;
    EXPECT_EQ(decoder.DecodeFrame(block.get(), samples, &count, bytes), HI_ERR_VOICE_LENGTH) << bytes;
    EXPECT_EQ(count, 0) << bytes;
  }
  std::vector<unsigned short> frame(124, 0);
  frame[0] = 0x0100;
  frame[1] = 82;
  unsigned short count = 99;
  EXPECT_EQ(decoder.DecodeFrame(frame.data(), nullptr, &count), HI_ERR_VOICE_NULL_OUTPUT);
  EXPECT_EQ(count, 0);
  count = 99;
  EXPECT_EQ(decoder.DecodeFrame(nullptr, samples, &count), HI_ERR_VOICE_NULL_INPUT);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(decoder.DecodeFrame(frame.data(), samples, nullptr), HI_ERR_VOICE_NULL_OUTPUT);
  core::SetDebugSink(previous);
}

}  // namespace
