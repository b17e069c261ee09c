// The encoder's frame driver as a caller meets it: what init refuses and
// frees, the I-VOP schedule, the rate control, the input formats, and a VOP
// that does not fit the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "encoder_harness.h"
#include "guarded_buffer.h"
#include "heap_hook.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::TestEncoder;

// Each case opens a fresh encoder under its own HeapHook. A refused record must return -10, leave
// codec and coded_image null, and leave no live allocation once the encoder is gone. The quantiser
// bounds are inclusive: 1 and 31 open, while 0 and 32 are refused. A size that is not a multiple
// of 16 (40 x 24) still opens with 0; the refusal comes at encode time.
TEST(EncoderInit, RefusesSettingsItCannotCode) {
  struct Case {
    const char* what;
    int quantizer, frame_rate, width, height;
    int result;
  };
  const Case cases[] = {
      {"quantiser 0", 0, 25, 32, 32, -10},       {"quantiser 32", 32, 25, 32, 32, -10},
      {"quantiser 1", 1, 25, 32, 32, 0},         {"quantiser 31", 31, 25, 32, 32, 0},
      {"frame rate 0", 4, 0, 32, 32, -10},       {"frame rate -1", 4, -1, 32, 32, -10},
      {"width 0", 4, 25, 0, 32, -10},            {"height -16", 4, 25, 32, -16, -10},
      {"width 8192", 4, 25, 8192, 16, -10},      {"height 8192", 4, 25, 16, 8192, -10},
      {"not a multiple of 16", 4, 25, 40, 24, 0},
  };
  for (const Case& c : cases) {
    // The hook is created outside the inner block, so it sees the encoder's allocations and its
    // teardown.
    mrvtest::HeapHook heap;
    {
      EncoderSettings settings;
      settings.quantizer = c.quantizer;
      settings.frame_rate = c.frame_rate;
      settings.width = c.width;
      settings.height = c.height;
      TestEncoder encoder(settings);
      EXPECT_EQ(encoder.open_result(), c.result) << c.what;
      if (c.result != 0) {
        EXPECT_EQ(encoder.context().codec, nullptr) << c.what;
        EXPECT_EQ(encoder.context().coded_image, nullptr) << c.what;
      }
    }
    // This is checked after the inner block, once TestEncoder's destructor has run, so anything
    // init allocated and close did not free counts as live.
    EXPECT_EQ(heap.live(), 0) << c.what;
  }
}


// A first, clean open counts the allocations an open makes. Then, for each index n up to that
// count, HeapHook(n) is given that index, and the open must report MRV_ERR_NO_MEMORY with nothing
// left live afterwards.
TEST(EncoderInit, FreesEverythingWhenAnAllocationFails) {
  int allocations = 0;
  {
    mrvtest::HeapHook heap;
    TestEncoder encoder(EncoderSettings{});
    ASSERT_EQ(encoder.open_result(), 0);
    allocations = heap.allocations() - 1;  // the harness's input buffer is the last one
  }
  // Below 11 counted allocations, the loop would exercise too little of init to be worth trusting.
  ASSERT_GT(allocations, 10);
  // The count excludes the harness's own last allocation, so n only ranges over allocations made
  // by the encoder's open.
  for (int n = 1; n <= allocations; ++n) {
    mrvtest::HeapHook heap(n);
    {
      TestEncoder encoder(EncoderSettings{});
      EXPECT_EQ(encoder.open_result(), MRV_ERR_NO_MEMORY) << "allocation " << n;
    }
    EXPECT_EQ(heap.live(), 0) << "allocation " << n;
  }
}

// Both refused pictures still advance frame_number to 2, while frames_since_intra stays 0. A
// refused picture counts in the frame counter but not in the I-VOP schedule. The buffer is 40 * 24
// * 3 / 2 = 1440 bytes of I420, all set to 100.
TEST(EncoderInput, SizesNotMultiplesOf16OpenButEveryPictureIsRefused) {
  EncoderSettings settings;
  settings.width = 40;
  settings.height = 24;
  TestEncoder encoder(settings);
  ASSERT_EQ(encoder.open_result(), 0);
  const std::vector<uint8_t> picture(40 * 24 * 3 / 2, 100);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(encoder.Encode(picture), -10);
  EXPECT_EQ(encoder.context().frame_number, 2);
  EXPECT_EQ(encoder.enc().frames_since_intra, 0);
}

