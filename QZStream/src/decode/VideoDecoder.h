// The video decoder base: one compressed video payload in, one YUY2 picture
// out.
//
// A client owns its decoder from CreateDecoder to DestroyDecoder. It opens the
// decoder with the stream's picture size (on the host's thread), then calls
// Decode for each video record on its decode thread; one thread at a time
// uses a decoder. The picture a decoder hands out lies in a buffer of the
// decoder: packed 4:2:2 (Y0 U Y1 V), pitch width x 2, valid until the next
// Decode, Resize or the decoder's destruction.
#pragma once

#include "core/sync.h"

class CVideoDecoder {
 public:
  CVideoDecoder() = default;
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;

  // Decodes one frame record's payload. 1 when the payload was taken (with or
  // without a picture coming out), -1 on a decode error. When a picture comes
  // out, *picture is set to it; otherwise *picture is left as the caller set
  // it. The base version returns 1.
  virtual int Decode(unsigned char* data, int length, unsigned char** picture);
  // Changes the picture size of an open decoder: 0 when the size is the one
  // it has, 1 when resized, -1 on failure. The base version returns 0.
  virtual int Resize(int width, int height);
  // Prepares the decoder for pictures of the given size; true when the codec
  // is ready. The base version returns true.
  virtual bool Open(int width, int height);
  virtual ~CVideoDecoder();
  // The lock taken around the codec's open and close; null locks nothing.
  virtual void SetLock(core::CriticalSection* lock);

 protected:
  core::CriticalSection* m_pLock = nullptr;  // set before Open, then read only
};

// A new decoder for a stream's codec type (nonzero: H.264, 0: MPEG-4 part 2)
// holding the process-wide decoder lock; null when memory runs out.
CVideoDecoder* CreateDecoder(int codecType);
// Destroys a decoder made by CreateDecoder; null is ignored.
void DestroyDecoder(CVideoDecoder* decoder);
