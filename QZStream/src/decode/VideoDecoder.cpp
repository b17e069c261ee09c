#include "decode/VideoDecoder.h"

#include <new>

#include "decode/DecoderLock.h"
#include "decode/H264Decoder.h"
#include "decode/Mpeg4Decoder.h"

int CVideoDecoder::Decode(unsigned char*, int, unsigned char**) { return 1; }

int CVideoDecoder::Resize(int, int) { return 0; }

bool CVideoDecoder::Open(int, int) { return true; }

CVideoDecoder::~CVideoDecoder() = default;

void CVideoDecoder::SetLock(core::CriticalSection* lock) { m_pLock = lock; }

CVideoDecoder* CreateDecoder(int codecType) {
  CVideoDecoder* decoder = nullptr;
  if (codecType != 0)
    decoder = new (std::nothrow) CH264Decoder;
  else
    decoder = new (std::nothrow) CMpeg4Decoder;
  if (decoder != nullptr) decoder->SetLock(g_pDecoderLock);
  return decoder;
}

void DestroyDecoder(CVideoDecoder* decoder) { delete decoder; }
