/*
 * Tests the HI_VOICE IMA ADPCM codec through its C functions. A frame is an array of 16-bit words
 * that holds, in bytes, a frame word, a count N, a first sample, a step index and code bytes, 4 +
 * 2N bytes in all, which decode to 4N - 7 samples. Frame builds such frames from their fields, and
 * DecState gives a freshly reset decoder for each use. The tests compare decoding with a PCM
 * fixture, check the N, step-index and frame-word limits and the null and codec-type errors, and
 * put an encoded tone through the decoder to measure its error.
 */
#include "voice/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// N = 82 code bytes: 4 + 2 * 82 = 168 bytes, and 4 * 82 - 7 = 321 samples.
constexpr int kFrameBytes = 168;
constexpr int kFrameSamples = 321;

constexpr double kPi = 3.14159265358979323846;

// The fixtures lie beside this file.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::string dir = __FILE__;
  // Cuts __FILE__ at its last slash to get this file's folder.
  dir.resize(dir.rfind('/'));
  std::ifstream in(dir + "/fixtures/" + name, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the callers' size checks then
  // report.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A frame of 4 + 2N bytes (at least 8) with the given header fields and
// every code byte `codes`.
std::vector<uint16_t> Frame(uint16_t word, int n, int16_t first, int index, uint8_t codes = 0) {
  // An N below 2 still gets 8 bytes so the first-sample and step-index fields can be written; byte
  // 2 keeps the given N.
  size_t bytes = 4 + 2 * static_cast<size_t>(n < 2 ? 2 : n);
  std::vector<uint8_t> b(bytes, codes);
  // Multi-byte fields are stored low byte first.
  b[0] = word & 0xFF;
  b[1] = word >> 8;
  b[2] = static_cast<uint8_t>(n);
  b[3] = 0;
  b[4] = static_cast<uint16_t>(first) & 0xFF;
  b[5] = static_cast<uint16_t>(first) >> 8;
  b[6] = static_cast<uint8_t>(index);
  b[7] = 0;
  // 4 + 2N is always even, so the word count is exact.
  std::vector<uint16_t> frame((bytes + 1) / 2);
  std::memcpy(frame.data(), b.data(), bytes);
  return frame;
}

struct DecState {
  alignas(8) unsigned char bytes[HI_VOICE_STATE_BYTES];
  // Each DecState starts reset, so the cases do not share decoder history.
  DecState() { EXPECT_EQ(HI_VOICE_DecReset(bytes, HI_VOICE_CODEC_IMA_ADPCM), 0); }
};

TEST(VoiceKit, DecodesTheFixtureAsSoxDoes) {
  std::vector<uint8_t> frames = ReadFixture("voice_frames.bin");
  std::vector<uint8_t> pcm = ReadFixture("voice_frames.pcm");
  ASSERT_EQ(frames.size(), 64u * kFrameBytes);
  ASSERT_EQ(pcm.size(), 64u * kFrameSamples * 2);
  DecState state;
  for (int i = 0; i < 64; ++i) {
    std::vector<uint16_t> frame(kFrameBytes / 2);
    std::memcpy(frame.data(), frames.data() + i * kFrameBytes, kFrameBytes);
    short samples[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 0;
    // One state serves all 64 frames because the fixture is one continuous stream.
    ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), samples, &count), 0) << "frame " << i;
    ASSERT_EQ(count, kFrameSamples);
    // A raw byte compare, so the PCM fixture must hold 16-bit samples in host byte order.
    EXPECT_EQ(std::memcmp(samples, pcm.data() + i * kFrameSamples * 2, kFrameSamples * 2), 0) << "frame " << i;
  }
}

TEST(VoiceKit, FrameEdgeCases) {
  struct Case {
    const char* what;
    std::vector<uint16_t> frame;
    int result;
    int count;
  } cases[] = {
      {"silence of a 168-byte frame", Frame(0x0100, 82, 1000, 0), 0, 321},
      {"other bits of the word are free", Frame(0xF1AB, 82, 1000, 0), 0, 321},
      {"smallest frame", Frame(0x0100, 2, -5, 88), 0, 1},
      {"largest frame", Frame(0x0100, 122, 0, 10, 0x77), 0, 481},
      {"N 0", Frame(0x0100, 0, 0, 0), HI_ERR_VOICE_LENGTH, 0},
      {"N 1 has no step index", Frame(0x0100, 1, 0, 0), HI_ERR_VOICE_LENGTH, 0},
      {"N 123", Frame(0x0100, 123, 0, 0), HI_ERR_VOICE_LENGTH, 0},
      {"step index 89", Frame(0x0100, 82, 0, 89), HI_ERR_VOICE_LENGTH, 0},
      {"step index 255", Frame(0x0100, 82, 0, 255), HI_ERR_VOICE_LENGTH, 0},
      {"frame word 0", Frame(0x0000, 82, 0, 0), HI_ERR_VOICE_FRAME_WORD, 0},
      {"frame word bits 11", Frame(0x0300, 82, 0, 0), HI_ERR_VOICE_FRAME_WORD, 0},
      {"frame word bits 10", Frame(0x0200, 82, 0, 0), HI_ERR_VOICE_FRAME_WORD, 0},
  };
  for (const Case& c : cases) {
    DecState state;
    // The 0x5555 fill and the count of 77 show that a failing call leaves the samples untouched
    // and sets count to 0.
    std::vector<short> samples(HI_VOICE_MAX_SAMPLES, 0x5555);
    unsigned short count = 77;
    EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, c.frame.data(), samples.data(), &count), c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(samples[0], 0x5555) << c.what;
    }
  }
  // The silent frame keeps its first sample: code 0 at step 7 adds nothing.
  DecState state;
  std::vector<uint16_t> silent = Frame(0x0100, 82, 1000, 0);
  short samples[HI_VOICE_MAX_SAMPLES];
  unsigned short count = 0;
  ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, silent.data(), samples, &count), 0);
  EXPECT_EQ(std::vector<short>(samples, samples + count), std::vector<short>(321, 1000));
}

