// The stream header parser: every refusal, what FFmpeg's mpeg4 encoder
// writes, and the reader's position and fields after each header.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "bit_writer.h"
#include "decoder_harness.h"

namespace {

using mrvtest::BitWriter;
using mrvtest::VolHeader;
using mrvtest::VopHeader;

// The test writes this into last_parse before the parse it checks; it differs from every
// last_parse a case expects (-1, 0, 1, 2), so a parse that leaves the field alone shows up as 77.
constexpr int kUntouched = 77;  // last_parse before the parse under test

// One row of the table: `build` makes the stream's bytes, `result` is what the checked parse must
// return, and `name` becomes the test's name, so it must be unique and usable as an identifier.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> (*build)();
  int result;
  int last_parse;  // after the parse; kUntouched when it must not change
  bool after_vol = false;  // the case's stream starts with a good VOL, parsed first
};

// The default VolHeader with the case's one edit, wrapped by GoodSequence into a full stream; the
// first parse reads that VOL.
std::vector<uint8_t> WithVol(void (*edit)(VolHeader&)) {
  VolHeader vol;
  edit(vol);
  return mrvtest::GoodSequence(vol).Finish();
}

// A good sequence, then one VOP (the first parse of the case reads the VOL).
std::vector<uint8_t> WithVop(void (*edit)(VopHeader&)) {
  BitWriter w = mrvtest::GoodSequence();
  VopHeader vop;
  edit(vop);
  mrvtest::WriteVop(w, vop);
  // Stuffing and a zero word follow the VOP, so the data does not end right at the VOP's last
  // field.
  w.Stuff().Put(0, 32);
  return w.Finish();
}

// Like WithVol, but the layer carries an identifier with version 2 before the edit; the
// sprite/GMC, quarter-sample, new-prediction and reduced-resolution cases are built on it.
std::vector<uint8_t> Verid2(void (*edit)(VolHeader&)) {
  VolHeader vol;
  vol.is_identifier = 1;
  vol.layer_verid = 2;
  edit(vol);
  return mrvtest::GoodSequence(vol).Finish();
}

// A visual object sequence header with the given profile and nothing after it, so any refusal must
// come from that header itself.
template <int kProfile>
std::vector<uint8_t> VosOnly() {
  BitWriter w;
  mrvtest::WriteVos(w, kProfile);
  return w.Stuff().Put(0, 32).Finish();
}

// A visual object header alone, with its type and signal-type fields set from the template
// arguments.
template <int kType, int kSignalType>
std::vector<uint8_t> VoOnly() {
  BitWriter w;
  mrvtest::VoHeader vo;
  vo.type = kType;
  vo.signal_type = kSignalType;
  mrvtest::WriteVo(w, vo);
  return w.Stuff().Put(0, 32).Finish();
}

