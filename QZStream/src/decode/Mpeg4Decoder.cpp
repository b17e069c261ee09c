/*
 * Decodes MPEG-4 part 2 through the mrv codec library into a YUY2 output buffer that the adapter
 * owns. Open allocates a black buffer and opens the codec under the decoder lock. Decode feeds the
 * data to the codec call by call; after a call that parsed a VOL, FitStreamSize grows the buffer
 * or sets m_bWaitForVol, and while that is set only data from the next VOL start code on is fed.
 * Resize swaps the buffer, never for one below the stream's current picture.
 */
#include "decode/Mpeg4Decoder.h"

#include <algorithm>
#include <cstring>

#include "core/syscalls.h"
#include "decode/DecoderLock.h"
#include "decode/Yuy2Pack.h"

namespace {

// Two bytes a pixel; e.g. 704 x 576 gives 811,008 bytes.
size_t PictureBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 2; }

bool WithinLimit(int width, int height) {
  return width > 0 && height > 0 && width <= CMpeg4Decoder::kMaxSize && height <= CMpeg4Decoder::kMaxSize;
}

// Offset of the first VOL start code (00 00 01 20..2F), or -1.
int FindVol(const unsigned char* data, int length) {
  // Keeping i + 3 below length keeps the type byte inside the data; three bytes or fewer give -1.
  for (int i = 0; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20) return i;
  }
  return -1;
}

}  // namespace

CMpeg4Decoder::CMpeg4Decoder() {
  std::memset(&m_Context, 0, sizeof m_Context);
  std::memset(&m_Picture, 0, sizeof m_Picture);
}

CMpeg4Decoder::~CMpeg4Decoder() {
  core::Sys().free(m_pOutBuffer);
  CloseCodec();
}

void CMpeg4Decoder::CloseCodec() {
  OptionalLock hold(m_pLock);
  mrv_close(&m_Context);
  mrv_release_kernels();
  m_bOpened = false;
}

// The new buffer is allocated before the old one is freed, so a failure keeps the old buffer and
// its size.
bool CMpeg4Decoder::ReplaceBuffer(size_t bytes) {
  auto* buffer = static_cast<unsigned char*>(core::Sys().malloc(bytes));
  if (buffer == nullptr) return false;
  FillYuy2Black(buffer, bytes);
  core::Sys().free(m_pOutBuffer);
  m_pOutBuffer = buffer;
  m_nBufferSize = bytes;
  return true;
}

bool CMpeg4Decoder::Open(int width, int height) {
  if (width > kMaxSize || height > kMaxSize) return false;
  if (m_bOpened) CloseCodec();
  // Zero or negative dimensions add nothing: Open(0, 0) gets a buffer of kOpenBufferSize bytes.
  const size_t opened = width > 0 && height > 0 ? PictureBytes(width, height) : 0;
  if (!ReplaceBuffer(std::max(kOpenBufferSize, opened))) return false;
  // Cleared again so a reopen starts without the previous stream's width, height and last_parse.
  std::memset(&m_Context, 0, sizeof m_Context);
  std::memset(&m_Picture, 0, sizeof m_Picture);
  m_bWaitForVol = false;
  // No picture adjustment; the stream's first VOL header sets the size.
  m_Context.bit_rate = 512;
  m_Context.frame_rate = 25;
  m_Context.media_type = 0;
  m_Context.codec_id = MRV_ID_MPEG4_DECODER;
  m_Context.brightness = 0;
  m_Context.contrast = 128;
  m_Context.hue = 0;
  m_Context.saturation = 64;
  m_Picture.pixel_format = MRV_FMT_YUYV;
  OptionalLock hold(m_pLock);
  mrv_init_kernels(0);
  mrv_register_all();
  m_bOpened = mrv_open(&m_Context) >= 0;
  return m_bOpened;
}

void CMpeg4Decoder::FitStreamSize() {
  const int width = m_Context.width, height = m_Context.height;
  // WithinLimit runs first, so PictureBytes never sees an out-of-range size, and the buffer is
  // replaced only when it is too small.
  m_bWaitForVol = !WithinLimit(width, height) ||
                  (PictureBytes(width, height) > m_nBufferSize && !ReplaceBuffer(PictureBytes(width, height)));
}

int CMpeg4Decoder::Decode(unsigned char* data, int length, unsigned char** picture) {
  // Set before the early return, so the caller always gets the buffer.
  if (picture != nullptr) *picture = m_pOutBuffer;
  if (!m_bOpened || data == nullptr) return 1;
  while (length > 0) {
    if (m_bWaitForVol) {
      // Nothing but a VOL reaches the codec until one announces a size
      // that fits: a VOP would be written past the buffer.
      const int vol = FindVol(data, length);
      if (vol < 0) break;
      data += vol;
      length -= vol;
    }
    // Refreshed before every call because FitStreamSize or Resize may have moved the buffer or
    // changed the width.
    m_Picture.plane[0] = m_pOutBuffer;
    m_Picture.stride[0] = m_Context.width * 2;
    int consumed = 0;
    const int result = mrv_decode_video(&m_Context, &m_Picture, &consumed, data, length);
    if (m_Context.last_parse == -1) FitStreamSize();
    if (picture != nullptr) *picture = m_pOutBuffer;
    // A call that consumed nothing, or more than it was given, ends the loop.
    if (result <= 0 || consumed <= 0 || consumed > length) break;
    data += consumed;
    length -= consumed;
    if (m_Context.last_parse >= 0) break;
  }
  return 1;
}

int CMpeg4Decoder::Resize(int width, int height) {
  if (!WithinLimit(width, height)) return -1;
  size_t bytes = PictureBytes(width, height);
  // The stream's size keeps the buffer from shrinking: Resize(352, 288) during a 704 x 576 stream
  // still allocates 811,008 bytes.
  if (WithinLimit(m_Context.width, m_Context.height))
    bytes = std::max(bytes, PictureBytes(m_Context.width, m_Context.height));
  if (!ReplaceBuffer(bytes)) return -1;
  // A growth that failed may fit now.
  if (m_bWaitForVol) FitStreamSize();
  return 0;
}
