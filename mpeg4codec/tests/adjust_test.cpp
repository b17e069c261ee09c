// Picture adjustment: the controls' arithmetic and clamps, and the
// decoder's use of them (only the delivered picture changes; the reference
// of the next P-VOP stays the decoded picture).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "decoder_harness.h"
#include "mrv/adjust.h"
#include "stream_decode.h"

namespace {

struct LumaCase {
  int brightness, contrast, in, luma, full;
};

TEST(PictureAdjust, LumaGainOffsetAndClamps) {
  const LumaCase cases[] = {
      {0, 128, 255, 234, 255},     // neutral controls still clamp to 16..234
      {0, 128, 0, 16, 0},
      {-20, 128, 30, 16, 10},
      {-20, 128, 100, 80, 80},
      {0, 64, 101, 50, 50},        // halved, rounded down
      {0, 129, 128, 129, 129},
      {0, -200, 255, 16, 0},       // negative gain: the full form clamps at 0 too
      {0, INT_MAX, 255, 234, 255},  // no control overflows
      {INT_MAX, INT_MAX, 1, 234, 255},
      {INT_MIN, 128, 255, 16, 0},
  };
  for (const LumaCase& c : cases) {
    const uint8_t src[2] = {uint8_t(c.in), uint8_t(c.in)};
    uint8_t luma[2] = {}, full[2] = {};
    mrv_adjust_luma(luma, src, 2, 1, 2, c.brightness, c.contrast);
    mrv_adjust_luma_full(full, src, 2, 1, 2, c.brightness, c.contrast);
    EXPECT_EQ(luma[1], c.luma) << c.brightness << " " << c.contrast << " " << c.in;
    EXPECT_EQ(full[1], c.full) << c.brightness << " " << c.contrast << " " << c.in;
  }
}

TEST(PictureAdjust, HueFactorsTruncateTowardZero) {
  const struct {
    int hue, s, c;
  } cases[] = {{0, 0, 128}, {30, 64, 110}, {-30, -63, 110}, {90, 128, 0}, {180, 0, -128}};
  for (const auto& c : cases) {
    int s = 99, co = 99;
    mrv_hue_factors(c.hue, &s, &co);
    EXPECT_EQ(s, c.s) << c.hue;
    EXPECT_EQ(co, c.c) << c.hue;
  }
}

struct ChromaCase {
  int hue, saturation, u, v;
  int u_out, v_out;                // mrv_adjust_chroma
  int u_single, v_single;          // mrv_adjust_chroma_single; -1 when it writes nothing
};

TEST(PictureAdjust, ChromaRotationScaleAndClamps) {
  const ChromaCase cases[] = {
      {0, 64, 17, 240, 17, 240, -1, -1},        // neutral: exact (the single form writes nothing)
      {0, 0, 17, 240, 128, 128, 128, 128},      // no saturation: grey
      {180, 64, 192, 128, 64, 128, 64, 128},
      {90, 64, 192, 100, 100, 64, 100, 64},
      {30, 80, 128, 128, 128, 128, -1, -1},     // grey stays grey (both controls: single writes nothing)
      {-30, 1000, 128, 128, 128, 128, -1, -1},
      {0, 128, 255, 0, 255, 0, 255, 0},         // clamped (stored unclamped, 255 turned 126)
      {0, INT_MAX, 129, 127, 255, 0, 255, 0},
      {0, INT_MIN, 129, 127, 0, 255, 0, 255},
      {45, 64, 255, 255, 255, 128, 255, 128},   // a rotation beyond the range: 128 sqrt(2) from grey
  };
  for (const ChromaCase& c : cases) {
    const uint8_t u[1] = {uint8_t(c.u)}, v[1] = {uint8_t(c.v)};
    uint8_t uo[1] = {0xA5}, vo[1] = {0xA5}, us[1] = {0xA5}, vs[1] = {0xA5};
    mrv_adjust_chroma(uo, vo, u, v, 1, 1, 1, c.hue, c.saturation);
    mrv_adjust_chroma_single(us, vs, u, v, 1, 1, 1, c.hue, c.saturation);
    const std::string what = std::to_string(c.hue) + "/" + std::to_string(c.saturation) + " (" +
                             std::to_string(c.u) + ", " + std::to_string(c.v) + ")";
    EXPECT_EQ(uo[0], c.u_out) << what;
    EXPECT_EQ(vo[0], c.v_out) << what;
    EXPECT_EQ(us[0], c.u_single < 0 ? 0xA5 : c.u_single) << what;
    EXPECT_EQ(vs[0], c.v_single < 0 ? 0xA5 : c.v_single) << what;
  }
}

// Grey stays grey for every hue and saturation, in both forms.
TEST(PictureAdjust, GreyChromaStaysGrey) {
  const std::vector<uint8_t> grey(6, 128);
  for (int hue : {0, 1, 30, -30, 90, 137, 180, -180, 359}) {
    for (int saturation : {0, 1, 64, 65, 128, 1 << 20}) {
      std::vector<uint8_t> u(6, 0), v(6, 0), us(6, 128), vs(6, 128);
      mrv_adjust_chroma(u.data(), v.data(), grey.data(), grey.data(), 3, 2, 3, hue, saturation);
      mrv_adjust_chroma_single(us.data(), vs.data(), grey.data(), grey.data(), 3, 2, 3, hue, saturation);
      EXPECT_EQ(u, grey) << hue << " " << saturation;
      EXPECT_EQ(v, grey) << hue << " " << saturation;
      EXPECT_EQ(us, grey) << hue << " " << saturation;
      EXPECT_EQ(vs, grey) << hue << " " << saturation;
    }
  }
}

// Rows step by the stride; nothing beyond width x height is written, and a
// size of 0 or less writes nothing.
TEST(PictureAdjust, WritesOnlyTheNamedSamples) {
  std::vector<uint8_t> src(4 * 3, 200);
  for (const auto& size : {std::pair<int, int>{3, 2}, {0, 2}, {3, 0}, {-1, 5}}) {
    std::vector<uint8_t> luma(src.size(), 7), u(src.size(), 7), v(src.size(), 7);
    mrv_adjust_luma(luma.data(), src.data(), size.first, size.second, 4, 0, 64);
    mrv_adjust_chroma(u.data(), v.data(), src.data(), src.data(), size.first, size.second, 4, 0, 32);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool inside = x < size.first && y < size.second;
        const size_t i = size_t(y * 4 + x);
        EXPECT_EQ(luma[i], inside ? 100 : 7) << x << "," << y;
        EXPECT_EQ(u[i], inside ? 164 : 7) << x << "," << y;
      }
    }
  }
}

