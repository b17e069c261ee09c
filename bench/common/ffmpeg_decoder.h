// libavcodec's own decoder as the peer of a benchmark: one thread, logging
// quiet, fed from padded copies of the stream's units made up front so that
// it is spared the copy our decoders make.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qzbench {

class FfmpegDecoder {
 public:
  FfmpegDecoder(AVCodecID id, const std::vector<std::vector<uint8_t>>& units) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(id);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    open_ = !units.empty() && avcodec_open2(context_, codec, nullptr) >= 0;
    for (const auto& unit : units) {
      units_.push_back(unit);
      units_.back().resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      sizes_.push_back(static_cast<int>(unit.size()));
    }
  }
  ~FfmpegDecoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  // False when there is no stream or the decoder did not open.
  bool Ok() const { return open_; }

  // Sends the next unit, in a loop over the stream, and calls on_frame with
  // each picture it gives back.
  template <class OnFrame>
  void DecodeNext(OnFrame&& on_frame) {
    packet_->data = units_[next_].data();
    packet_->size = sizes_[next_];
    next_ = (next_ + 1) % units_.size();
    avcodec_send_packet(context_, packet_);
    while (avcodec_receive_frame(context_, frame_) == 0) {
      on_frame(frame_);
      av_frame_unref(frame_);
    }
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool open_ = false;
  std::vector<std::vector<uint8_t>> units_;
  std::vector<int> sizes_;
  size_t next_ = 0;
};

}  // namespace qzbench