// The bytes of a whole sequence, each VOP with ample room.
std::vector<std::vector<uint8_t>> Vops(const EncoderSettings& settings, int pictures) {
  // The generator seed 3 and the t * 7 argument are repeated in AVopThatDoesNotFitChangesNothing,
  // so both see byte-identical pictures.
  TestEncoder encoder(settings);
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> vops;
  for (int t = 0; t < pictures; ++t) {
    encoder.Encode(mrvtest::SequencePicture(t * 7, settings.width, settings.height, &random));
    // last() holds the bytes of the VOP just coded, so each entry of the result is one VOP.
    vops.push_back(encoder.last());
  }
  return vops;
}

// 64 x 48 under rate control at a low rate, so that the quantiser moves.
EncoderSettings SmallRateControlled() {
  EncoderSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.rate_control = 1;
  // The rate is 20000 bits a second, which is low enough for a 64 x 48 picture to push the
  // quantiser around.
  settings.bit_rate = 20000;
  return settings;
}

// The reference run gives the exact size of each VOP. Every picture is then offered a buffer one
// byte short at four address remainders, plus a null, zero-size one. All of these must fail with
// MRV_ERR_OUTPUT_FULL, and then the real encode must equal the reference. This proves that a
// refusal touched no encoder state.
TEST(EncoderOutput, AVopThatDoesNotFitChangesNothing) {
  const EncoderSettings settings = SmallRateControlled();
  const std::vector<std::vector<uint8_t>> expected = Vops(settings, 8);

  TestEncoder encoder(settings);
  // This is the same seed as in Vops, so picture t matches the one the reference coded.
  std::mt19937 random(3);
  for (int t = 0; t < 8; ++t) {
    const std::vector<uint8_t> picture = mrvtest::SequencePicture(t * 7, settings.width, settings.height, &random);
    // Too small by one byte, at every address remainder, and empty.
    const int size = int(expected[size_t(t)].size());
    for (unsigned remainder = 0; remainder < 4; ++remainder) {
      // The buffer starts as size - 1 bytes of 0x5A, and after the refused call FillerIntact must
      // still hold.
      mrvtest::GuardedBuffer buffer(std::vector<uint8_t>(size_t(size - 1), 0x5A), remainder);
      mrv_enc_frame frame{};
      std::vector<uint8_t> input(picture);
      // The picture goes into a 64-byte-aligned block, which is freed after each attempt.
      uint8_t* aligned = static_cast<uint8_t*>(mrv_malloc_aligned(input.size(), 64));
      std::memcpy(aligned, input.data(), input.size());
      frame.plane[0] = aligned;
      frame.stride[0] = settings.width;
      frame.pixel_format = MRV_FMT_I420;
      EXPECT_EQ(mrv_encode_video(&encoder.context(), buffer.data(), size - 1, &frame), MRV_ERR_OUTPUT_FULL);
      // frame_type must still read 0, the value the zero-initialised record began with.
      EXPECT_EQ(frame.frame_type, 0);
      EXPECT_TRUE(buffer.FillerIntact());
      mrv_free_aligned(aligned);
    }
    // This is the harness path with no output buffer at all (null, capacity 0).
    EXPECT_EQ(encoder.Encode(picture, nullptr, nullptr, 0), MRV_ERR_OUTPUT_FULL);
    // The same picture with room gives the VOP of an encoder that never
    // failed: same reference, quantiser, time and schedule.
    ASSERT_EQ(encoder.Encode(picture), size) << "picture " << t;
    EXPECT_EQ(encoder.last(), expected[size_t(t)]) << "picture " << t;
  }
}

