#include "VideoDecoder.h"

#include <new>

#include "DecoderLock.h"
#include "H264Decoder.h"

int CVideoDecoder::Decode(unsigned char*, int, unsigned char**) { return 1; }

int CVideoDecoder::Resize(int, int) { return 0; }

bool CVideoDecoder::Open(int, int) { return true; }

CVideoDecoder::~CVideoDecoder() = default;

void CVideoDecoder::SetLock(core::CriticalSection* lock) { m_pLock = lock; }

namespace {

// Stands for the MPEG-4 part 2 adapter while the codec library is not part of
// the build: it never opens, so a client of such a stream receives and
// records but shows nothing.
class CMissingCodecDecoder : public CVideoDecoder {
 public:
  bool Open(int, int) override { return false; }
  int Decode(unsigned char*, int, unsigned char**) override { return -1; }
};

CVideoDecoder* NewMpeg4Decoder() { return new (std::nothrow) CMissingCodecDecoder; }

}  // namespace

CVideoDecoder* CreateDecoder(int codecType) {
  CVideoDecoder* decoder = codecType != 0 ? new (std::nothrow) CH264Decoder : NewMpeg4Decoder();
  if (decoder != nullptr) decoder->SetLock(g_pDecoderLock);
  return decoder;
}

void DestroyDecoder(CVideoDecoder* decoder) { delete decoder; }
