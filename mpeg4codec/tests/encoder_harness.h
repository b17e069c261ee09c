// Test support: an encoder opened through mrv_open and driven through
// mrv_encode_video with I420 pictures, its reconstructions, and synthetic
// picture sequences (textures that pan by whole and half samples, noise,
// scene cuts).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "encoder.h"
#include "mrv/codec.h"

namespace mrvtest {

struct EncoderSettings {
  int width = 176;
  int height = 144;
  int quantizer = 4;
  int frame_rate = 25;
  int rate_control = 0;
  int bit_rate = 800000;
  int rate_tolerance = 0;
};

class TestEncoder {
 public:
  explicit TestEncoder(const EncoderSettings& settings) : settings_(settings) {
    mrv_register_all();
    mrv_context_defaults(&context_);
    context_.codec_id = MRV_ID_MPEG4_ENCODER;
    context_.width = settings.width;
    context_.height = settings.height;
    context_.quantizer = settings.quantizer;
    context_.frame_rate = settings.frame_rate;
    context_.rate_control = settings.rate_control;
    context_.bit_rate = settings.bit_rate;
    context_.rate_tolerance = settings.rate_tolerance;
    open_result_ = mrv_open(&context_);
    const size_t size =
        settings.width > 0 && settings.height > 0 ? size_t(settings.width) * size_t(settings.height) * 3 / 2 : 0;
    input_ = static_cast<uint8_t*>(mrv_malloc_aligned(size + 64, 64));
    out_.resize(size * 2 + 4096);
  }
  ~TestEncoder() {
    mrv_close(&context_);
    mrv_free_aligned(input_);
  }
  TestEncoder(const TestEncoder&) = delete;
  TestEncoder& operator=(const TestEncoder&) = delete;

  int open_result() const { return open_result_; }
  mrv_codec_context& context() { return context_; }
  mrv_encoder& enc() { return *static_cast<mrv_encoder*>(context_.priv_data); }

  // Codes one I420 picture; appends its VOP to `stream` (when given) and
  // returns the encode result. `frame_type` in: 6 forces an I-VOP; out:
  // the VOP type.
  int Encode(const std::vector<uint8_t>& i420, std::vector<uint8_t>* stream = nullptr, int* frame_type = nullptr,
             int capacity = -1) {
    std::memcpy(input_, i420.data(), i420.size());
    mrv_enc_frame frame{};
    frame.plane[0] = input_;
    frame.stride[0] = settings_.width;
    frame.pixel_format = MRV_FMT_I420;
    frame.frame_type = frame_type != nullptr ? *frame_type : 0;
    const int result = mrv_encode_video(&context_, out_.data(), capacity < 0 ? int(out_.size()) : capacity, &frame);
    if (frame_type != nullptr) *frame_type = frame.frame_type;
    if (result > 0 && stream != nullptr) stream->insert(stream->end(), out_.begin(), out_.begin() + result);
    last_ = result > 0 ? std::vector<uint8_t>(out_.begin(), out_.begin() + result) : std::vector<uint8_t>();
    return result;
  }

  // The last VOP's bytes.
  const std::vector<uint8_t>& last() const { return last_; }

  // The picture the decoder should show for the last VOP, as I420.
  std::vector<uint8_t> Reconstruction() {
    const auto* image = static_cast<const mrv_image*>(context_.coded_image);
    const int w = settings_.width, h = settings_.height;
    std::vector<uint8_t> i420(size_t(w) * size_t(h) * 3 / 2);
    uint8_t* p = i420.data();
    for (int y = 0; y < h; ++y, p += w) std::memcpy(p, image->plane[0] + y * image->stride[0], size_t(w));
    for (int c = 1; c < 3; ++c) {
      for (int y = 0; y < h / 2; ++y, p += w / 2) {
        std::memcpy(p, image->plane[c] + y * image->stride[c], size_t(w / 2));
      }
    }
    return i420;
  }

 private:
  EncoderSettings settings_;
  mrv_codec_context context_{};
  int open_result_ = 0;
  uint8_t* input_ = nullptr;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> last_;
};

// A smooth texture with some detail, sampled at (x + dx, y + dy); `scene`
// picks another texture.
inline uint8_t Texture(double x, double y, int scene) {
  const double s = scene * 1.7;
  const double v = 128 + 50 * std::sin(x / (9.0 + s) + s) * std::cos(y / (13.0 - s)) +
                   30 * std::sin((x + 2 * y) / (23.0 + 3 * s)) + 18 * std::cos((x - y) / 5.0 + s);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

inline std::vector<uint8_t> TexturePicture(int w, int h, double dx, double dy, int scene = 0) {
  std::vector<uint8_t> i420(size_t(w) * size_t(h) * 3 / 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) i420[size_t(y * w + x)] = Texture(x + dx, y + dy, scene);
  }
  uint8_t* u = i420.data() + w * h;
  uint8_t* v = u + w * h / 4;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      u[y * w / 2 + x] = uint8_t(Texture(2 * x + dx + 40, 2 * y + dy, scene) / 2 + 64);
      v[y * w / 2 + x] = uint8_t(255 - Texture(2 * x + dx, 2 * y + dy + 30, scene) / 2 - 64);
    }
  }
  return i420;
}

// Black and white bars and a white square at (sx, sy) over a picture: the
// sample range's ends, where transforms step past it.
inline void DrawExtremes(std::vector<uint8_t>* i420, int w, int h, int sx, int sy) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 8; ++x) (*i420)[size_t(y * w + x)] = (y / 8) % 2 ? 0 : 255;
  }
  for (int y = sy; y < sy + 24 && y < h; ++y) {
    for (int x = sx; x < sx + 24 && x < w; ++x) (*i420)[size_t(y * w + x)] = 255;
  }
}

inline void AddNoise(std::vector<uint8_t>* i420, std::mt19937* random, int amplitude) {
  std::uniform_int_distribution<int> noise(-amplitude, amplitude);
  for (uint8_t& sample : *i420) {
    const int v = sample + noise(*random);
    sample = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Picture t of the test sequence: static, a whole-sample pan of (3, -2) a
// picture, a half-sample pan of (1.5, 0.5), noise, then a scene cut to a
// second texture with a white square crossing it.
inline std::vector<uint8_t> SequencePicture(int t, int w, int h, std::mt19937* random) {
  if (t < 15) return TexturePicture(w, h, 0, 0);
  if (t < 50) return TexturePicture(w, h, 3.0 * (t - 14), -2.0 * (t - 14));
  if (t < 90) return TexturePicture(w, h, 105 + 1.5 * (t - 49), -70 + 0.5 * (t - 49));
  if (t < 110) {
    std::vector<uint8_t> p = TexturePicture(w, h, 165, -50);
    AddNoise(&p, random, 40);
    return p;
  }
  std::vector<uint8_t> p = TexturePicture(w, h, 0.5 * (t - 110), 0, 1);
  DrawExtremes(&p, w, h, (3 * (t - 110)) % (w - 24), (2 * (t - 110)) % (h - 24));
  return p;
}

}  // namespace mrvtest