TEST(VoiceKit, NullsAndTypes) {
  alignas(8) unsigned char state[HI_VOICE_STATE_BYTES] = {};
  std::vector<uint16_t> frame = Frame(0x0100, 82, 0, 0);
  short samples[HI_VOICE_MAX_SAMPLES];
  unsigned short count = 9;
  EXPECT_EQ(HI_VOICE_DecodeFrame(state, frame.data(), samples, &count), HI_ERR_VOICE_CODEC_TYPE);  // never reset
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HI_VOICE_DecReset(nullptr, 35), HI_ERR_VOICE_NULL_STATE);
  EXPECT_EQ(HI_VOICE_DecReset(state, 36), HI_ERR_VOICE_CODEC_TYPE);
  EXPECT_EQ(HI_VOICE_DecReset(state, 35), 0);
  EXPECT_EQ(HI_VOICE_DecodeFrame(nullptr, frame.data(), samples, &count), HI_ERR_VOICE_NULL_STATE);
  EXPECT_EQ(HI_VOICE_DecodeFrame(state, nullptr, samples, &count), HI_ERR_VOICE_NULL_INPUT);
  EXPECT_EQ(HI_VOICE_DecodeFrame(state, frame.data(), nullptr, &count), HI_ERR_VOICE_NULL_OUTPUT);
  EXPECT_EQ(HI_VOICE_DecodeFrame(state, frame.data(), samples, nullptr), HI_ERR_VOICE_NULL_OUTPUT);

  char version[64];
  ASSERT_EQ(HI_VOICE_GetVersion(version, sizeof version), 0);
  EXPECT_STREQ(version, "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0");
  // A 10-byte buffer is too short for the version string.
  EXPECT_EQ(HI_VOICE_GetVersion(version, 10), HI_ERR_VOICE_LENGTH);
  unsigned short out[4];
  // Transcoding is refused with a codec-type error, both on reset and on a frame.
  EXPECT_EQ(HI_VOICE_TransCodeReset(state, 35, 35), HI_ERR_VOICE_CODEC_TYPE);
  EXPECT_EQ(HI_VOICE_TransCodeFrame(state, frame.data(), out, &count), HI_ERR_VOICE_CODEC_TYPE);
}

TEST(VoiceKit, EncoderWritesFramesTheDecoderReads) {
  alignas(8) unsigned char enc[HI_VOICE_STATE_BYTES];
  ASSERT_EQ(HI_VOICE_EncReset(enc, 35), 0);
  DecState dec;
  int lastIndex = 0;
  for (int f = 0; f < 3; ++f) {
    short pcm[kFrameSamples];
    for (int i = 0; i < kFrameSamples; ++i) {
      // A 440 Hz tone at 8000 samples per second; counting from f * 321 keeps the phase continuous
      // across frames.
      pcm[i] = static_cast<short>(12000 * std::sin((f * kFrameSamples + i) * 2 * kPi * 440 / 8000));
    }
    unsigned short frame[kFrameBytes / 2];
    ASSERT_EQ(HI_VOICE_EncodeFrame(enc, pcm, frame, kFrameSamples), 0);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(frame);
    EXPECT_EQ(frame[0], 0x0100);
    EXPECT_EQ(b[2], 82);
    // The header holds the first input sample exactly.
    EXPECT_EQ(static_cast<int16_t>(b[4] | b[5] << 8), pcm[0]);
    if (f > 0) {
      EXPECT_EQ(b[6], lastIndex) << "the step index carries over";
    }
    short out[HI_VOICE_MAX_SAMPLES];
    unsigned short count = 0;
    ASSERT_EQ(HI_VOICE_DecodeFrame(dec.bytes, frame, out, &count), 0);
    ASSERT_EQ(count, kFrameSamples);
    double err = 0, sig = 0;
    for (int i = 0; i < kFrameSamples; ++i) {
      err += (out[i] - pcm[i]) * double(out[i] - pcm[i]);
      sig += pcm[i] * double(pcm[i]);
    }
    if (f > 0) {
      // Signal-to-error ratio in dB; frame 0 is not checked.
      EXPECT_GT(10 * std::log10(sig / err), 20.0) << "frame " << f;
    }
    // The decoder state ends where the encoder's does.
    lastIndex = dec.bytes[4];
    EXPECT_EQ(lastIndex, enc[4]);
  }
  short pcm[8] = {};
  unsigned short frame[8];
  EXPECT_EQ(HI_VOICE_EncodeFrame(enc, pcm, frame, 2), HI_ERR_VOICE_LENGTH);  // not 4N - 7
  // 485 = 4 * 123 - 7, so it would need N = 123, above the largest N of 122 that the decoder
  // accepts.
  EXPECT_EQ(HI_VOICE_EncodeFrame(enc, pcm, frame, 485), HI_ERR_VOICE_LENGTH);
  EXPECT_EQ(HI_VOICE_EncodeFrame(enc, nullptr, frame, 1), HI_ERR_VOICE_NULL_INPUT);
}

}  // namespace
