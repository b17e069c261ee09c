#include "decode/H264Decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "core/syscalls.h"
#include "decode/DecoderLock.h"
#include "decode/Yuy2Pack.h"

namespace {

// Every packet handed to libavcodec carries this many zero bytes behind its
// payload, so the bit reader may run past the end.
constexpr size_t kPacketPadding = 64;
static_assert(AV_INPUT_BUFFER_PADDING_SIZE == kPacketPadding, "libavcodec's packet padding");

// True when the payload holds a coded slice (NAL unit types 1 to 5).
bool HasSlice(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const int type = data[i + 3] & 0x1F;
      if (type >= 1 && type <= 5) return true;
      i += 2;
    }
  }
  return false;
}

}  // namespace

CH264Decoder::CH264Decoder() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

CH264Decoder::~CH264Decoder() {
  CloseCodec();
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  av_freep(&m_pPacketBuffer);
  sws_freeContext(m_pSwsCtx);
  av_frame_free(&m_pConvFrame);
  FreeOutPicture();
}

bool CH264Decoder::IsValidSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSize && height <= kMaxSize && width % 2 == 0;
}

bool CH264Decoder::Open(int width, int height) {
  m_bReady = false;
  if (!IsValidSize(width, height)) return false;
  m_pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (m_pCodec == nullptr) return false;
  if (m_pFrame == nullptr) m_pFrame = av_frame_alloc();
  if (m_pPacket == nullptr) m_pPacket = av_packet_alloc();
  if (m_pFrame == nullptr || m_pPacket == nullptr) return false;
  if (!OpenCodec(width, height) || !MakeOutPicture()) return false;
  m_bReady = true;
  return true;
}

int CH264Decoder::Resize(int width, int height) {
  if (m_bReady && width == m_nWidth && height == m_nHeight) return 0;
  // The old codec closes and the new one opens under one hold of the lock.
  OptionalLock hold(m_pLock);
  CloseCodec();
  return Open(width, height) ? 1 : -1;
}

bool CH264Decoder::OpenCodec(int width, int height) {
  CloseCodec();
  m_nWidth = width;
  m_nHeight = height;
  m_pCodecCtx = avcodec_alloc_context3(m_pCodec);
  if (m_pCodecCtx == nullptr) return false;
  m_pCodecCtx->width = width;
  m_pCodecCtx->height = height;
  m_pCodecCtx->thread_count = 1;
  // A stream may declare any picture size; pictures beyond the largest
  // output picture are refused instead of allocated.
  m_pCodecCtx->max_pixels = static_cast<int64_t>(kMaxSize) * kMaxSize;
  OptionalLock hold(m_pLock);
  return avcodec_open2(m_pCodecCtx, m_pCodec, nullptr) >= 0;
}

void CH264Decoder::CloseCodec() {
  if (m_pCodecCtx == nullptr) return;
  OptionalLock hold(m_pLock);
  avcodec_free_context(&m_pCodecCtx);
}

bool CH264Decoder::MakeOutPicture() {
  FreeOutPicture();
  const size_t bytes = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight) * 2;
  m_pOutPicture = av_frame_alloc();
  if (m_pOutPicture == nullptr) return false;
  auto* buffer = static_cast<uint8_t*>(core::Sys().malloc(bytes));
  if (buffer == nullptr) {
    av_frame_free(&m_pOutPicture);
    return false;
  }
  FillYuy2Black(buffer, bytes);
  m_pOutPicture->data[0] = buffer;
  m_pOutPicture->linesize[0] = m_nWidth * 2;
  m_pOutPicture->width = m_nWidth;
  m_pOutPicture->height = m_nHeight;
  m_pOutPicture->format = AV_PIX_FMT_YUYV422;
  m_nPackedWidth = 0;
  m_nPackedHeight = 0;
  return true;
}

