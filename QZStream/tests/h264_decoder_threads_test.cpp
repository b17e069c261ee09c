#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "decode/DecoderLock.h"
#include "decode/VideoDecoder.h"
#include "h264_fixture.h"

namespace {

// Eight clients at once, each creating, opening, decoding and destroying its
// decoders: codec opens and closes meet on the process-wide lock, decoding
// runs side by side.
TEST(H264DecoderThreads, EightClientsDecodeAtOnce) {
  CreateDecoderLock();
  const H264Stream stream = LoadH264Stream("cif_baseline", 352, 288);
  ASSERT_FALSE(stream.units.empty());
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        CVideoDecoder* decoder = CreateDecoder(1);
        if (decoder == nullptr) return;
        if (decoder->Open(352, 288)) {
          bool same = true;
          for (size_t i = 0; i < stream.units.size(); ++i) {
            unsigned char* picture = nullptr;
            auto& unit = stream.units[i];
            decoder->Decode(const_cast<unsigned char*>(unit.data()), static_cast<int>(unit.size()), &picture);
            same = same && picture != nullptr && Md5Hex(picture, 352 * 288 * 2) == stream.md5s[i];
          }
          matches[t] += same;
        }
        DestroyDecoder(decoder);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(kThreads, kRounds));
}

}  // namespace
