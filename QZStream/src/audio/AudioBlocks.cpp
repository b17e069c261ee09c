/*
 * Splits an audio record into 168-byte blocks and hands each to the wave player, either decoding
 * voice frames through the shared decoder or expanding µ-law through the codec. It also reports
 * how full the player's queue is. PlayAudioBlocks takes min(6, length / 168) blocks: 1000 bytes
 * give 5, 2000 give 6, and a tail shorter than a block is ignored.
 */
#include "audio/AudioBlocks.h"

#include <algorithm>
#include <cstring>

#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/AudioGlobals.h"
#include "audio/HiVoiceDecode.h"
#include "voice/voice.h"

namespace {

constexpr int AUDIO_BLOCK_BYTES = 168;
constexpr int AUDIO_BLOCKS = 6;

}  // namespace

int PlayAudioBlocks(CACodec* codec, CAPlay* player, int codecType, const BYTE* payload, DWORD length) {
  if (player == nullptr || payload == nullptr) return 0;
  const int blocks = static_cast<int>(std::min<DWORD>(AUDIO_BLOCKS, length / AUDIO_BLOCK_BYTES));
  int sounded = 0;
  for (int i = 0; i < blocks; ++i) {
    const BYTE* block = payload + static_cast<size_t>(i) * AUDIO_BLOCK_BYTES;
    if (codecType == 1) {
      CHiVoiceDecode* voice = g_pHiVoiceDecode;
      // A missing decoder or codec ends the loop, returning the number of blocks already sounded.
      if (voice == nullptr) return sounded;
      // The block is copied into an array of 16-bit words, the decoder's frame type; the 84 words
      // hold exactly one block.
      unsigned short frame[AUDIO_BLOCK_BYTES / 2];
      std::memcpy(frame, block, sizeof frame);
      short samples[HI_VOICE_MAX_SAMPLES];
      unsigned short count = 0;
      // A frame that claims more than its block is refused and not played.
      if (voice->DecodeFrame(frame, samples, &count, AUDIO_BLOCK_BYTES) != 0 || count == 0) continue;
      // count is in samples and the player takes bytes, two per 16-bit sample.
      player->QueueBlock(samples, count * 2);
    } else {
      if (codec == nullptr) return sounded;
      const int count = codec->ExpandMuLaw(block, AUDIO_BLOCK_BYTES);
      player->QueueBlock(codec->m_sOutput, count * 2);
    }
    ++sounded;
  }
  return sounded;
}

int QueuedAudioBuffers(CAPlay* player) {
  if (player == nullptr) return -1;
  return CAPlay::kBufferCount - static_cast<int>(player->m_nFreeCount.load());
}