// This encoder is 16 x 16 with the default frame rate. With picture 37 forced, I-VOPs fall at 0,
// 37, 137 and 237: the 100-picture period restarts from the forced I-VOP. This matches 4 seconds
// at 25 pictures a second.
TEST(EncoderSchedule, IVopsEvery4SecondsAndAfterAForcedOne) {
  EncoderSettings settings;
  settings.width = 16;
  settings.height = 16;
  TestEncoder encoder(settings);
  const std::vector<uint8_t> picture(16 * 16 * 3 / 2, 90);
  std::vector<int> intra;
  for (int t = 0; t < 240; ++t) {
    // type works in both directions: MRV_FRAME_FORCE_INTRA goes in, and the coded type comes back,
    // 0 for an I-VOP and 1 for a P-VOP.
    int type = t == 37 ? MRV_FRAME_FORCE_INTRA : 0;
    ASSERT_GT(encoder.Encode(picture, nullptr, &type), 0);
    if (type == 0) intra.push_back(t);
    EXPECT_TRUE(type == 0 || type == 1);
  }
  EXPECT_EQ(intra, (std::vector<int>{0, 37, 137, 237}));

  settings.frame_rate = 1;  // every 4 pictures
  TestEncoder slow(settings);
  intra.clear();
  for (int t = 0; t < 10; ++t) {
    int type = 0;
    slow.Encode(picture, nullptr, &type);
    if (type == 0) intra.push_back(t);
  }
  // At 1 picture a second, 4 seconds is 4 pictures, which gives 0, 4 and 8 in 10 pictures.
  EXPECT_EQ(intra, (std::vector<int>{0, 4, 8}));
}

// The band is the target times (100 - band_percent) / 100 on each side. At 98 that is 80 bytes, so
// 3920..4080 keeps the quantiser, 3919 steps it down and 4081 steps it up. At 0 the band is
// 0..8000. A result outside 4..15 is clamped even inside the band, so 31 gives 15 and 1 gives 4.
TEST(EncoderRateControl, BandAroundTheBytesPerPicture) {
  // 800000 bits/s at 25 pictures/s: 4000 bytes a picture.
  struct Case {
    int enabled, band_percent, quant, bytes;
    int expected;
  };
  const Case cases[] = {
      {0, 98, 9, 0, 9},        // off: the quantiser stays
      {1, 98, 9, 3919, 8},     {1, 98, 9, 3920, 9}, {1, 98, 9, 4080, 9}, {1, 98, 9, 4081, 10},
      {1, 0, 9, -1, 8},        {1, 0, 9, 0, 9},     {1, 0, 9, 8000, 9},  {1, 0, 9, 8001, 10},
      {1, 98, 4, 0, 4},        {1, 98, 15, 9999, 15},                    // within 4..15
      {1, 98, 31, 4000, 15},   {1, 98, 1, 4000, 4},                      // an init quantiser outside it
  };
  for (const Case& c : cases) {
    mrv_encoder enc{};
    enc.bit_rate = 800000;
    enc.frame_rate = 25;
    enc.rc_enabled = c.enabled;
    enc.rc_band_percent = c.band_percent;
    enc.rc_quant = c.quant;
    EXPECT_EQ(mrv_rate_control(&enc, c.bytes, 0), c.expected) << c.band_percent << " " << c.quant << " " << c.bytes;
  }

  // rate_tolerance maps to rc_band_percent clamped into 0..98: -5 gives 0, 100 gives 98, and 50
  // stays 50.
  for (const auto& [tolerance, percent] : {std::pair{-5, 0}, std::pair{100, 98}, std::pair{50, 50}}) {
    EncoderSettings settings;
    settings.width = settings.height = 16;
    settings.rate_tolerance = tolerance;
    TestEncoder encoder(settings);
    EXPECT_EQ(encoder.enc().rc_band_percent, percent);
  }
}

