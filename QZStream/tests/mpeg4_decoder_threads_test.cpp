#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decode/DecoderLock.h"
#include "decode/VideoDecoder.h"
#include "mpeg4_fixture.h"

namespace {

// Decodes every record with a new MPEG-4 decoder; the pictures, or none when
// it does not open.
std::vector<mp4test::Picture> DecodeAll(const mp4test::Mpeg4Stream& s) {
  std::vector<mp4test::Picture> pictures;
  CVideoDecoder* decoder = CreateDecoder(0);
  if (decoder != nullptr && decoder->Open(s.width, s.height)) {
    for (std::vector<uint8_t> record : s.records) {
      unsigned char* picture = nullptr;
      decoder->Decode(record.data(), static_cast<int>(record.size()), &picture);
      pictures.emplace_back(picture, picture + static_cast<size_t>(s.width) * s.height * 2);
    }
  }
  DestroyDecoder(decoder);
  return pictures;
}

// Eight clients opening MPEG-4 decoders at once: each open rewrites the
// codec library's process-wide kernel choice and registry while the other
// clients decode.
TEST(Mpeg4DecoderThreads, EightThreadsOpenAndDecodeAtOnce) {
  CreateDecoderLock();
  const mp4test::Mpeg4Stream s =
      mp4test::LoadMpeg4Stream(mp4test::CodecFixture("decode_qcif_q4.m4v"), 176, 144);
  ASSERT_FALSE(s.records.empty());
  const std::vector<mp4test::Picture> want = DecodeAll(s);
  ASSERT_EQ(want.size(), s.records.size());
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::atomic<int> waiting{kThreads};
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) matches[t] += DecodeAll(s) == want;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(kThreads, kRounds));
}

}  // namespace