// Result -1 with last_parse -1 is an accepted VOL, after which the test expects 352x288; VOP cases
// return their type (0, 1, 2) and record it; the not-coded VOP returns 4 but leaves last_parse as
// it was.
const HeaderCase kHeaderCases[] = {
    // Visual object sequence and visual object.
    {"StudioProfileE5", VosOnly<0xE5>, MRV_ERR_UNSUPPORTED, kUntouched},
    {"StudioProfileE1", VosOnly<0xE1>, MRV_ERR_UNSUPPORTED, kUntouched},
    {"StudioProfileE8", VosOnly<0xE8>, MRV_ERR_UNSUPPORTED, kUntouched},
    {"ProfileE0GoesOn",
     [] {
       // Unlike E1, E5 and E8 in the rows above, profile 0xE0 is not refused: the VOL after it
       // parses.
       BitWriter w;
       mrvtest::WriteVos(w, 0xE0);
       mrvtest::WriteVol(w, VolHeader());
       return w.Stuff().Finish();
     },
     -1, -1},
    {"StillTextureObject", VoOnly<2, 0>, MRV_ERR_NOT_VIDEO, kUntouched},
    {"VideoSignalType", VoOnly<1, 1>, MRV_ERR_UNSUPPORTED, kUntouched},
    // Video object layer.
    {"GoodVol", [] { return WithVol([](VolHeader&) {}); }, -1, -1},
    {"FineGranularityScalable", [] { return WithVol([](VolHeader& v) { v.type_indication = 18; }); },
     MRV_ERR_FGS, kUntouched},
    {"NonSquareSamples", [] { return WithVol([](VolHeader& v) { v.aspect = 2; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"VbvParameters",
     [] { return WithVol([](VolHeader& v) { v.control_parameters = 1, v.vbv = 1; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"ControlParametersWithoutVbv", [] { return WithVol([](VolHeader& v) { v.control_parameters = 1; }); }, -1,
     -1},
    {"BinaryShape", [] { return WithVol([](VolHeader& v) { v.shape = 1; }); }, MRV_ERR_SHAPE, kUntouched},
    {"TimeResolutionZero", [] { return WithVol([](VolHeader& v) { v.resolution = 0; }); },
     MRV_ERR_TIME_RESOLUTION, kUntouched},
    {"FixedIncrementZero",
     [] { return WithVol([](VolHeader& v) { v.fixed_rate = 1, v.fixed_increment = 0; }); },
     MRV_ERR_FIXED_INCREMENT, kUntouched},
    {"FixedIncrementFiveBits",
     [] { return WithVol([](VolHeader& v) { v.fixed_rate = 1, v.fixed_increment = 17; }); }, -1, -1},
    {"WidthZero", [] { return WithVol([](VolHeader& v) { v.width = 0; }); }, MRV_ERR_SIZE_ZERO, kUntouched},
    {"HeightZero", [] { return WithVol([](VolHeader& v) { v.height = 0; }); }, MRV_ERR_SIZE_ZERO, kUntouched},
    {"Interlaced", [] { return WithVol([](VolHeader& v) { v.interlaced = 1; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"OverlappedMotion", [] { return WithVol([](VolHeader& v) { v.obmc_disable = 0; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"StaticSprite", [] { return WithVol([](VolHeader& v) { v.sprite = 1; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"StaticSpriteVersion2", [] { return Verid2([](VolHeader& v) { v.sprite = 1; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"GmcBrightnessChange",
     [] { return Verid2([](VolHeader& v) { v.sprite = 2, v.warping_points = 3, v.brightness_change = 1; }); },
     MRV_ERR_UNSUPPORTED, kUntouched},
    {"GmcWithoutBrightnessChange",
     [] { return Verid2([](VolHeader& v) { v.sprite = 2, v.warping_points = 3, v.warping_accuracy = 2; }); },
     -1, -1},
    {"QuantPrecisionTwo", [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.quant_precision = 2; }); },
     MRV_ERR_UNSUPPORTED, kUntouched},
    {"QuantPrecisionTen", [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.quant_precision = 10; }); },
     MRV_ERR_UNSUPPORTED, kUntouched},
    {"QuantPrecisionNineEightBits",
     [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.quant_precision = 9; }); }, -1, -1},
    {"TwelveBitsPerPixel", [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.bits_per_pixel = 12; }); },
     MRV_ERR_BITS_PER_PIXEL, kUntouched},
    {"FourBitsPerPixel", [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.bits_per_pixel = 4; }); },
     MRV_ERR_BITS_PER_PIXEL, kUntouched},
    {"ThirteenBitsPerPixel",
     [] { return WithVol([](VolHeader& v) { v.not_8_bit = 1, v.bits_per_pixel = 13; }); },
     MRV_ERR_BITS_PER_PIXEL, kUntouched},
    {"IntraMatrix", [] { return WithVol([](VolHeader& v) { v.quant_type = 1, v.load_intra = 1; }); },
     MRV_ERR_INTRA_MATRIX, kUntouched},
    {"InterMatrix", [] { return WithVol([](VolHeader& v) { v.quant_type = 1, v.load_inter = 1; }); },
     MRV_ERR_INTER_MATRIX, kUntouched},
    {"QuantTypeWithStandardMatrices", [] { return WithVol([](VolHeader& v) { v.quant_type = 1; }); }, -1, -1},
    {"QuarterSample", [] { return Verid2([](VolHeader& v) { v.quarter_sample = 1; }); }, MRV_ERR_UNSUPPORTED,
     kUntouched},
    {"ComplexityEstimation", [] { return WithVol([](VolHeader& v) { v.complexity_disable = 0; }); },
     MRV_ERR_COMPLEXITY, kUntouched},
    {"DataPartitioned", [] { return WithVol([](VolHeader& v) { v.partitioned = 1; }); }, -1, -1},
    {"ReversibleVlc", [] { return WithVol([](VolHeader& v) { v.partitioned = 1, v.reversible_vlc = 1; }); },
     MRV_ERR_PARTITIONED, kUntouched},
    {"NewPrediction", [] { return Verid2([](VolHeader& v) { v.newpred = 1; }); }, MRV_ERR_NEWPRED, kUntouched},
    {"ReducedResolution", [] { return Verid2([](VolHeader& v) { v.reduced = 1; }); }, MRV_ERR_REDUCED_RES,
     kUntouched},
    {"Version2Layer", [] { return Verid2([](VolHeader&) {}); }, -1, -1},
    {"InheritedVersion2",
     [] {
       // The version comes only from the visual object's identifier; with new prediction set, the
       // VOL is still refused as in NewPrediction, where the layer carries the version itself.
       BitWriter w;
       mrvtest::VoHeader vo;
       vo.is_identifier = 1, vo.verid = 2;
       mrvtest::WriteVo(w, vo);
       VolHeader vol;
       vol.object_verid = 2, vol.newpred = 1;
       mrvtest::WriteVol(w, vol);
       return w.Stuff().Finish();
     },
     MRV_ERR_NEWPRED, kUntouched},
    {"VolWithoutVisualObject",
     [] {
       // A VOL with no visual object sequence or visual object before it is still accepted.
       BitWriter w;
       mrvtest::WriteVol(w, VolHeader());
       return w.Stuff().Finish();
     },
     -1, -1},
    // VOPs.
    {"IntraVop", [] { return WithVop([](VopHeader&) {}); }, 0, 0, true},
    {"PredictedVop", [] { return WithVop([](VopHeader& p) { p.type = 1; }); }, 1, 1, true},
    {"BidirectionalVop", [] { return WithVop([](VopHeader& p) { p.type = 2; }); }, 2, 2, true},
    {"NotCodedVop", [] { return WithVop([](VopHeader& p) { p.type = 1, p.coded = 0; }); }, 4, kUntouched, true},
    {"SpriteVop", [] { return WithVop([](VopHeader& p) { p.type = 3; }); }, MRV_ERR_SPRITE_VOP, kUntouched, true},
    // Start codes and the end of the data.
    {"UnhandledStartCode", [] { return BitWriter().Put(0x1B7, 32).Put(0, 32).Finish(); }, MRV_ERR_START_CODE,
     kUntouched},
    {"ThreeBytes", [] { return std::vector<uint8_t>{0, 0, 1}; }, MRV_ERR_END_OF_DATA, kUntouched},
    {"GarbageOnly", [] { return std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3}; }, MRV_ERR_END_OF_DATA, kUntouched},
    {"UserDataToTheEnd",
     [] { return BitWriter().Put(0x1B2, 32).Bytes({'L', 'a', 'v', 'c', 0, 0}).Finish(); }, MRV_ERR_END_OF_DATA,
     kUntouched},
    {"UserDataThenVol",
     [] {
       // User data runs until the next start code, here the VOL's; in UserDataToTheEnd no start
       // code follows, and the parse reaches the end of the data instead.
       BitWriter w;
       w.Put(0x1B2, 32).Bytes({'L', 'a', 'v', 'c', 0, 0, 0});
       mrvtest::WriteVol(w, VolHeader());
       return w.Stuff().Finish();
     },
     -1, -1},
    {"SequenceEndThenVol",
     [] {
       // The sequence end code (0x1B1) is passed over and the VOL after it is parsed.
       BitWriter w;
       w.Put(0x1B1, 32);
       mrvtest::WriteVol(w, VolHeader());
       return w.Stuff().Finish();
     },
     -1, -1},
    {"GarbageThenGroupOfVopsThenVol",
     [] {
       // Leading garbage, including 00 00 02, which is not a start code prefix, then a
       // group-of-VOPs header with 20 zero bits, both passed over before the VOL.
       BitWriter w;
       w.Bytes({0xFF, 0x00, 0x00, 0x02, 0x12});
       w.Put(0x1B3, 32).Put(0, 20).Stuff();
       mrvtest::WriteVol(w, VolHeader());
       return w.Stuff().Finish();
     },
     -1, -1},
};

class HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTable, ParsesToItsResult) {
  const HeaderCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.build();
  mrvtest::OpenDecoder decoder;
  ASSERT_EQ(decoder.open_result(), 0);
  mrv_codec_context& ctx = decoder.context();
  int result;
  // The VOP cases need the VOL parsed first; that parse must return -1, then last_parse is reset
  // and ParseOn reads the next header from the same bytes.
  if (c.after_vol) {
    ASSERT_EQ(decoder.Parse(bytes), -1) << "the VOL before the VOP";
    ctx.last_parse = kUntouched;
    result = decoder.ParseOn();
  } else {
    ctx.last_parse = kUntouched;
    result = decoder.Parse(bytes);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ctx.last_parse, c.last_parse);
  // Each refusal outside the VOP cases must leave the context as opened: no width and no size
  // change.
  if (!c.after_vol && c.last_parse != -1) {
    // A refused header commits no size.
    EXPECT_EQ(ctx.width, 0);
    EXPECT_EQ(ctx.size_changed, 0);
  }
  // Each accepted VOL in the table has the default VolHeader size.
  if (c.last_parse == -1) {
    EXPECT_EQ(ctx.width, 352);
    EXPECT_EQ(ctx.height, 288);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderTable, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// The fixture's frames file holds one "width,height,type" line per VOP; the expected results are
// -1 for the VOL, then 0 for each 'I' and 1 for any other type, then the end of the data.
TEST(HeaderParser, ReadsTheStreamFfmpegWrites) {
  const std::vector<uint8_t> stream = mrvtest::ReadFixture("testsrc2_352x288_q3.m4v");
  ASSERT_GT(stream.size(), 1000u);
  std::ifstream frames(std::string(MRV_FIXTURES_DIR) + "/testsrc2_352x288_q3.frames");
  std::vector<int> expected = {-1};
  int width = 0, height = 0;
  std::string line;
  while (std::getline(frames, line)) {
    char type = 0;
    // Width and height are kept from the last line read and compared with what the VOL set.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%c", &width, &height, &type), 3) << line;
    expected.push_back(type == 'I' ? 0 : 1);
  }
  expected.push_back(MRV_ERR_END_OF_DATA);

  mrvtest::OpenDecoder decoder;
  std::vector<int> results = {decoder.Parse(stream)};
  EXPECT_EQ(decoder.context().width, width);
  EXPECT_EQ(decoder.context().height, height);
  EXPECT_EQ(decoder.context().size_changed, 1);
  const mrv_vol_fields& vol = decoder.dec().vol;
  EXPECT_EQ(vol.vop_time_increment_resolution, 25);
  EXPECT_EQ(vol.quant_precision, 5);
  EXPECT_EQ(vol.bits_per_pixel, 8);
  // The loop stops at the first refusal (below -1) or once there are as many results as expected;
  // every VOP header read must carry the quantiser 3.
  while (results.back() >= -1 && results.size() < expected.size()) {
    results.push_back(decoder.ParseOn());
    if (results.back() >= 0) {
      EXPECT_EQ(decoder.dec().vop.vop_quant, 3);
    }
  }
  EXPECT_EQ(results, expected);
}

TEST(HeaderParser, TimeIncrementWidthFollowsTheResolution) {
  struct Row {
    int resolution;
    int increment;
  };
  for (const Row row : {Row{25, 17}, Row{1, 0}, Row{2, 1}, Row{30000, 29999}}) {
    VolHeader vol;
    vol.resolution = row.resolution;
    vol.fixed_rate = 1;
    // A fixed increment of 0 is refused (FixedIncrementZero), so the row whose VOP increment is 0
    // gives the VOL an increment of 1.
    vol.fixed_increment = row.increment > 0 ? row.increment : 1;
    BitWriter w = mrvtest::GoodSequence(vol);
    VopHeader vop;
    vop.type = 1, vop.increment = row.increment, vop.modulo_ones = 2, vop.rounding = 1, vop.dc_thr = 5;
    vop.quant = 0, vop.fcode_forward = 6;
    // WriteVop is given the resolution so it writes the increment field at the width that
    // resolution calls for; the parser must derive the same width from the VOL for the fields
    // after it to come out right.
    mrvtest::WriteVop(w, vop, row.resolution);
    w.Put(0, 32);
    const std::vector<uint8_t> bytes = w.Finish();
    mrvtest::OpenDecoder decoder;
    SCOPED_TRACE(row.resolution);
    ASSERT_EQ(decoder.Parse(bytes), -1);
    EXPECT_EQ(decoder.dec().vol.fixed_vop_time_increment, vol.fixed_increment);
    ASSERT_EQ(decoder.ParseOn(), 1);
    const mrv_vop_fields& f = decoder.dec().vop;
    EXPECT_EQ(f.modulo_time_base, 2);
    EXPECT_EQ(f.vop_time_increment, row.increment);
    EXPECT_EQ(f.vop_rounding_type, 1);
    EXPECT_EQ(f.intra_dc_vlc_thr, 5);
    EXPECT_EQ(f.vop_quant, 1) << "a quantiser of 0 is taken as 1";
    EXPECT_EQ(f.vop_fcode_forward, 6);
  }
}

// After a VOL the reader must stand at the next whole byte: for a 45-bit VOL that is byte 6, where
// the VOP starts and ParseOn reads it as intra.
TEST(HeaderParser, StopsAtTheByteAfterTheVol) {
  BitWriter w;
  mrvtest::WriteVol(w, VolHeader());
  const size_t vol_bits = w.BitCount();
  mrvtest::WriteVop(w, VopHeader());
  const std::vector<uint8_t> bytes = w.Put(0, 32).Finish();
  mrvtest::OpenDecoder decoder;
  ASSERT_EQ(decoder.Parse(bytes), -1);
  EXPECT_EQ(decoder.Consumed(), (vol_bits + 7) / 8);
  EXPECT_EQ(decoder.ParseOn(), 0);
}

TEST(HeaderParser, SizeChangesOnlyWithANewSize) {
  mrvtest::OpenDecoder decoder;
  mrv_codec_context& ctx = decoder.context();
  const std::vector<uint8_t> cif = mrvtest::GoodSequence().Finish();
  ASSERT_EQ(decoder.Parse(cif), -1);
  EXPECT_EQ(ctx.size_changed, 1);
  // The test clears the flag itself; parsing the same 352x288 sequence again must not set it.
  ctx.size_changed = 0;
  ASSERT_EQ(decoder.Parse(cif), -1);
  EXPECT_EQ(ctx.size_changed, 0) << "same size";

  // A VOL refused after its size fields keeps the size it had.
  VolHeader refused;
  // Partitioning with reversible VLCs is refused after the size fields are read, yet neither the
  // context's width nor the decoder's may take the new 704.
  refused.width = 704, refused.height = 576, refused.partitioned = 1, refused.reversible_vlc = 1;
  EXPECT_EQ(decoder.Parse(mrvtest::GoodSequence(refused).Finish()), MRV_ERR_PARTITIONED);
  EXPECT_EQ(ctx.width, 352);
  EXPECT_EQ(decoder.dec().width, 352);
  EXPECT_EQ(ctx.size_changed, 0);

  // An accepted VOL with a new size commits it and sets size_changed again.
  VolHeader d1;
  d1.width = 704, d1.height = 576;
  ASSERT_EQ(decoder.Parse(mrvtest::GoodSequence(d1).Finish()), -1);
  EXPECT_EQ(ctx.width, 704);
  EXPECT_EQ(ctx.height, 576);
  EXPECT_EQ(ctx.size_changed, 1);
}

}  // namespace
