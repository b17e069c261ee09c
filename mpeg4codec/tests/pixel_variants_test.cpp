// Where the processor-specific pixel kernels differ from their portable
// twins, and the faults of the old forms that they must not repeat. (The
// kernel checker compares every variant with its twin on random input.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "kernel_tiers.h"
#include "mrv/colorspace.h"
#include "mrv/cpu.h"
#include "mrv/kernels.h"
#include "stream_decode.h"

namespace {

bool MmxUsable() { return (mrvtest::UsableCpuFlags() & MRV_CPU_MMX) != 0; }

// The MMX narrowing serves both the clipped and the max255 slots: it clips
// as signed values, so a value with the top bit set gives 0 where the
// portable max255 kernels, reading it as unsigned, give 255.
TEST(PixelVariants, MmxMax255SlotsClipAsSignedValues) {
  if (!MmxUsable()) GTEST_SKIP() << "no MMX";
  const mrv_kernel_table mmx = mrvtest::TableOf(MRV_CPU_MMX);
  const struct {
    int16_t in;
    uint8_t portable, mmx;
  } cases[] = {{-1, 255, 0}, {-32768, 255, 0}, {300, 255, 255}, {255, 255, 255}, {17, 17, 17}, {32767, 255, 255}};
  for (const auto& c : cases) {
    std::vector<int16_t> src(64, c.in);
    uint8_t block_c[64], block_mmx[64], line_c[20], line_mmx[20];
    mrv_transfer_16to8copy_max255_c(block_c, src.data(), 8, 8);
    mmx.transfer_16to8copy_max255(block_mmx, src.data(), 8, 8);
    mrv_transfer_16to8_line_max255_c(line_c, src.data(), 20);
    mmx.transfer_16to8_line_max255(line_mmx, src.data(), 20);
    EXPECT_EQ(block_c[63], c.portable) << c.in;
    EXPECT_EQ(block_mmx[63], c.mmx) << c.in;
    // Both the 16-value step and the one-at-a-time rest.
    EXPECT_EQ(line_c[3], c.portable) << c.in;
    EXPECT_EQ(line_c[19], c.portable) << c.in;
    EXPECT_EQ(line_mmx[3], c.mmx) << c.in;
    EXPECT_EQ(line_mmx[19], c.mmx) << c.in;
  }
}

// The MMX line moves take any count: 16 values a step, the rest one at a
// time, nothing below 1; nothing is written past the count.
TEST(PixelVariants, MmxLineMovesTakeAnyCount) {
  if (!MmxUsable()) GTEST_SKIP() << "no MMX";
  const mrv_kernel_table mmx = mrvtest::TableOf(MRV_CPU_MMX);
  std::vector<uint8_t> bytes(80);
  std::vector<int16_t> values(80);
  for (int i = 0; i < 80; ++i) {
    bytes[size_t(i)] = uint8_t(i * 37 + 11);
    values[size_t(i)] = int16_t((i * 997) % 700 - 200);
  }
  for (int n : {-3, 0, 1, 7, 15, 16, 17, 31, 33, 63}) {
    std::vector<int16_t> wide_c(72, -9), wide_mmx(72, -9);
    mrv_transfer_8to16_line_c(wide_c.data(), bytes.data(), n);
    mmx.transfer_8to16_line(wide_mmx.data(), bytes.data(), n);
    EXPECT_EQ(wide_mmx, wide_c) << n;
    EXPECT_EQ(wide_mmx[size_t(n > 0 ? n : 0)], -9) << n;
    std::vector<uint8_t> narrow_c(72, 0xA5), narrow_mmx(72, 0xA5);
    mrv_transfer_16to8_line_c(narrow_c.data(), values.data(), n);
    mmx.transfer_16to8_line(narrow_mmx.data(), values.data(), n);
    EXPECT_EQ(narrow_mmx, narrow_c) << n;
    EXPECT_EQ(narrow_mmx[size_t(n > 0 ? n : 0)], 0xA5) << n;
  }
}

// The MMX BGR and BGRA outputs compute with six fraction bits: at neutral
// chroma Y 235 gives 253 (the tables 254) and only Y 237 reaches 255.
TEST(PixelVariants, MmxRgbOutputUsesSixFractionBits) {
  if (!MmxUsable()) GTEST_SKIP() << "no MMX";
  const mrv_kernel_table mmx = mrvtest::TableOf(MRV_CPU_MMX);
  const struct {
    uint8_t y;
    uint8_t portable, mmx;
  } cases[] = {{16, 0, 0}, {235, 254, 253}, {236, 255, 254}, {237, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> y(16 * 16, c.y), uv(8 * 8, 128);
    for (int bytes : {3, 4}) {
      mrv_output_convert_fn* portable = bytes == 3 ? mrv_planar_to_bgr : mrv_planar_to_bgra;
      mrv_output_convert_fn* variant = bytes == 3 ? mmx.planar_to_bgr : mmx.planar_to_bgra;
      std::vector<uint8_t> out_c(size_t(16 * 16 * bytes), 0xA5), out_mmx(out_c);
      portable(out_c.data(), 16 * bytes, y.data(), uv.data(), uv.data(), 16, 8, 16, 16, 0);
      variant(out_mmx.data(), 16 * bytes, y.data(), uv.data(), uv.data(), 16, 8, 16, 16, 0);
      for (size_t i = 0; i < out_c.size(); ++i) {
        const bool alpha = bytes == 4 && i % 4 == 3;
        ASSERT_EQ(out_c[i], alpha ? 0 : c.portable) << int(c.y) << " byte " << i;
        ASSERT_EQ(out_mmx[i], alpha ? 0 : c.mmx) << int(c.y) << " byte " << i;
      }
    }
  }
}

// Every BGR input form reads only the picture's own bytes: the last row
// ends right before an inaccessible page, with no padding after it.
TEST(PixelVariants, BgrInputReadsNoBytePastTheRow) {
  for (const auto& variant : mrvtest::Variants(&mrv_kernel_table::bgr_to_planar)) {
    for (int vflip : {0, 1}) {
      const int w = 32, h = 16;
      std::vector<uint8_t> bgr(size_t(w * 3 * h));
      for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 7 + (i >> 5));
      const mrvtest::GuardedBuffer packed(bgr, 0);
      ASSERT_EQ(packed.data() + packed.size(), packed.data() + bgr.size());
      std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4)), v(u.size());
      std::vector<uint8_t> y_c(y), u_c(u), v_c(v);
      variant.kernel(packed.data(), w * 3, y.data(), u.data(), v.data(), w, w / 2, w, h, vflip);
      mrv_bgr_to_planar(bgr.data(), w * 3, y_c.data(), u_c.data(), v_c.data(), w, w / 2, w, h, vflip);
      EXPECT_EQ(y, y_c) << variant.name;
      EXPECT_EQ(u, u_c) << variant.name;
      EXPECT_EQ(v, v_c) << variant.name;
    }
  }
}

