// A stream made only of the encoder's writers (stream headers, VOP headers,
// DC-only intra macroblocks) decodes with the library's decoder and with
// FFmpeg's native mpeg4 decoder to the picture it was written for, every
// picture shown, and FFmpeg finds nothing to complain about.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "encoder.h"
#include "macroblock.h"
#include "stream_decode.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kPictures = 30;   // more than a second at 25 pictures per second
constexpr int kQuantizer = 2;   // the intra DC scaler is 8 below 5 in every decoder

// The DC level of block b of macroblock (x, y) in picture `picture`, with
// black and white blocks next to each other for the largest differences.
int Level(int picture, int x, int y, int b) {
  if ((x + y + picture) % 5 == 0) return b % 2 ? 0 : 255;
  return (37 * picture + 53 * x + 29 * y + 71 * b) % 256;
}

// One I-VOP with the stream headers in front; the DC predictors come from
// the prediction the decoder runs.
std::vector<uint8_t> WriteIVop(mrv_encoder* enc, int picture) {
  std::vector<uint8_t> out(4096);
  mrv_bits_start(&enc->bits, out.data(), int32_t(out.size()));
  mrv_write_vol_headers(enc);
  enc->words.vop_coding_type = 0;
  mrv_vop_time(enc);
  mrv_write_vop_header(enc);
  std::vector<mrv_macroblock> mbs(size_t(enc->mb_cols * enc->mb_rows));
  for (int y = 0; y < enc->mb_rows; ++y) {
    for (int x = 0; x < enc->mb_cols; ++x) {
      mrv_macroblock& mb = mbs[size_t(y * enc->mb_cols + x)];
      mb.mode = MRV_MODE_INTRA;
      mb.quant = int(enc->words.vop_quant);
      mrv_bits_put(&enc->bits, mrv_mcbpc_intra_codes[1].code, int(mrv_mcbpc_intra_codes[1].length));  // cbpc 0
      mrv_bits_put(&enc->bits, 0, 1);                                                                // ac_pred_flag
      mrv_bits_put(&enc->bits, mrv_cbpy_codes[0].code, int(mrv_cbpy_codes[0].length));              // cbpy 0
      for (int b = 0; b < 6; ++b) {
        int16_t predictors[8];
        mrv_ac_dc_predict(mbs.data(), x, y, enc->mb_cols, b, mb.quant, 8, predictors, 0);
        const int level = mrv_intra_dc_level(Level(picture, x, y, b));
        mrv_write_intra_dc(&enc->bits, level - predictors[0], b);
        mb.pred_values[b][0] = int16_t(8 * level);
        mb.acpred_directions[b] = 0;
      }
    }
  }
  const int32_t size = mrv_bits_finish(&enc->bits);
  EXPECT_GT(size, 0);
  out.resize(size_t(size > 0 ? size : 0));
  mrv_vop_time_advance(enc);
  return out;
}

std::vector<uint8_t> ExpectedPicture(int picture) {
  std::vector<uint8_t> i420(size_t(kWidth * kHeight * 3 / 2));
  uint8_t* u = i420.data() + kWidth * kHeight;
  uint8_t* v = u + kWidth * kHeight / 4;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int b = ((y % 16) / 8) * 2 + (x % 16) / 8;
      i420[size_t(y * kWidth + x)] = uint8_t(Level(picture, x / 16, y / 16, b));
    }
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      u[y * kWidth / 2 + x] = uint8_t(Level(picture, x / 8, y / 8, 4));
      v[y * kWidth / 2 + x] = uint8_t(Level(picture, x / 8, y / 8, 5));
    }
  }
  return i420;
}

TEST(IntegrationEncoderStream, DcOnlyIntraPicturesDecodeAlikeHereAndInFfmpeg) {
  std::unique_ptr<mrv_encoder> enc(new mrv_encoder());
  enc->width = kWidth;
  enc->height = kHeight;
  enc->mb_cols = kWidth / 16;
  enc->mb_rows = kHeight / 16;
  mrv_set_stream_words(enc.get(), kQuantizer);
  mrv_build_coeff_codes();
  std::vector<uint8_t> stream;
  for (int picture = 0; picture < kPictures; ++picture) {
    const std::vector<uint8_t> vop = WriteIVop(enc.get(), picture);
    stream.insert(stream.end(), vop.begin(), vop.end());
  }

  mrvtest::StreamDecoder decoder;
  const std::vector<mrvtest::DecodedFrame> ours = decoder.DecodeAll(stream);
  ASSERT_EQ(ours.size(), size_t(kPictures));
  for (int picture = 0; picture < kPictures; ++picture) {
    ASSERT_EQ(ours[size_t(picture)].i420, ExpectedPicture(picture)) << "our decode of picture " << picture;
  }

  if (!mrvtest::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  char path[] = "/tmp/mrv_encoder_stream_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* file = fdopen(fd, "wb");
  std::fwrite(stream.data(), 1, stream.size(), file);
  std::fclose(file);
  const std::string complaints = mrvtest::FfmpegComplaints(path);
  const auto theirs = mrvtest::FfmpegDecode(path, "simple", kWidth, kHeight);
  std::remove(path);
  EXPECT_EQ(complaints, "");
  // A stream whose pictures all carried one time would lose all but the
  // first to FFmpeg's frame-rate conversion.
  ASSERT_EQ(theirs.size(), size_t(kPictures));
  for (int picture = 0; picture < kPictures; ++picture) {
    ASSERT_EQ(theirs[size_t(picture)], ExpectedPicture(picture)) << "FFmpeg's decode of picture " << picture;
  }
}

}  // namespace
