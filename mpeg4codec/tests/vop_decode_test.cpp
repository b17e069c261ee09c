// VOP decoding: the decode call's results and pictures for headers, I-, P-,
// B- and not-coded VOPs, re-sizes, and motion compensation against a
// sample-by-sample prediction with edge-clamped reference samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "bit_writer.h"
#include "decoder_harness.h"
#include "heap_hook.h"
#include "macroblock.h"
#include "mrv/colorspace.h"
#include "stream_decode.h"

namespace {

using mrvtest::BitWriter;
using mrvtest::DecodedFrame;
using mrvtest::StreamDecoder;
using mrvtest::VolHeader;
using mrvtest::VopHeader;

std::vector<uint8_t> Vol(int width, int height) {
  VolHeader vol;
  vol.width = width;
  vol.height = height;
  return mrvtest::GoodSequence(vol).Finish();
}

BitWriter& PutBits(BitWriter& w, const char* text) {
  for (const char* c = text; *c; ++c) {
    if (*c == '0' || *c == '1') w.Put(uint32_t(*c - '0'), 1);
  }
  return w;
}

// One 16x16 intra macroblock of DC values only: block 0 has DC size 9 (a
// marker bit follows) and differential +300, blocks 1-3 size 0, U size 8
// (no marker) with -128, V size 0.
std::vector<uint8_t> DcOnlyIvop() {
  BitWriter w;
  VopHeader vop;
  vop.quant = 4;
  mrvtest::WriteVop(w, vop);
  PutBits(w, "1 0 0011");                 // MCBPC intra cbpc 0, ac_pred 0, CBPY 0
  PutBits(w, "00000001 100101100 1");     // luma size 9, +300, marker
  PutBits(w, "011 011 011");              // luma size 0 three times
  PutBits(w, "00000001 01111111");        // chroma size 8, -128
  PutBits(w, "11");                       // chroma size 0
  return w.Stuff().Finish();
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VopDecode, VolAloneSizesTheDecoderAndDeliversNothing) {
  StreamDecoder d;
  const std::vector<uint8_t> vol = Vol(48, 32);
  int consumed = -1;
  mrv_picture picture{};
  EXPECT_EQ(mrv_decode_video(&d.context(), &picture, &consumed, vol.data(), int(vol.size())), int(vol.size()));
  EXPECT_EQ(consumed, int(vol.size()));
  EXPECT_EQ(d.context().last_parse, -1);
  EXPECT_EQ(d.context().width, 48);
  EXPECT_EQ(d.context().height, 32);
  EXPECT_EQ(d.dec().mb_width, 3);
  EXPECT_EQ(d.dec().mb_height, 2);
  EXPECT_EQ(d.context().frame_number, 0);
}

TEST(VopDecode, DcOnlyIntraMacroblockReadsItsMarkersAndClampsItsPredictors) {
  StreamDecoder d;
  const std::vector<uint8_t> vol = Vol(16, 16);
  const std::vector<uint8_t> stream = Cat(vol, DcOnlyIvop());
  std::vector<DecodedFrame> frames;
  // VOL and VOP in one buffer: the first call takes the VOL, the second the VOP.
  EXPECT_EQ(d.Feed(stream.data(), stream.size(), &frames), 0);
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t>& p = frames[0].i420;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 255) << "luma " << i;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[256 + i], 0) << "U " << i;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[320 + i], 128) << "V " << i;
  EXPECT_EQ(d.context().frame_number, 1);
}

TEST(VopDecode, IntraVopReportsTheBytesItTook) {
  StreamDecoder d;
  const std::vector<uint8_t> vol = Vol(16, 16), vop = DcOnlyIvop();
  d.Feed(vol.data(), vol.size(), nullptr);
  std::vector<uint8_t> out(384);
  mrv_picture picture{};
  picture.plane[0] = out.data();
  picture.stride[0] = 16;
  picture.pixel_format = MRV_FMT_I420;
  int consumed = -1;
  EXPECT_EQ(mrv_decode_video(&d.context(), &picture, &consumed, vop.data(), int(vop.size())), 0);
  EXPECT_EQ(consumed, int(vop.size()));
}

