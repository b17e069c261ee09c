// The decoder factory: the codec type of a stream reply picks the adapter.
#include <new>

#include "decode/DecoderLock.h"
#include "decode/H264Decoder.h"
#include "decode/Mpeg4Decoder.h"
#include "decode/VideoDecoder.h"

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
