// The MPEG-4 part 2 decoder adapter: the system's own codec library decodes
// each VOP and writes it as YUY2 straight into the adapter's output buffer.
//
// The codec learns the picture size from the stream's VOL headers, not from
// Open: after every codec call that parsed a VOL the adapter makes sure the
// buffer holds a picture of the announced size before the next call. A size
// of up to kMaxSize x kMaxSize grows the buffer (a new black one, allocated
// before the old one is freed); a larger size, or a growth that cannot be
// allocated, stops decoding: Decode then hands out the previous picture until
// a VOL of a size that fits arrives. Only Resize ever shrinks the buffer, and
// not below the size given to it, so a display that copies the channel's size
// out of it stays inside it.
//
// Open and destruction run on the host's thread; Decode on one decode thread
// at a time. The codec's kernel choice, registration, open and close run under
// the decoder lock, since they write the codec library's process-wide data.
#pragma once

#include <cstddef>

#include "decode/VideoDecoder.h"
#include "mrv/codec.h"

class CMpeg4Decoder : public CVideoDecoder {
 public:
  static constexpr int kMaxSize = 4096;
  // The buffer that Open allocates at least: room for 3,649,536 pixels.
  static constexpr size_t kOpenBufferSize = 7299072;

  CMpeg4Decoder();
  ~CMpeg4Decoder() override;

  // Always 1. *picture is set to the output buffer before anything is
  // decoded; it holds the last picture delivered (black before the first).
  int Decode(unsigned char* data, int length, unsigned char** picture) override;
  // A new black buffer for width x height, but never smaller than the
  // stream's current picture: 0, or -1 for a size outside 1..kMaxSize or
  // when the buffer cannot be had (the old one is kept).
  int Resize(int width, int height) override;
  // The size only bounds the buffer from below; false for a dimension above
  // kMaxSize, when the buffer cannot be had or the codec does not open.
  bool Open(int width, int height) override;

 private:
  // Replaces the output buffer with a black one of `bytes`; false, with the
  // current buffer kept, when it cannot be allocated.
  bool ReplaceBuffer(size_t bytes);
  // After a call that left last_parse at -1: grows the buffer to the size the
  // context announces, or stops decoding when it cannot.
  void FitStreamSize();
  void CloseCodec();

  mrv_codec_context m_Context;       // zeroed by the constructor
  mrv_picture m_Picture;             // zeroed by the constructor
  unsigned char* m_pOutBuffer = nullptr;  // owned

  size_t m_nBufferSize = 0;   // bytes of m_pOutBuffer
  bool m_bOpened = false;     // mrv_open succeeded
  bool m_bWaitForVol = false;  // the announced picture does not fit the buffer
};
