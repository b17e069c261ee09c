// An encoder and three decoders, each on its own thread, give the bytes
// and pictures they give alone: nothing of one context reaches another.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "encoder_harness.h"
#include "kernel_tiers.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::TestEncoder;

// Each stream has this many pictures, and each decode must give this many frames.
constexpr int kPictures = 40;

// A fresh encoder is built on every call, so every call starts from the same encoder state. All
// pictures' bytes are appended, in order, to the one returned stream.
std::vector<uint8_t> EncodeAll(const std::vector<std::vector<uint8_t>>& pictures, const EncoderSettings& settings) {
  TestEncoder encoder(settings);
  std::vector<uint8_t> stream;
  for (const auto& p : pictures) encoder.Encode(p, &stream);
  return stream;
}

// The generator is reseeded with 8 on every call, so equal offsets give equal pictures. Picture t
// uses index offset + 3t; for example, offset 40 gives 40, 43, …, 157.
std::vector<std::vector<uint8_t>> Pictures(const EncoderSettings& settings, int offset) {
  std::mt19937 random(8);
  std::vector<std::vector<uint8_t>> pictures;
  for (int t = 0; t < kPictures; ++t) {
    pictures.push_back(mrvtest::SequencePicture(offset + 3 * t, settings.width, settings.height, &random));
  }
  return pictures;
}

TEST(EncoderThreads, EncoderAndDecodersGiveTheSameBytesAsAlone) {
  // Kernels are published once, on this thread, before any encoder or decoder exists.
  mrvtest::PublishKernels(mrvtest::UsableCpuFlags());
  EncoderSettings settings;
  settings.rate_control = 1;
  settings.bit_rate = 200000;
  // The encoder and the decoders work on different picture sequences (offsets 0 and 40).
  const std::vector<std::vector<uint8_t>> to_encode = Pictures(settings, 0), to_decode = Pictures(settings, 40);
  // Both results here are made on this thread alone; they are what the threaded runs must
  // reproduce.
  const std::vector<uint8_t> expected_stream = EncodeAll(to_encode, settings);
  const std::vector<uint8_t> decode_stream = EncodeAll(to_decode, settings);
  std::vector<mrvtest::DecodedFrame> expected_frames;
  {
    mrvtest::StreamDecoder decoder(mrvtest::UsableCpuFlags());
    expected_frames = decoder.DecodeAll(decode_stream);
  }
  ASSERT_EQ(expected_frames.size(), size_t(kPictures));

  // The decoders are made (and publish the same kernels) before any thread
  // runs.
  std::vector<std::unique_ptr<mrvtest::StreamDecoder>> decoders;
  for (int i = 0; i < 3; ++i) decoders.push_back(std::make_unique<mrvtest::StreamDecoder>(mrvtest::UsableCpuFlags()));
  std::vector<uint8_t> stream;
  // The frames vector is sized before any thread starts, so each thread's slot stays in place
  // while the others write theirs.
  std::vector<std::vector<mrvtest::DecodedFrame>> frames(3);
  std::vector<std::thread> threads;
  // The encoder thread writes only `stream`. Each decoder thread writes only its own slot of
  // `frames`, so no object is written by two threads.
  threads.emplace_back([&] { stream = EncodeAll(to_encode, settings); });
  // `i` is captured by value, because the loop variable changes before the thread may read it.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { frames[size_t(i)] = decoders[size_t(i)]->DecodeAll(decode_stream); });
  // Every thread is joined before any result is read.
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(stream, expected_stream);
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), expected_frames.size());
    // The streamed index names the first frame that differs.
    for (size_t t = 0; t < f.size(); ++t) EXPECT_EQ(f[t].i420, expected_frames[t].i420) << t;
  }
}

}  // namespace