struct Controls {
  int brightness, contrast, hue, saturation;
};

// Decoding with controls set delivers the neutral decode's pictures with
// the adjustment applied and nothing else changed; every P-VOP predicts
// from the unadjusted picture, or the differences would build up.
TEST(PictureAdjustDecode, OnlyTheDeliveredPictureIsAdjusted) {
  const std::vector<uint8_t> stream = mrvtest::ReadFixture("decode_qcif_q4.m4v");
  ASSERT_FALSE(stream.empty());
  const std::vector<mrvtest::DecodedFrame> neutral = mrvtest::StreamDecoder().DecodeAll(stream);
  ASSERT_GT(neutral.size(), 2u);
  ASSERT_EQ(neutral.back().type, 1) << "the stream must end with P-VOPs";
  for (const Controls& controls : {Controls{0, 129, 0, 64}, Controls{0, 128, 30, 64}, Controls{-12, 150, -30, 90}}) {
    mrvtest::StreamDecoder decoder;
    decoder.context().brightness = controls.brightness;
    decoder.context().contrast = controls.contrast;
    decoder.context().hue = controls.hue;
    decoder.context().saturation = controls.saturation;
    const std::vector<mrvtest::DecodedFrame> adjusted = decoder.DecodeAll(stream);
    ASSERT_EQ(adjusted.size(), neutral.size());
    for (size_t f = 0; f < neutral.size(); ++f) {
      const int w = neutral[f].width, h = neutral[f].height;
      const size_t luma = size_t(w) * h, chroma = luma / 4;
      std::vector<uint8_t> expected = neutral[f].i420;
      const uint8_t* in = neutral[f].i420.data();
      if (controls.brightness != 0 || controls.contrast != 128) {
        mrv_adjust_luma(expected.data(), in, w, h, w, controls.brightness, controls.contrast);
      }
      if (controls.hue != 0 || controls.saturation != 64) {
        mrv_adjust_chroma(expected.data() + luma, expected.data() + luma + chroma, in + luma, in + luma + chroma,
                          w / 2, h / 2, w / 2, controls.hue, controls.saturation);
      }
      EXPECT_EQ(adjusted[f].i420, expected) << "picture " << f << " controls " << controls.brightness << "/"
                                            << controls.contrast << "/" << controls.hue << "/"
                                            << controls.saturation;
      EXPECT_NE(adjusted[f].i420, neutral[f].i420) << "picture " << f;
    }
  }
}

}  // namespace
