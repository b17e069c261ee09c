/*
 * Wraps one voice-kit decoder state and checks a frame's claimed length against its block before
 * the kit decodes it.
 */
#include "audio/HiVoiceDecode.h"

#include <cstdio>

#include "core/debug.h"

CHiVoiceDecode::CHiVoiceDecode() { HI_VOICE_DecReset(m_DecState, HI_VOICE_CODEC_IMA_ADPCM); }

CHiVoiceDecode::~CHiVoiceDecode() = default;

int CHiVoiceDecode::DecodeFrame(const unsigned short* frame, short* samples, unsigned short* count,
                                int frameBytes) {
  // Without a frame, a count or even a 4-byte head, the frame goes to the kit unchecked.
  if (!frame || !count || frameBytes < 4) return HI_VOICE_DecodeFrame(m_DecState, frame, samples, count);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(frame);
  const int n = bytes[2];
  *count = static_cast<unsigned short>(n);
  char line[32];
  std::snprintf(line, sizeof line, "len: %d\n", n);
  core::OutputDebugText(line);
  // The length is read as 4 + 2N bytes: with 168 bytes, N = 82 fits (4 + 164), while N = 83 needs
  // 170 and is refused.
  if (4 + 2 * n > frameBytes) {
    *count = 0;
    return HI_ERR_VOICE_LENGTH;
  }
  return HI_VOICE_DecodeFrame(m_DecState, frame, samples, count);
}
