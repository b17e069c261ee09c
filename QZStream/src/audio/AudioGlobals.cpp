#include "audio/AudioGlobals.h"

#include <new>

#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/HiVoiceDecode.h"
#include "wave/wave.h"

CACodec* g_pACodec = nullptr;
CAPlay* g_pAPlay = nullptr;
CHiVoiceDecode* g_pHiVoiceDecode = nullptr;

// With no wave device the player opens nothing and simply never plays.
// This runs under the dynamic loader's lock: an SDL device is left to the
// player's first block (see OpenPlaybackAtFirstBlock), any other opens now.
void CreateAudioGlobals() {
  g_pACodec = new (std::nothrow) CACodec();
  g_pAPlay = new (std::nothrow) CAPlay();
  g_pHiVoiceDecode = new (std::nothrow) CHiVoiceDecode();
  if (g_pAPlay) {
    g_pAPlay->m_nFreeCount = CAPlay::kBufferCount;
    g_pAPlay->m_nWriteIndex = 0;
    if (wave::BackendToOpen() == wave::Backend::Sdl) {
      g_pAPlay->OpenPlaybackAtFirstBlock(1);
    } else {
      g_pAPlay->OpenPlayback(1);
    }
  }
}

void FreeAudioGlobals() {
  delete g_pACodec;
  g_pACodec = nullptr;
  if (g_pAPlay) {
    g_pAPlay->Close();
    delete g_pAPlay;
    g_pAPlay = nullptr;
  }
  delete g_pHiVoiceDecode;
  g_pHiVoiceDecode = nullptr;
}
