// CHiVoiceDecode: one voice-kit decoder state for type 35 (IMA ADPCM voice
// frames), turning one frame into 8,000 Hz 16-bit PCM for the wave player.
//
// The process has one (g_pHiVoiceDecode), used by the decode thread of the
// listened screen only; it has no lock.
#pragma once

#include "voice/voice.h"

class CHiVoiceDecode {
 public:
  // The size of the voice frames that an audio record carries.
  static constexpr int kFrameBytes = 168;

  CHiVoiceDecode();  // resets the state for type 35
  virtual ~CHiVoiceDecode();

  // Decodes the frame at `frame`, a block of `frameBytes` bytes, into
  // `samples` (room for HI_VOICE_MAX_SAMPLES; 321 for a 168-byte frame).
  // Returns 0 with *count = the number of samples, or a kit error code with
  // *count = 0; a frame whose length N claims more than `frameBytes` bytes
  // is refused with HI_ERR_VOICE_LENGTH.
  int DecodeFrame(const unsigned short* frame, short* samples, unsigned short* count,
                  int frameBytes = kFrameBytes);

 private:
  alignas(8) unsigned char m_DecState[HI_VOICE_STATE_BYTES];  // the kit's decoder state
};
