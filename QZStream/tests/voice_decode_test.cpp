/*
 * Checks CHiVoiceDecode against stored fixtures and against length fields it must refuse. The
 * first test decodes 64 stored frames of 168 bytes, each into 321 samples, and compares them byte
 * for byte with the stored PCM. The second test builds frames whose length word runs past the
 * block and expects an error and a zero count. Each test swaps in its own core debug sink, which
 * either collects or drops the lines, and puts the previous sink back at the end.
 */
#include "audio/HiVoiceDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/debug.h"

namespace {

// The path is built from QZ_FIXTURES_DIR. A missing file reads as an empty vector, so the size
// ASSERTs below fail instead of the decode reading garbage.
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
  // The sink keeps every debug line, so the test can count them and check the first one after
  // decoding.
  core::DebugSink previous = core::SetDebugSink([&](const std::string& text) { lines.push_back(text); });
  CHiVoiceDecode decoder;
  for (int i = 0; i < 64; ++i) {
    unsigned short frame[84];
    // The frame is copied into an unsigned short array because DecodeFrame takes words, while the
    // fixture is a byte buffer read at a byte offset.
    std::memcpy(frame, frames.data() + i * 168, 168);
    short samples[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 0;
    ASSERT_EQ(decoder.DecodeFrame(frame, samples, &count), 0) << "frame " << i;
    ASSERT_EQ(count, 321);
    EXPECT_EQ(std::memcmp(samples, pcm.data() + i * 642, 642), 0) << "frame " << i;
  }
  core::SetDebugSink(previous);
  // The decoder writes exactly one debug line per frame, and the first frame reports its length
  // word of 82.
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0], "len: 82\n");
}

// The accepted maximum is two words short of the block: a 168-byte block (84 words) takes N up to
// 82, and a 100-byte block (50 words) takes N up to 48. An N of 0 is refused.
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
    // Using 124 words keeps even the N = 122 case inside the buffer, so the case can only fail on
    // the length check.
    std::vector<unsigned short> frame(124, 0);
    frame[0] = 0x0100;
    frame[1] = static_cast<unsigned short>(c.n);
    short samples[HI_VOICE_MAX_SAMPLES];
    // The count starts at 99 so the test shows it is written on both paths: the sample count on
    // success, and 0 on refusal.
    unsigned short count = 99;
    EXPECT_EQ(decoder.DecodeFrame(frame.data(), samples, &count, c.blockBytes), c.result) << "N " << c.n;
    EXPECT_EQ(count, c.count) << "N " << c.n;
  }
  core::SetDebugSink(previous);
}

}  // namespace