// The quantiser of every VOP, as the library's decoder reads it.
std::vector<int> DecodedQuantisers(const std::vector<uint8_t>& stream) {
  // One decoder is fed the whole stream piece by piece, so each piece is decoded with the state
  // left by the ones before it.
  mrvtest::StreamDecoder decoder;
  std::vector<int> quants;
  const std::vector<size_t> cuts = mrvtest::VopOffsets(stream);
  for (size_t i = 0; i < cuts.size(); ++i) {
    // The first piece starts at 0 rather than cuts[0], so any header bytes before the first VOP go
    // in with it. The last piece runs to the end of the stream.
    const size_t from = i == 0 ? 0 : cuts[i], to = i + 1 < cuts.size() ? cuts[i + 1] : stream.size();
    std::vector<mrvtest::DecodedFrame> frames;
    decoder.Feed(stream.data() + from, to - from, &frames);
    // vop_quant is read after each piece, which gives one quantiser per VOP offset.
    quants.push_back(decoder.dec().vop.vop_quant);
  }
  return quants;
}

// Twelve noisy 48 x 32 textures are coded with tolerance 98, and VOP 6 is forced intra. Off, the
// quantiser stays at 9. With a huge rate it walks down one step per P-VOP to 4; with a tiny rate
// it walks up to 15. Starting from 2, it jumps to 4 at once. VOPs 0 and 1 keep the init value,
// because the first change shows at VOP 2, after the first P-VOP is measured.
TEST(EncoderRateControl, QuantiserWalksOneStepPerPVop) {
  struct Case {
    int rate_control, bit_rate, quantizer;
    std::vector<int> expected;  // VOPs 0..11; VOP 6 is a forced I-VOP
  };
  const Case cases[] = {
      {0, 100, 9, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {1, 100000000, 9, {9, 9, 8, 7, 6, 5, 4, 4, 4, 4, 4, 4}},  // far below the target
      {1, 100, 9, {9, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15}},  // far above it
      {1, 100, 2, {2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},       // into 4..15 at once
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    EncoderSettings settings;
    settings.width = 48;
    settings.height = 32;
    settings.rate_control = c.rate_control;
    settings.bit_rate = c.bit_rate;
    settings.rate_tolerance = 98;
    settings.quantizer = c.quantizer;
    TestEncoder encoder(settings);
    std::vector<uint8_t> stream;
    for (int t = 0; t < 12; ++t) {
      std::vector<uint8_t> picture = mrvtest::TexturePicture(48, 32, 2.5 * t, 0);
      mrvtest::AddNoise(&picture, &random, 20);
      int type = t == 6 ? MRV_FRAME_FORCE_INTRA : 0;
      ASSERT_GT(encoder.Encode(picture, &stream, &type), 0);
    }
    // An I-VOP neither moves the quantiser nor is measured: the forced one
    // carries the quantiser VOP 5 left, and VOP 7 the same.
    std::vector<int> expected = c.expected;
    // The table lists the walk as if VOP 6 were a P-VOP. Repeating VOP 6's value at 7 and dropping
    // the last entry turns the tiny-rate row into 9,9,10,11,12,13,14,14,15,15,15,15.
    if (c.rate_control) {
      expected.insert(expected.begin() + 7, expected[6]);
      expected.pop_back();
    }
    EXPECT_EQ(DecodedQuantisers(stream), expected) << "bit rate " << c.bit_rate;
  }
}

// The picture as three separate planes with row padding.
struct PlanarPicture {
  std::vector<uint8_t> y, u, v;
  int y_stride, uv_stride, v_stride;
  uint8_t* aligned[3];
  // Planar pictures get a V stride of their own.
  PlanarPicture(const std::vector<uint8_t>& i420, int w, int h, int pad)
      : y_stride(w + pad), uv_stride(w / 2 + pad), v_stride(w / 2 + 2 * pad) {
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? h : h / 2, width = p == 0 ? w : w / 2;
      const int stride = p == 0 ? y_stride : p == 1 || pad == 0 ? uv_stride : v_stride;
      // In I420, U starts at w * h and V at w * h * 5 / 4. For 64 x 48, these are 3072 and 3840.
      const uint8_t* src = i420.data() + (p == 0 ? 0 : p == 1 ? w * h : w * h * 5 / 4);
      aligned[p] = static_cast<uint8_t*>(mrv_malloc_aligned(size_t(rows * stride), 64));
      std::memset(aligned[p], 0xC3, size_t(rows * stride));
      for (int r = 0; r < rows; ++r) std::memcpy(aligned[p] + r * stride, src + r * width, size_t(width));
    }
  }
  ~PlanarPicture() {
    for (uint8_t* p : aligned) mrv_free_aligned(p);
  }
  // Only MRV_FMT_PLANAR gets the separate V stride. For the other formats, stride[2] is reported
  // as uv_stride.
  mrv_enc_frame Frame(int format) {
    mrv_enc_frame frame{};
    for (int p = 0; p < 3; ++p) frame.plane[p] = aligned[p];
    frame.stride[0] = y_stride;
    frame.stride[1] = frame.stride[2] = uv_stride;
    if (format == MRV_FMT_PLANAR) frame.stride[2] = v_stride;
    frame.pixel_format = format;
    return frame;
  }
};

// The same four pictures are coded three ways: a plain harness encoder as the reference, copied
// planar input with 24 bytes of padding, and zero-copy internal input. Both streams must equal the
// reference, and the HeapHook must find nothing live once both encoders close.
TEST(EncoderInput, PlanarIsCopiedAndInternalIsExchanged) {
  EncoderSettings settings;
  settings.width = 64;
  settings.height = 48;
  const int w = settings.width, h = settings.height;
  std::mt19937 random(9);
  std::vector<std::vector<uint8_t>> pictures;
  for (int t = 0; t < 4; ++t) pictures.push_back(mrvtest::SequencePicture(20 + 3 * t, w, h, &random));
  std::vector<uint8_t> expected;
  {
    TestEncoder encoder(settings);
    for (const auto& p : pictures) encoder.Encode(p, &expected);
  }

  std::vector<uint8_t> out(1 << 16), planar_stream, internal_stream;
  mrvtest::HeapHook heap;
  {
    TestEncoder planar(settings);
    for (const auto& p : pictures) {
      PlanarPicture input(p, w, h, 24);
      mrv_enc_frame frame = input.Frame(MRV_FMT_PLANAR);
      const int bytes = mrv_encode_video(&planar.context(), out.data(), int(out.size()), &frame);
      ASSERT_GT(bytes, 0);
      planar_stream.insert(planar_stream.end(), out.begin(), out.begin() + bytes);
      EXPECT_EQ(frame.plane[0], input.aligned[0]);  // the caller's planes stay the caller's
      EXPECT_EQ(input.aligned[0][0], p[0]);         // and are not written
    }

    TestEncoder internal(settings);
    // Planes padded by 16 are refused as MRV_FMT_INTERNAL with -1. As MRV_FMT_PLANAR with Y moved
    // 8 bytes off its 64-byte alignment, they are refused with -17.
    PlanarPicture wrong(pictures[0], w, h, 16);
    mrv_enc_frame refused = wrong.Frame(MRV_FMT_INTERNAL);
    EXPECT_EQ(mrv_encode_video(&internal.context(), out.data(), int(out.size()), &refused), -1);
    mrv_enc_frame misaligned = wrong.Frame(MRV_FMT_PLANAR);
    misaligned.plane[0] += 8;
    EXPECT_EQ(mrv_encode_video(&internal.context(), out.data(), int(out.size()), &misaligned), -17);
    // Zero-copy: the caller's record comes back with the encoder's planes,
    // which it fills with the next picture.
    PlanarPicture own(pictures[0], w, h, 0);
    mrv_enc_frame frame = own.Frame(MRV_FMT_INTERNAL);
    for (const auto& p : pictures) {
      // fill is a temporary that lays the picture out unpadded. Its planes are then copied into
      // whichever planes the record holds at that moment.
      PlanarPicture fill(p, w, h, 0);
      std::memcpy(frame.plane[0], fill.aligned[0], size_t(w * h));
      std::memcpy(frame.plane[1], fill.aligned[1], size_t(w * h / 4));
      std::memcpy(frame.plane[2], fill.aligned[2], size_t(w * h / 4));
      // This snapshot keeps the planes handed in, so after the call the test can check that
      // different planes came back and that the handed ones still hold the picture.
      const mrv_enc_frame given = frame;
      const int bytes = mrv_encode_video(&internal.context(), out.data(), int(out.size()), &frame);
      ASSERT_GT(bytes, 0);
      internal_stream.insert(internal_stream.end(), out.begin(), out.begin() + bytes);
      // The encoder keeps the given planes and has only read them.
      EXPECT_NE(frame.plane[0], given.plane[0]);
      for (int k = 0; k < 3; ++k) {
        const size_t bytes_of_plane = size_t(k == 0 ? w * h : w * h / 4);
        EXPECT_EQ(std::memcmp(given.plane[k], fill.aligned[k], bytes_of_plane), 0) << "plane " << k;
      }
    }
    // After the first zero-copy encode, the record no longer points at own's planes.
    EXPECT_NE(frame.plane[0], own.aligned[0]);
  }  // close frees the encoder's planes and none of the caller's
  EXPECT_EQ(heap.live(), 0);
  EXPECT_EQ(planar_stream, expected);
  EXPECT_EQ(internal_stream, expected);
}

// coded_image points at the encoder's ref right after open. Each reconstruction taken after an
// encode must equal the decoder's picture for that VOP. mrv_close sets coded_image back to null.
TEST(EncoderOutput, CodedImageFollowsTheReconstruction) {
  EncoderSettings settings;
  settings.width = 32;
  settings.height = 32;
  TestEncoder encoder(settings);
  EXPECT_EQ(encoder.context().coded_image, &encoder.enc().ref);
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> shown;
  for (int t = 0; t < 3; ++t) {
    encoder.Encode(mrvtest::TexturePicture(32, 32, 4.0 * t, 0), &stream);
    shown.push_back(encoder.Reconstruction());
  }
  mrvtest::StreamDecoder decoder;
  const std::vector<mrvtest::DecodedFrame> frames = decoder.DecodeAll(stream);
  ASSERT_EQ(frames.size(), 3u);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(frames[size_t(t)].i420, shown[size_t(t)]);
  mrv_close(&encoder.context());
  EXPECT_EQ(encoder.context().coded_image, nullptr);
}

// The caller's picture planes for every input format: a 64 x 48 picture
// of the given format, with its record.
struct FormatPicture {
  std::vector<uint8_t> block;
  mrv_enc_frame frame{};
  FormatPicture(int format, int w, int h) {
    const bool planar = format == MRV_FMT_PLANAR || format == MRV_FMT_INTERNAL;
    // Bytes per pixel on plane 0 are 3 for BGR, 2 for YUYV and UYVY, and 1 otherwise, so stride[0]
    // is w times that.
    const int bytes = format == MRV_FMT_BGR ? 3 : format == MRV_FMT_YUYV || format == MRV_FMT_UYVY ? 2 : 1;
    block.assign(size_t(w) * size_t(h) * 4 + 64, 90);
    // This rounds base up to a 64-byte boundary. For example, an address remainder of 10 skips 54
    // bytes, and a remainder of 0 skips none because (64 - 0) % 64 is 0. The extra 64 bytes cover
    // the skip.
    uint8_t* base = block.data() + (64 - reinterpret_cast<uintptr_t>(block.data()) % 64) % 64;
    frame.pixel_format = format;
    frame.plane[0] = base;
    frame.stride[0] = w * bytes;
    if (planar) {
      frame.plane[1] = base + w * h;
      frame.plane[2] = base + w * h * 5 / 4;
      frame.stride[1] = frame.stride[2] = w / 2;
    }
  }
};

// Each case nulls one plane the format uses. The call must return -1, leave the record
// byte-identical, and start neither the I-VOP schedule nor the analysis. The same encoder then
// codes a whole picture as frame type 0, its first I-VOP.
TEST(EncoderInput, PicturesWithoutAPlaneTheyNeedAreRefused) {
  struct Case {
    int format;
    int plane;
  };
  const Case cases[] = {{MRV_FMT_PLANAR, 0},   {MRV_FMT_PLANAR, 1},   {MRV_FMT_PLANAR, 2}, {MRV_FMT_INTERNAL, 0},
                        {MRV_FMT_INTERNAL, 1}, {MRV_FMT_INTERNAL, 2}, {MRV_FMT_I420, 0},   {MRV_FMT_YV12, 0},
                        {MRV_FMT_YUYV, 0},     {MRV_FMT_UYVY, 0},     {MRV_FMT_BGR, 0}};
  EncoderSettings settings;
  settings.width = 64;
  settings.height = 48;
  std::vector<uint8_t> out(1 << 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", plane " << c.plane << " null");
    TestEncoder encoder(settings);
    FormatPicture picture(c.format, settings.width, settings.height);
    picture.frame.plane[c.plane] = nullptr;
    const mrv_enc_frame before = picture.frame;
    EXPECT_EQ(mrv_encode_video(&encoder.context(), out.data(), int(out.size()), &picture.frame), -1);
    EXPECT_EQ(std::memcmp(&before, &picture.frame, sizeof before), 0);
    EXPECT_EQ(encoder.enc().frames_since_intra, 0);
    EXPECT_EQ(encoder.enc().analysis_started, 0);
    // With the plane there, the same encoder codes its first I-VOP.
    FormatPicture whole(c.format, settings.width, settings.height);
    EXPECT_GT(mrv_encode_video(&encoder.context(), out.data(), int(out.size()), &whole.frame), 0);
    EXPECT_EQ(whole.frame.frame_type, 0);
  }
}