// Every variant of the rounding-control-0 slots, decoder's and encoder's,
// on known neighbourhoods; among them those where an uncorrected average of
// averages would round up once too often. Sources lie at an odd address
// with an odd stride, except for the encoder's 16x16 slots, whose SSE2
// variants need aligned sources with strides of multiples of 16.
TEST(PixelVariants, EveryInterpolationGivesTheUpwardRoundedAverages) {
  struct Case {
    uint8_t a, b, c, d, h, v, hv;
  };
  const Case cases[] = {{0, 1, 0, 0, 1, 0, 0},       {0, 0, 0, 1, 0, 0, 0},     {0, 0, 1, 1, 0, 1, 1},
                        {1, 2, 2, 2, 2, 2, 2},       {1, 2, 1, 2, 2, 1, 2},     {254, 255, 255, 254, 255, 255, 255},
                        {255, 255, 255, 255, 255, 255, 255}, {0, 255, 255, 0, 128, 128, 128}, {3, 4, 4, 3, 4, 4, 4}};
  const struct {
    const char* name;
    mrv_interpolate_fn* mrv_kernel_table::*slot;
    int size, direction;  // 0 h, 1 v, 2 hv
    bool aligned_src;
  } slots[] = {
      {"8x8_h", &mrv_kernel_table::interpolate8x8_h, 8, 0, false},
      {"8x8_v", &mrv_kernel_table::interpolate8x8_v, 8, 1, false},
      {"8x8_hv", &mrv_kernel_table::interpolate8x8_hv, 8, 2, false},
      {"16x16_h", &mrv_kernel_table::interpolate16x16_h, 16, 0, false},
      {"16x16_v", &mrv_kernel_table::interpolate16x16_v, 16, 1, false},
      {"16x16_hv", &mrv_kernel_table::interpolate16x16_hv, 16, 2, false},
      {"enc 8x8_h", &mrv_kernel_table::enc_interpolate8x8_h, 8, 0, false},
      {"enc 8x8_v", &mrv_kernel_table::enc_interpolate8x8_v, 8, 1, false},
      {"enc 8x8_hv", &mrv_kernel_table::enc_interpolate8x8_hv, 8, 2, false},
      {"enc 16x16_h", &mrv_kernel_table::enc_interpolate16x16_h, 16, 0, true},
      {"enc 16x16_v", &mrv_kernel_table::enc_interpolate16x16_v, 16, 1, true},
      {"enc 16x16_hv", &mrv_kernel_table::enc_interpolate16x16_hv, 16, 2, true},
  };
  for (const auto& slot : slots) {
    for (const auto& variant : mrvtest::Variants(slot.slot)) {
      for (const Case& n : cases) {
        const int stride = slot.aligned_src ? 32 : 21;
        alignas(16) uint8_t plane[32 * 20];
        uint8_t* src = plane + (slot.aligned_src ? 0 : 1);
        for (int y = 0; y <= slot.size; ++y) {
          for (int x = 0; x <= slot.size; ++x) {
            const bool left = x % 2 == 0, top = y % 2 == 0;
            src[y * stride + x] = top ? (left ? n.a : n.b) : (left ? n.c : n.d);
          }
        }
        alignas(16) uint8_t dst[16 * 32];
        std::fill(std::begin(dst), std::end(dst), uint8_t(0xEE));
        variant.kernel(dst, src, 32, stride);
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 32; ++x) {
            // Where both neighbours differ by position, the expected value
            // is the table's for the corner the output sits at.
            const bool left = x % 2 == 0, top = y % 2 == 0;
            uint8_t expected = 0xEE;
            if (x < slot.size && y < slot.size) {
              if (slot.direction == 0) {
                expected = top ? n.h : uint8_t((n.c + n.d + 1) >> 1);
              } else if (slot.direction == 1) {
                expected = left ? n.v : uint8_t((n.b + n.d + 1) >> 1);
              } else {
                expected = n.hv;
              }
            }
            ASSERT_EQ(dst[y * 32 + x], expected)
                << slot.name << " " << variant.name << " a " << int(n.a) << " b " << int(n.b) << " c " << int(n.c)
                << " d " << int(n.d) << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// The extremes of the SAD and deviation kernels in every variant (callers
// pass one stride for both blocks; sad16's cur is 16-byte aligned).
TEST(PixelVariants, SadAndDeviationExtremes) {
  alignas(16) uint8_t white[16 * 32], black[16 * 32], halves[16 * 32], near_half[16 * 32];
  std::fill(std::begin(white), std::end(white), uint8_t(255));
  std::fill(std::begin(black), std::end(black), uint8_t(0));
  for (int i = 0; i < 16 * 32; ++i) {
    halves[i] = (i / 32) < 8 ? 0 : 255;
    near_half[i] = 128;
  }
  near_half[0] = 127;  // sum 32767: mean 127
  for (const auto& v : mrvtest::Variants(&mrv_kernel_table::sad16)) {
    EXPECT_EQ(v.kernel(white, black, 32, 32), 65280u) << v.name;
    EXPECT_EQ(v.kernel(black, white + 3, 32, 32), 65280u) << v.name;
    EXPECT_EQ(v.kernel(halves, halves, 32, 32), 0u) << v.name;
  }
  for (const auto& v : mrvtest::Variants(&mrv_kernel_table::sad8)) {
    EXPECT_EQ(v.kernel(white + 1, black, 32, 32), 16320u) << v.name;
    EXPECT_EQ(v.kernel(halves, halves, 32, 32), 0u) << v.name;
  }
  for (const auto& v : mrvtest::Variants(&mrv_kernel_table::dev16)) {
    EXPECT_EQ(v.kernel(white + 5, 32), 0u) << v.name;
    EXPECT_EQ(v.kernel(halves + 1, 32), 128u * 127u + 128u * 128u) << v.name;
    EXPECT_EQ(v.kernel(near_half, 32), 255u) << v.name;
  }
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MRV_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decoded with the pixel kernels this processor gets (interpolation of both
// rounding controls, residuals, copies, the output converters) and the
// portable transforms and quantisers, every fixture stream gives exactly the
// pictures of the portable kernels.
TEST(PixelVariants, FixtureStreamsDecodeAsWithThePortableKernels) {
  const char* streams[] = {"decode_cif_q1_intra.m4v",  "decode_cif_q3.m4v",        "decode_d1_q4_mv4.m4v",
                           "decode_qcif_dquant.m4v",   "decode_qcif_noise_q1.m4v", "decode_qcif_pan_back_q3.m4v",
                           "decode_qcif_pan_q3.m4v",   "decode_qcif_q2_me15.m4v",  "decode_qcif_q4.m4v",
                           "decode_tall_16x64.m4v",    "decode_tiny_16x16.m4v",    "testsrc2_352x288_q3.m4v"};
  for (const char* name : streams) {
    const std::vector<uint8_t> stream = ReadFixture(name);
    ASSERT_FALSE(stream.empty()) << name;
    std::vector<mrvtest::DecodedFrame> portable, pixel;
    {
      mrvtest::StreamDecoder decoder;
      mrv_init_kernels(MRV_CPU_TSC);  // the portable table
      portable = decoder.DecodeAll(stream);
    }
    {
      mrvtest::StreamDecoder decoder;
      mrv_init_kernels(0);
      mrv_kernel_table c;
      mrv_kernels_portable(&c);
      mrv_kernels.idct.set(c.idct);
      mrv_kernels.dequant_intra.set(c.dequant_intra);
      mrv_kernels.dequant_inter.set(c.dequant_inter);
      pixel = decoder.DecodeAll(stream);
    }
    mrv_init_kernels(0);
    ASSERT_EQ(pixel.size(), portable.size()) << name;
    ASSERT_FALSE(portable.empty()) << name;
    for (size_t i = 0; i < portable.size(); ++i) {
      ASSERT_EQ(pixel[i].i420, portable[i].i420) << name << " picture " << i;
    }
  }
}

// Intra blocks with only a DC take their samples from a table of what the
// transform in use gives them; a decoder that goes on decoding after the
// kernels changed gives each later intra picture as a decoder that had the
// new kernels from the start.
TEST(PixelVariants, IntraPicturesFollowAKernelChangeMidStream) {
  const std::vector<uint8_t> stream = ReadFixture("decode_cif_q1_intra.m4v");
  std::vector<size_t> cuts = mrvtest::VopOffsets(stream);
  ASSERT_GE(cuts.size(), 4u);
  cuts[0] = 0;
  cuts.push_back(stream.size());
  for (const mrvtest::KernelTier& tier : mrvtest::KernelTiers()) {
    if (tier.flags == 0 || !mrvtest::TierUsable(tier)) continue;
    SCOPED_TRACE(tier.name);
    std::vector<mrvtest::DecodedFrame> switched, fresh;
    {
      mrvtest::StreamDecoder decoder(0u);  // the portable kernels first
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (i == 2) mrvtest::PublishKernels(tier.flags);
        decoder.Feed(stream.data() + cuts[i], cuts[i + 1] - cuts[i], &switched);
      }
    }
    {
      mrvtest::StreamDecoder decoder(tier.flags);
      fresh = decoder.DecodeAll(stream);
    }
    ASSERT_EQ(switched.size(), fresh.size());
    for (size_t i = 2; i < fresh.size(); ++i) {
      ASSERT_EQ(fresh[i].type, 0) << "picture " << i << " is not intra";
      EXPECT_EQ(switched[i].i420, fresh[i].i420) << "picture " << i;
    }
  }
  mrv_init_kernels(0);
}

}  // namespace