void CH264Decoder::FreeOutPicture() {
  if (m_pOutPicture == nullptr) return;
  core::Sys().free(m_pOutPicture->data[0]);
  m_pOutPicture->data[0] = nullptr;
  av_frame_free(&m_pOutPicture);
}

int CH264Decoder::Decode(unsigned char* data, int length, unsigned char** picture) {
  if (!m_bReady || picture == nullptr) return -1;
  if (length <= 0) return 1;
  if (data == nullptr) return -1;
  av_fast_padded_malloc(&m_pPacketBuffer, &m_nPacketBufferSize, static_cast<size_t>(length));
  if (m_pPacketBuffer == nullptr) return -1;
  std::memcpy(m_pPacketBuffer, data, static_cast<size_t>(length));
  std::memset(m_pPacketBuffer + length, 0, kPacketPadding);
  m_pPacket->data = m_pPacketBuffer;
  m_pPacket->size = length;

  int result = avcodec_send_packet(m_pCodecCtx, m_pPacket);
  // libavcodec reports a record without a slice (parameter sets, SEI) as
  // invalid although it took what the record holds; such a record is fine.
  if (result < 0 && result != AVERROR(EAGAIN)) {
    return HasSlice(m_pPacketBuffer, static_cast<size_t>(length)) ? -1 : 1;
  }
  // Every picture the packet completes is packed; the caller sees the last.
  for (;;) {
    result = avcodec_receive_frame(m_pCodecCtx, m_pFrame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) return -1;
    const bool packed = PackFrame();
    av_frame_unref(m_pFrame);
    if (!packed) return -1;
    *picture = m_pOutPicture->data[0];
  }
  return 1;
}

bool CH264Decoder::PackFrame() {
  const int width = std::min(m_pFrame->width, m_nWidth);
  const int height = std::min(m_pFrame->height, m_nHeight);
  if (width <= 0 || height <= 0) return false;
  uint8_t* out = m_pOutPicture->data[0];
  const int outPitch = m_pOutPicture->linesize[0];
  if (width != m_nPackedWidth || height != m_nPackedHeight) {
    FillYuy2Black(out, static_cast<size_t>(outPitch) * static_cast<size_t>(m_nHeight));
    m_nPackedWidth = width;
    m_nPackedHeight = height;
  }
  const int format = m_pFrame->format;
  if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
    PackYuv420ToYuy2(m_pFrame->data[0], m_pFrame->linesize[0], m_pFrame->data[1], m_pFrame->linesize[1],
                     m_pFrame->data[2], m_pFrame->linesize[2], out, outPitch, width, height);
    return true;
  }
  // libswscale may write past the width it is given, so it converts into a
  // padded picture of its own and the rows are copied from there.
  if (m_pConvFrame == nullptr || m_pConvFrame->width != width || m_pConvFrame->height != height) {
    av_frame_free(&m_pConvFrame);
    m_pConvFrame = av_frame_alloc();
    if (m_pConvFrame == nullptr) return false;
    m_pConvFrame->width = width;
    m_pConvFrame->height = height;
    m_pConvFrame->format = AV_PIX_FMT_YUYV422;
    if (av_frame_get_buffer(m_pConvFrame, 0) < 0) {
      av_frame_free(&m_pConvFrame);
      return false;
    }
  }
  m_pSwsCtx = sws_getCachedContext(m_pSwsCtx, width, height, static_cast<AVPixelFormat>(format), width, height,
                                   AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
  if (m_pSwsCtx == nullptr) return false;
  if (sws_scale(m_pSwsCtx, m_pFrame->data, m_pFrame->linesize, 0, height, m_pConvFrame->data,
                m_pConvFrame->linesize) != height)
    return false;
  for (int r = 0; r < height; ++r)
    std::memcpy(out + static_cast<size_t>(r) * outPitch,
                m_pConvFrame->data[0] + static_cast<size_t>(r) * m_pConvFrame->linesize[0],
                static_cast<size_t>(width) * 2);
  return true;
}