// The caller's side of a sequence in copied (MRV_FMT_PLANAR) or zero-copy
// (MRV_FMT_INTERNAL) planes, with the motion analysis counting every change.
class PlanesCaller {
 public:
  // own_ holds an all-zero, unpadded picture whose planes the record starts with.
  PlanesCaller(const EncoderSettings& settings, int format)
      : own_(std::vector<uint8_t>(size_t(settings.width * settings.height * 3 / 2), 0), settings.width,
             settings.height, 0),
        encoder_(settings) {
    frame_ = own_.Frame(format);
    // Before any encode, values go into slots 0, 1 and 3 of the context's analysis array, and four
    // region values {-1, width, -1, height} go from slot 4 on. hits() reads slot 2.
    int* analysis = encoder_.context().analysis;
    analysis[0] = 1;
    analysis[1] = 1;
    analysis[3] = 1 << 30;
    const int region[4] = {-1, settings.width, -1, settings.height};
    std::memcpy(analysis + 4, region, sizeof region);
    w_ = settings.width;
    h_ = settings.height;
  }
  TestEncoder& encoder() { return encoder_; }
  mrv_enc_frame& frame() { return frame_; }
  // Puts the I420 picture into the planes the record holds now.
  void Fill(const std::vector<uint8_t>& i420) {
    std::memcpy(frame_.plane[0], i420.data(), size_t(w_ * h_));
    std::memcpy(frame_.plane[1], i420.data() + w_ * h_, size_t(w_ * h_ / 4));
    std::memcpy(frame_.plane[2], i420.data() + w_ * h_ * 5 / 4, size_t(w_ * h_ / 4));
  }
  // The picture the record's planes hold, as I420.
  std::vector<uint8_t> Held() const {
    std::vector<uint8_t> i420(frame_.plane[0], frame_.plane[0] + w_ * h_);
    i420.insert(i420.end(), frame_.plane[1], frame_.plane[1] + w_ * h_ / 4);
    i420.insert(i420.end(), frame_.plane[2], frame_.plane[2] + w_ * h_ / 4);
    return i420;
  }
  // The call is given frame_ itself, so any planes the encoder exchanges show up in frame().
  int Encode(uint8_t* out, int capacity) { return mrv_encode_video(&encoder_.context(), out, capacity, &frame_); }
  int hits() { return encoder_.context().analysis[2]; }

