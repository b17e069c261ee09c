// Codec records, the registry, the context calls and the aligned allocator.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "decoder_harness.h"
#include "heap_hook.h"

namespace {

// Walks the registry's singly linked list from mrv_first_codec through each record's next pointer.
std::vector<const mrv_codec*> Listed() {
  std::vector<const mrv_codec*> list;
  for (const mrv_codec* c = mrv_first_codec(); c != nullptr; c = c->next) list.push_back(c);
  return list;
}

// Registering everything twice and the decoder once more must still leave exactly two entries,
// encoder first. Both records share the name "mpeg4", so lookups go by id, and the decoder's id
// finds no encoder.
TEST(Registry, RegisteringAgainKeepsEncoderThenDecoder) {
  mrv_register_all();
  mrv_register_all();
  mrv_register_codec(&mrv_mpeg4_decoder);
  const std::vector<const mrv_codec*> expected = {&mrv_mpeg4_encoder, &mrv_mpeg4_decoder};
  EXPECT_EQ(Listed(), expected);
  EXPECT_EQ(mrv_mpeg4_encoder.name, mrv_mpeg4_decoder.name);
  EXPECT_STREQ(mrv_mpeg4_decoder.name, "mpeg4");
  EXPECT_EQ(mrv_find_encoder(MRV_ID_MPEG4_ENCODER), &mrv_mpeg4_encoder);
  EXPECT_EQ(mrv_find_encoder(MRV_ID_MPEG4_DECODER), nullptr);
}

// The width is set to 5 first, so the check for 0 shows that defaults overwrite fields and do not
// only fill empty ones.
TEST(Context, DefaultsAreTheEncoderSettings) {
  mrv_codec_context ctx;
  ctx.width = 5;
  mrv_context_defaults(&ctx);
  EXPECT_EQ(ctx.width, 0);
  EXPECT_EQ(ctx.bit_rate, 800000);
  EXPECT_EQ(ctx.rate_tolerance, 8000000);
  EXPECT_EQ(ctx.quantizer, 4);
  EXPECT_EQ(ctx.frame_rate, 25);
  EXPECT_EQ(ctx.reserved_a, 150);
  EXPECT_FLOAT_EQ(ctx.reserved_f, -0.8f);
  EXPECT_EQ(ctx.reserved_h[2], 999999);
  EXPECT_EQ(ctx.codec, nullptr);
}

TEST(Context, OpenChoosesByIdAndClearsEveryFailure) {
  mrv_register_all();
  struct Row {
    int codec_id;
    int result;
    const mrv_codec* codec;
  };
  // The encoder row fails in its init with -10 and still clears codec. An unknown id 3 fails
  // before any codec is chosen.
  for (const Row row : {Row{MRV_ID_MPEG4_DECODER, 0, &mrv_mpeg4_decoder},
                        // A zeroed context has no quantiser: the encoder's init refuses it.
                        Row{MRV_ID_MPEG4_ENCODER, -10, nullptr}, Row{3, MRV_ERR_NO_CODEC, nullptr}}) {
    SCOPED_TRACE(row.codec_id);
    mrvtest::HeapHook heap;
    mrv_codec_context ctx{};
    ctx.codec_id = row.codec_id;
    // A frame number of 9 is reset to 0 once a codec has been found, even if its init fails. It is
    // left alone for an unknown id.
    ctx.frame_number = 9;
    EXPECT_EQ(mrv_open(&ctx), row.result);
    EXPECT_EQ(ctx.codec, row.codec);
    EXPECT_EQ(ctx.priv_data != nullptr, row.codec != nullptr);
    // Private data, when present, is 64-byte aligned. A null pointer also passes this check.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.priv_data) % 64, 0u);
    EXPECT_EQ(ctx.frame_number, row.codec_id == 3 ? 9 : 0);
    EXPECT_EQ(mrv_close(&ctx), 0);
    EXPECT_EQ(ctx.codec, nullptr);
    // Close must release everything open allocated, including after a failed init.
    EXPECT_EQ(heap.live(), 0);
  }
}

// With no codec, close returns 0, both coding calls return MRV_ERR_NO_OPERATION, and neither
// touches consumed or frame_number.
TEST(Context, CallsWithoutACodecDoNothing) {
  mrv_codec_context ctx{};
  int consumed = -3;
  const uint8_t data[8] = {};
  EXPECT_EQ(mrv_close(&ctx), 0);
  EXPECT_EQ(mrv_decode_video(&ctx, nullptr, &consumed, data, 8), MRV_ERR_NO_OPERATION);
  EXPECT_EQ(mrv_encode_video(&ctx, nullptr, 0, nullptr), MRV_ERR_NO_OPERATION);
  EXPECT_EQ(consumed, -3);
  EXPECT_EQ(ctx.frame_number, 0);

  // A decoder context has no encode operation.
  mrvtest::OpenDecoder decoder;
  EXPECT_EQ(mrv_encode_video(&decoder.context(), nullptr, 0, nullptr), MRV_ERR_NO_OPERATION);
  EXPECT_EQ(decoder.context().frame_number, 0);
}

TEST(Context, OpeningAnOpenContextClosesItFirst) {
  mrv_register_all();
  mrvtest::HeapHook heap;
  mrv_codec_context ctx{};
  ctx.codec_id = MRV_ID_MPEG4_DECODER;
  ctx.width = 32, ctx.height = 16;
  ASSERT_EQ(mrv_open(&ctx), 0);
  const int blocks = heap.live();
  // Reopening an open context frees its old allocations before making new ones, so the live count
  // is unchanged; the second close below frees nothing more.
  ASSERT_EQ(mrv_open(&ctx), 0);
  EXPECT_EQ(heap.live(), blocks);
  mrv_close(&ctx);
  mrv_close(&ctx);
  EXPECT_EQ(heap.live(), 0);
}

// Allocations of a decoder open at 352 x 288: private state, macroblocks,
// current image, reference image.
TEST(Context, AFailedAllocationLeavesNothingAllocated) {
  mrv_register_all();
  // Making each of the four allocations fail in turn must give MRV_ERR_NO_MEMORY with codec and
  // priv_data null and nothing live.
  for (int fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    mrvtest::HeapHook heap(fail_at);
    mrv_codec_context ctx{};
    ctx.codec_id = MRV_ID_MPEG4_DECODER;
    ctx.width = 352, ctx.height = 288;
    EXPECT_EQ(mrv_open(&ctx), MRV_ERR_NO_MEMORY);
    EXPECT_EQ(ctx.codec, nullptr);
    EXPECT_EQ(ctx.priv_data, nullptr);
    EXPECT_EQ(heap.live(), 0);
    EXPECT_EQ(mrv_close(&ctx), 0);
  }
  mrvtest::HeapHook heap;
  mrv_codec_context ctx{};
  ctx.codec_id = MRV_ID_MPEG4_DECODER;
  ctx.width = 352, ctx.height = 288;
  EXPECT_EQ(mrv_open(&ctx), 0);
  // A successful open at this size makes exactly the four allocations listed above.
  EXPECT_EQ(heap.allocations(), 4);
  mrv_close(&ctx);
}

TEST(Decoder, AVolAloneResizesAndDeliversNothing) {
  mrvtest::OpenDecoder decoder;
  mrv_codec_context& ctx = decoder.context();
  mrvtest::VolHeader vol;
  vol.width = 176, vol.height = 144;
  mrvtest::BitWriter w;
  mrvtest::WriteVo(w, mrvtest::VoHeader());
  mrvtest::WriteVol(w, vol);
  // The bit count is rounded up to whole bytes.
  const int vol_end = int((w.BitCount() + 7) / 8);
  const std::vector<uint8_t> bytes = w.Stuff().Put(0x1B6, 32).Finish();
  int consumed = 0;
  const int result = mrv_decode_video(&ctx, nullptr, &consumed, bytes.data(), int(bytes.size()));
  // Decoding stops at the byte boundary after the VOL and leaves the following 0x1B6 VOP start
  // code unconsumed.
  EXPECT_EQ(result, vol_end) << "up to the byte boundary after the VOL";
  EXPECT_EQ(consumed, result);
  EXPECT_EQ(ctx.last_parse, -1);
  EXPECT_EQ(ctx.size_changed, 0);
  EXPECT_EQ(ctx.frame_number, 0);
  const mrv_decoder& dec = decoder.dec();
  // 176 / 16 = 11 and 144 / 16 = 9 macroblocks.
  EXPECT_EQ(dec.mb_width, 11);
  EXPECT_EQ(dec.mb_height, 9);
  EXPECT_EQ(dec.cur.width, 176);
  EXPECT_NE(dec.cur.plane[0], nullptr);
  EXPECT_NE(dec.ref.plane[0], dec.cur.plane[0]);
  EXPECT_NE(dec.mbs, nullptr);
}

// The heap hooks are captureless lambdas, so they talk to the test through statics. The arena's
// 128-byte alignment makes each expected distance exact.
TEST(AlignedAllocator, StoresTheDistanceBeforeTheBlock) {
  alignas(128) static uint8_t arena[256];
  static uint8_t* handed_out = nullptr;
  static void* given_back = nullptr;
  mrv_heap_ops saved = mrv_heap();
  mrv_heap().alloc = [](size_t) -> void* { return handed_out; };
  mrv_heap().release = [](void* block) { given_back = block; };
  struct Row {
    size_t heap_offset;
    unsigned alignment;
    size_t distance;
  };
  // The distance is never 0: an aligned heap pointer still moves a whole alignment (64, or 128) to
  // make room for the byte before the block. Offset 5 with alignment 16 moves 11. Alignments 0 and
  // 1 move 1.
  for (const Row row : {Row{0, 64, 64}, Row{1, 64, 63}, Row{0, 0, 1}, Row{5, 16, 11}, Row{0, 128, 128},
                        Row{3, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << row.heap_offset << " / " << row.alignment);
    handed_out = arena + row.heap_offset;
    auto* block = static_cast<uint8_t*>(mrv_malloc_aligned(10, row.alignment));
    ASSERT_EQ(block, handed_out + row.distance);
    EXPECT_EQ(block[-1], row.distance);
    mrv_free_aligned(block);
    EXPECT_EQ(given_back, handed_out);
  }
  // Alignments 3 and 256 are refused, and SIZE_MAX is refused before the heap is asked.
  EXPECT_EQ(mrv_malloc_aligned(10, 3), nullptr);
  EXPECT_EQ(mrv_malloc_aligned(10, 256), nullptr);
  EXPECT_EQ(mrv_malloc_aligned(SIZE_MAX, 64), nullptr);
  given_back = nullptr;
  // Freeing null must not reach the release hook.
  mrv_free_aligned(nullptr);
  EXPECT_EQ(given_back, nullptr);
  // Restores the real heap hooks for later tests.
  mrv_heap() = saved;
}

}  // namespace