// The first I-VOP of a fixture, then VOPs made here, then the fixture's
// first P-VOP: repeats must neither disturb the reference nor lose a count.
TEST(VopDecode, RepeatedPicturesKeepTheReference) {
  const std::vector<uint8_t> stream = mrvtest::ReadFixture("decode_qcif_q4.m4v");
  const std::vector<size_t> vops = mrvtest::VopOffsets(stream);
  ASSERT_GE(vops.size(), 3u);
  StreamDecoder clean;
  const std::vector<DecodedFrame> reference = clean.DecodeAll(stream);

  BitWriter not_coded_p;
  VopHeader p;
  p.type = 1;
  mrvtest::WriteVop(not_coded_p, p);
  for (int i = 0; i < 99; ++i) not_coded_p.Put(1, 1);  // every macroblock not coded
  BitWriter empty;
  VopHeader skipped;
  skipped.coded = 0;
  mrvtest::WriteVop(empty, skipped);
  BitWriter b_vop;
  VopHeader b;
  b.type = 2;
  mrvtest::WriteVop(b_vop, b);
  b_vop.Put(0x5A5A5A5A, 32);

  StreamDecoder d;
  std::vector<DecodedFrame> frames;
  d.Feed(stream.data(), vops[1], &frames);
  // The repeats come first, while the current image still holds no picture:
  // an exchange there would lose the reference.
  const std::vector<std::vector<uint8_t>> inserted = {empty.Stuff().Finish(), b_vop.Stuff().Finish(),
                                                      not_coded_p.Stuff().Finish()};
  for (const auto& unit : inserted) {
    const int before = d.context().frame_number;
    d.Feed(unit.data(), unit.size(), &frames);
    EXPECT_EQ(d.context().frame_number, before + 1);
  }
  d.Feed(stream.data() + vops[1], vops[2] - vops[1], &frames);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i].i420, reference[0].i420) << "picture " << i;
  EXPECT_EQ(frames[1].type, 4);
  EXPECT_EQ(frames[2].type, 2);
  EXPECT_EQ(frames[4].i420, reference[1].i420);
}

// Also with video packets: a packet's end is looked for inside its own VOP.
class WholeStream : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeStream, DecodesLikeOneVopAtATime) {
  const std::vector<uint8_t> stream = mrvtest::ReadFixture(GetParam());
  StreamDecoder split;
  const std::vector<DecodedFrame> by_vop = split.DecodeAll(stream);
  StreamDecoder whole;
  std::vector<DecodedFrame> frames;
  const uint8_t* data = stream.data();
  size_t left = stream.size();
  // The adapter's loop, run on: advance by what each call consumed.
  while (left > 0 && frames.size() < by_vop.size()) {
    const size_t before = frames.size();
    int consumed = 0;
    std::vector<uint8_t> out(size_t(std::max(whole.context().width, 16)) * std::max(whole.context().height, 16) * 3 / 2);
    mrv_picture picture{};
    picture.plane[0] = out.data();
    picture.stride[0] = whole.context().width;
    picture.pixel_format = MRV_FMT_I420;
    const int result = mrv_decode_video(&whole.context(), &picture, &consumed, data, int(left));
    ASSERT_GE(result, 0);
    ASSERT_GT(consumed, 0);
    if (whole.context().frame_number > int(before)) {
      DecodedFrame f;
      f.i420 = out;
      frames.push_back(f);
    }
    data += consumed;
    left -= size_t(consumed);
  }
  ASSERT_EQ(frames.size(), by_vop.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].i420, by_vop[i].i420) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WholeStream,
                         ::testing::Values("decode_qcif_pan_q3.m4v", "decode_qcif_pan_packets_q2.m4v",
                                           "decode_qcif_pan_partitioned_packets_q3.m4v"));

// Packed pictures are converted row of macroblocks by row while the VOP is
// decoded: each is the delivered picture packed whole by the portable
// converter, in every packed format, for every fixture stream and for one
// whose packets are damaged (concealed macroblocks). Run with the kernels
// of this processor.
class PackedOutput : public ::testing::TestWithParam<std::string> {};

