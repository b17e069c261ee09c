// The encoder's stream decodes, with the library's decoder and the same
// kernels, to exactly the pictures the encoder reconstructed: every
// macroblock mode, vector and coefficient it writes is read back as meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "encoder_harness.h"
#include "kernel_tiers.h"
#include "stream_decode.h"

namespace {

using mrvtest::EncoderSettings;
using mrvtest::KernelTier;
using mrvtest::TestEncoder;

// The 180 pictures take SequencePicture through all of its phases: static, whole-sample pan,
// half-sample pan, noise from 90 and the scene cut from 110.
constexpr int kPictures = 180;  // I-VOPs at 0, 37 (forced) and 137
constexpr int kForcedIntra = 37;

// Holds what one run produces, in coding order: the concatenated VOPs, the encoder's
// reconstructions and the VOP types. The quantiser bounds start at opposite extremes so that the
// first picture sets both.
struct Coded {
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> reconstructions;
  std::vector<int> types;
  int modes[5] = {};  // P-VOP macroblocks by mode + 1: not coded, inter, -, four vectors, intra
  int lowest_quant = 99;
  int highest_quant = 0;
  double worst_psnr = 99;
};

// The generator is seeded with 7, so the noise pictures repeat from run to run. Each
// reconstruction is copied right after its Encode, since Reconstruction describes only the last
// VOP.
Coded EncodeSequence(const EncoderSettings& settings) {
  TestEncoder encoder(settings);
  EXPECT_EQ(encoder.open_result(), 0);
  std::mt19937 random(7);
  Coded coded;
  for (int t = 0; t < kPictures; ++t) {
    int type = t == kForcedIntra ? MRV_FRAME_FORCE_INTRA : 0;
    const int bytes = encoder.Encode(mrvtest::SequencePicture(t, settings.width, settings.height, &random),
                                     &coded.stream, &type);
    EXPECT_GT(bytes, 0) << "picture " << t;
    coded.types.push_back(type);
    coded.reconstructions.push_back(encoder.Reconstruction());
    const mrv_encoder& enc = encoder.enc();
    const int quant = int(enc.words.vop_quant);
    coded.lowest_quant = std::min(coded.lowest_quant, quant);
    coded.highest_quant = std::max(coded.highest_quant, quant);
    // Only P-VOPs are tallied. The mode is offset by one so that not coded lands in slot 0, and
    // prev_mbs, read after Encode, is taken as the macroblocks just coded.
    if (type == 1) {
      for (int i = 0; i < enc.mb_cols * enc.mb_rows; ++i) coded.modes[enc.prev_mbs[i].mode + 1] += 1;
    }
  }
  return coded;
}

// The frame count is required first, so the indexing below stays inside both vectors. Pictures
// must match byte for byte; the luma PSNR is computed only to describe a mismatch.
void ExpectDecodesToReconstruction(const Coded& coded, unsigned cpu_flags, const EncoderSettings& settings) {
  mrvtest::StreamDecoder decoder(cpu_flags);
  const std::vector<mrvtest::DecodedFrame> frames = decoder.DecodeAll(coded.stream);
  ASSERT_EQ(frames.size(), coded.reconstructions.size());
  for (size_t t = 0; t < frames.size(); ++t) {
    EXPECT_EQ(frames[t].type, coded.types[t]) << "picture " << t;
    ASSERT_EQ(frames[t].i420, coded.reconstructions[t])
        << "picture " << t << ", luma PSNR "
        << mrvtest::LumaPsnr(frames[t].i420, coded.reconstructions[t], settings.width, settings.height);
  }
}

class EncoderRoundTrip : public ::testing::TestWithParam<KernelTier> {};

TEST_P(EncoderRoundTrip, DecoderShowsTheReconstructionOfEveryPicture) {
  if (!mrvtest::TierUsable(GetParam())) GTEST_SKIP() << "the processor lacks " << GetParam().name;
  // The tier is published before encoding, so the encoder's reconstructions and the decoder run
  // the same kernels.
  mrvtest::PublishKernels(GetParam().flags);
  EncoderSettings settings;
  settings.rate_control = 1;
  settings.bit_rate = 150000;  // moves the quantiser both ways over the sequence
  settings.rate_tolerance = 60;
  const Coded coded = EncodeSequence(settings);
  // The sequence reaches every macroblock mode and moves the quantiser.
  for (const int mode : {MRV_MODE_NOT_CODED, MRV_MODE_INTER, MRV_MODE_INTER4V, MRV_MODE_INTRA}) {
    EXPECT_GT(coded.modes[mode + 1], 0) << "mode " << mode;
  }
  EXPECT_LT(coded.lowest_quant, coded.highest_quant);
  printf("modes %d %d %d %d, quantiser %d..%d\n", coded.modes[0], coded.modes[1], coded.modes[3], coded.modes[4],
         coded.lowest_quant, coded.highest_quant);
  for (int t = 0; t < kPictures; ++t) {
    // Besides pictures 0 and 37, an I-VOP is expected 100 pictures after the forced one, at 137;
    // every other picture must be a P-VOP.
    EXPECT_EQ(coded.types[size_t(t)], t == 0 || t == kForcedIntra || t == kForcedIntra + 100 ? 0 : 1) << t;
  }
  ExpectDecodesToReconstruction(coded, GetParam().flags, settings);
}

TEST_P(EncoderRoundTrip, FixedQuantisersAtTheRangeEnds) {
  if (!mrvtest::TierUsable(GetParam())) GTEST_SKIP() << "the processor lacks " << GetParam().name;
  // Both ends of the quantiser range are tried on a 64 x 48 picture, with the default rate_control
  // of 0.
  for (const int q : {1, 31}) {
    mrvtest::PublishKernels(GetParam().flags);
    EncoderSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.quantizer = q;
    const Coded coded = EncodeSequence(settings);
    SCOPED_TRACE("quantiser " + std::to_string(q));
    ExpectDecodesToReconstruction(coded, GetParam().flags, settings);
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, EncoderRoundTrip, ::testing::ValuesIn(mrvtest::KernelTiers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
