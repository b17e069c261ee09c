#include "audio/AudioGlobals.h"

#include <new>

#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/HiVoiceDecode.h"

CACodec* g_pACodec = nullptr;
CAPlay* g_pAPlay = nullptr;
CHiVoiceDecode* g_pHiVoiceDecode = nullptr;

// With no wave device the player opens nothing and simply never plays.
void CreateAudioGlobals() {
  g_pACodec = new (std::nothrow) CACodec();
  g_pAPlay = new (std::nothrow) CAPlay();
  g_pHiVoiceDecode = new (std::nothrow) CHiVoiceDecode();
  if (g_pAPlay) {
    g_pAPlay->m_nFreeCount = CAPlay::kBufferCount;
    g_pAPlay->m_nWriteIndex = 0;
    g_pAPlay->OpenPlayback(1);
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