TEST_P(PackedOutput, IsTheDeliveredPicturePackedWhole) {
  const std::string name = GetParam();
  const bool damaged = name.find("damaged") != std::string::npos;
  std::vector<uint8_t> stream =
      mrvtest::ReadFixture((damaged ? "decode_qcif_pan_packets_q2" : name) + std::string(".m4v"));
  if (damaged) {
    for (size_t i = 300; i < stream.size(); i += 211) stream[i] ^= 0x5A;
  }
  mrv_init_kernels(0);
  mrvtest::OpenDecoder decoder;
  ASSERT_EQ(decoder.open_result(), 0);
  mrv_codec_context& context = decoder.context();
  context.contrast = 128;
  context.saturation = 64;
  const int formats[3] = {MRV_FMT_YUYV, MRV_FMT_YVYU, MRV_FMT_UYVY};
  const uint8_t* data = stream.data();
  size_t left = stream.size();
  int pictures = 0;
  while (left > 0) {
    const int width = std::max(context.width, 16), height = std::max(context.height, 16);
    std::vector<uint8_t> out(size_t(width) * height * 2), expected(out.size());
    mrv_picture picture{};
    picture.plane[0] = out.data();
    picture.stride[0] = 2 * width;
    picture.pixel_format = formats[pictures % 3];
    int consumed = 0;
    const int before = context.frame_number;
    if (mrv_decode_video(&context, &picture, &consumed, data, int(left)) < 0 || consumed <= 0) break;
    if (context.frame_number > before) {
      const mrv_image& shown = decoder.dec().ref;
      const bool yvyu = picture.pixel_format == MRV_FMT_YVYU;
      (picture.pixel_format == MRV_FMT_UYVY ? mrv_planar_to_uyvy : mrv_planar_to_yuyv)(
          expected.data(), 2 * width, shown.plane[0], shown.plane[yvyu ? 2 : 1], shown.plane[yvyu ? 1 : 2],
          shown.stride[0], shown.stride[1], width, height, 0);
      EXPECT_EQ(out, expected) << "picture " << pictures;
      ++pictures;
    }
    data += consumed;
    left -= size_t(consumed);
  }
  EXPECT_GT(pictures, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PackedOutput, ::testing::ValuesIn([] {
                           std::vector<std::string> names = mrvtest::DecodeFixtureNames();
                           names.push_back("damaged_packets");
                           return names;
                         }()));

TEST(VopDecode, SizeNotAMultipleOf16IsDecodedButNotDelivered) {
  StreamDecoder d;
  const std::vector<uint8_t> vol = Vol(360, 240);
  d.Feed(vol.data(), vol.size(), nullptr);
  EXPECT_EQ(d.dec().mb_width, 22);
  EXPECT_EQ(d.dec().mb_height, 15);
  BitWriter w;
  mrvtest::WriteVop(w, VopHeader());
  for (int i = 0; i < 22 * 15; ++i) PutBits(w, "1 0 0011 011 011 011 011 11 11");  // flat grey
  const std::vector<uint8_t> vop = w.Stuff().Finish();
  std::vector<uint8_t> out(360 * 240 * 2);
  mrv_picture picture{};
  picture.plane[0] = out.data();
  picture.stride[0] = 720;
  picture.pixel_format = MRV_FMT_YUYV;
  int consumed = 0;
  EXPECT_EQ(mrv_decode_video(&d.context(), &picture, &consumed, vop.data(), int(vop.size())), -10);
  EXPECT_EQ(consumed, int(vop.size()));
  EXPECT_EQ(d.context().frame_number, 0);
}

TEST(VopDecode, AfterAFailedResizeNothingIsDeliveredUntilAGoodOne) {
  StreamDecoder d;
  const std::vector<uint8_t> small = Vol(16, 16), vop = DcOnlyIvop();
  {
    mrvtest::HeapHook fail_first(1);  // the macroblock array of the re-size
    d.Feed(small.data(), small.size(), nullptr);
  }
  std::vector<uint8_t> out(384);
  mrv_picture picture{};
  picture.plane[0] = out.data();
  picture.stride[0] = 16;
  picture.pixel_format = MRV_FMT_I420;
  int consumed = 0;
  EXPECT_EQ(mrv_decode_video(&d.context(), &picture, &consumed, vop.data(), int(vop.size())), -1);
  EXPECT_EQ(d.context().frame_number, 0);
  // The same size again is no change for the parser; another size re-sizes.
  const std::vector<uint8_t> other = Vol(32, 16), back = Vol(16, 16);
  d.Feed(other.data(), other.size(), nullptr);
  d.Feed(back.data(), back.size(), nullptr);
  EXPECT_EQ(mrv_decode_video(&d.context(), &picture, &consumed, vop.data(), int(vop.size())), 0);
  EXPECT_EQ(d.context().frame_number, 1);
  EXPECT_EQ(out[0], 255);
}

// Motion compensation of one macroblock against a prediction built sample
// by sample: half-sample averages of reference samples whose coordinates are
// clamped into the plane.
struct McCase {
  const char* name;
  int x, y;
  bool four;
  mrv_vector v[4];
  mrv_vector chroma;  // the chroma vector the luma vectors give
};

const McCase kMcCases[] = {
    {"one_vector_both_odd", 1, 1, false, {{3, -5}}, {1, -3}},
    {"one_vector_far_outside", 0, 0, false, {{-100, 77}}, {-50, 39}},
    {"one_vector_bottom_right", 2, 2, false, {{31, 31}}, {15, 15}},
    {"four_sum_14", 1, 1, true, {{4, 0}, {4, 1}, {3, 2}, {3, -3}}, {2, 0}},
    {"four_sum_13", 1, 0, true, {{4, 0}, {3, 0}, {3, 0}, {3, 0}}, {1, 0}},
    {"four_sum_minus3", 0, 2, true, {{-1, -40}, {-1, -30}, {-1, 50}, {0, 61}}, {-1, 5}},
};

int Sample(const uint8_t* plane, int stride, int w, int h, int x, int y) {
  x = x < 0 ? 0 : x >= w ? w - 1 : x;
  y = y < 0 ? 0 : y >= h ? h - 1 : y;
  return plane[y * stride + x];
}

int Predicted(const uint8_t* plane, int stride, int w, int h, int x, int y, mrv_vector v, int rounding) {
  const int fx = x + (v.x >> 1), fy = y + (v.y >> 1), hx = v.x & 1, hy = v.y & 1;
  const int a = Sample(plane, stride, w, h, fx, fy), b = Sample(plane, stride, w, h, fx + 1, fy);
  const int c = Sample(plane, stride, w, h, fx, fy + 1), d = Sample(plane, stride, w, h, fx + 1, fy + 1);
  if (hx && hy) return (a + b + c + d + 2 - rounding) >> 2;
  if (hx) return (a + b + 1 - rounding) >> 1;
  if (hy) return (a + c + 1 - rounding) >> 1;
  return a;
}

class MotionCompensation : public ::testing::TestWithParam<McCase> {};

TEST_P(MotionCompensation, MatchesTheEdgeClampedPrediction) {
  const McCase& c = GetParam();
  for (int rounding = 0; rounding < 2; ++rounding) {
    StreamDecoder d;
    const std::vector<uint8_t> vol = Vol(48, 48);
    d.Feed(vol.data(), vol.size(), nullptr);
    mrv_decoder& dec = d.dec();
    std::mt19937 random(7);
    for (int p = 0; p < 3; ++p) {
      const int size = p ? 24 * 24 : 48 * 48;
      for (int i = 0; i < size; ++i) dec.ref.plane[p][i] = uint8_t(random());
    }
    dec.vop.vop_rounding_type = rounding;
    mrv_macroblock& mb = dec.mbs[c.y * 3 + c.x];
    mb.mode = c.four ? MRV_MODE_INTER4V : MRV_MODE_INTER;
    mb.cbp = 0;
    mb.quant = 4;
    for (int k = 0; k < 4; ++k) mb.mvs[k] = c.four ? c.v[k] : c.v[0];
    mrv_decode_inter_mb(&dec, &dec.cur, &dec.ref, c.x, c.y);
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 16; ++i) {
        const int px = 16 * c.x + i, py = 16 * c.y + j;
        const mrv_vector v = mb.mvs[(j / 8) * 2 + i / 8];
        ASSERT_EQ(dec.cur.plane[0][py * 48 + px], Predicted(dec.ref.plane[0], 48, 48, 48, px, py, v, rounding))
            << "luma (" << i << ", " << j << ") rounding " << rounding;
      }
    }
    for (int p = 1; p < 3; ++p) {
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const int px = 8 * c.x + i, py = 8 * c.y + j;
          ASSERT_EQ(dec.cur.plane[p][py * 24 + px], Predicted(dec.ref.plane[p], 24, 24, 24, px, py, c.chroma, rounding))
              << "plane " << p << " (" << i << ", " << j << ") rounding " << rounding;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, MotionCompensation, ::testing::ValuesIn(kMcCases),
                         [](const ::testing::TestParamInfo<McCase>& info) { return std::string(info.param.name); });

}  // namespace