 private:
  PlanarPicture own_;  // outlives the encoder, which may hold its planes
  // Members are destroyed in reverse order, so encoder_ goes before own_, whose planes it may
  // still hold.
  TestEncoder encoder_;
  mrv_enc_frame frame_{};
  int w_ = 0, h_ = 0;
};

// This runs once for copied input and once for zero-copy input. The first pass records each VOP,
// reconstruction and analysis count with ample room. A second caller then meets each picture with
// a buffer one byte short and with a null, zero-size one. Both calls must fail and leave the
// record, the held picture, the reconstruction and the count unchanged. The ample encode must then
// reproduce the first pass exactly.
TEST(EncoderOutput, ARefusedVopLeavesThePictureTheRecordAndTheAnalysis) {
  const EncoderSettings settings = SmallRateControlled();
  const int pictures = 8;
  std::mt19937 random(5);
  std::vector<std::vector<uint8_t>> sequence;
  for (int t = 0; t < pictures; ++t) {
    sequence.push_back(mrvtest::SequencePicture(12 + 5 * t, settings.width, settings.height, &random));
  }
  for (const int format : {MRV_FMT_PLANAR, MRV_FMT_INTERNAL}) {
    SCOPED_TRACE(format == MRV_FMT_PLANAR ? "copied input" : "zero-copy input");
    std::vector<uint8_t> out(1 << 16);
    // Each VOP with room at once.
    std::vector<std::vector<uint8_t>> vops, reconstructions;
    std::vector<int> hits;
    {
      PlanesCaller caller(settings, format);
      for (const auto& picture : sequence) {
        caller.Fill(picture);
        const int bytes = caller.Encode(out.data(), int(out.size()));
        ASSERT_GT(bytes, 0);
        vops.emplace_back(out.begin(), out.begin() + bytes);
        reconstructions.push_back(caller.encoder().Reconstruction());
        hits.push_back(caller.hits());
      }
    }
    // The count must pass 100 on some picture; otherwise the equality checks on hits could not
    // tell a changed count from an unchanged one.
    EXPECT_GT(*std::max_element(hits.begin(), hits.end()), 100) << "the sequence moves";

    PlanesCaller caller(settings, format);
    // shown and shown_hits track the state after the last successful VOP, starting from the
    // freshly opened encoder.
    std::vector<uint8_t> shown = caller.encoder().Reconstruction();
    int shown_hits = caller.hits();
    for (int t = 0; t < pictures; ++t) {
      SCOPED_TRACE(testing::Message() << "picture " << t);
      caller.Fill(sequence[size_t(t)]);
      const mrv_enc_frame record = caller.frame();
      const int size = int(vops[size_t(t)].size());
      std::vector<uint8_t> small(size_t(size - 1));
      EXPECT_EQ(caller.Encode(small.data(), size - 1), MRV_ERR_OUTPUT_FULL);
      EXPECT_EQ(caller.Encode(nullptr, 0), MRV_ERR_OUTPUT_FULL);
      EXPECT_EQ(std::memcmp(&record, &caller.frame(), sizeof record), 0);
      EXPECT_EQ(caller.Held(), sequence[size_t(t)]);
      EXPECT_EQ(caller.encoder().Reconstruction(), shown);
      EXPECT_EQ(caller.hits(), shown_hits);

      const int bytes = caller.Encode(out.data(), int(out.size()));
      ASSERT_EQ(bytes, size);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bytes), vops[size_t(t)]);
      shown = caller.encoder().Reconstruction();
      EXPECT_EQ(shown, reconstructions[size_t(t)]);
      shown_hits = caller.hits();
      EXPECT_EQ(shown_hits, hits[size_t(t)]);
    }
  }
}

}  // namespace
