/*
 * Tests that CreateDecoder gives a CMpeg4Decoder for type 0 and a CH264Decoder for every other
 * type tried, each opening at 352x288. It also tests that Open and destruction, run on another
 * thread, stay blocked while the main thread holds g_pDecoderLock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "decode/DecoderLock.h"
#include "decode/H264Decoder.h"
#include "decode/Mpeg4Decoder.h"
#include "decode/VideoDecoder.h"

namespace {

// Frees through DestroyDecoder, so a failed ASSERT that returns early still releases the decoder.
struct DestroyDeleter {
  void operator()(CVideoDecoder* decoder) const { DestroyDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<CVideoDecoder, DestroyDeleter>;

TEST(VideoDecoder, CodecTypeChoosesTheAdapter) {
  for (int type : {1, 2, -1, 255}) {
    DecoderPtr decoder(CreateDecoder(type));
    ASSERT_NE(decoder, nullptr);
    EXPECT_NE(dynamic_cast<CH264Decoder*>(decoder.get()), nullptr) << type;
    EXPECT_TRUE(decoder->Open(352, 288));
  }
  DecoderPtr mpeg4(CreateDecoder(0));
  ASSERT_NE(mpeg4, nullptr);
  EXPECT_NE(dynamic_cast<CMpeg4Decoder*>(mpeg4.get()), nullptr);
  EXPECT_TRUE(mpeg4->Open(352, 288));
  // A null decoder must be accepted without a crash.
  DestroyDecoder(nullptr);
}

// Both adapters open and close their codecs under the process-wide lock.
TEST(VideoDecoder, CodecOpenAndCloseWaitForTheProcessDecoderLock) {
  CreateDecoderLock();
  ASSERT_NE(g_pDecoderLock, nullptr);
  for (int type : {1, 0}) {
    DecoderPtr decoder(CreateDecoder(type));
    ASSERT_NE(decoder, nullptr);
    g_pDecoderLock->Enter();
    auto opened = std::async(std::launch::async, [&] { return decoder->Open(352, 288); });
    // Can only pass wrongly on a machine too slow to open a codec in 100 ms.
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << type;
    g_pDecoderLock->Leave();
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(opened.get());

    g_pDecoderLock->Enter();
    // The reset calls DestroyDecoder through the deleter, so the codec closes on the async thread
    // while the lock is still held.
    auto closed = std::async(std::launch::async, [&] { decoder.reset(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << type;
    g_pDecoderLock->Leave();
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

}  // namespace
