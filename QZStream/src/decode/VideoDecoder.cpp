/*
 * Base-class defaults: Decode takes any payload and returns 1, Resize returns 0, Open succeeds,
 * and SetLock stores the lock.
 */
#include "decode/VideoDecoder.h"

int CVideoDecoder::Decode(unsigned char*, int, unsigned char**) { return 1; }

int CVideoDecoder::Resize(int, int) { return 0; }

bool CVideoDecoder::Open(int, int) { return true; }

CVideoDecoder::~CVideoDecoder() = default;

void CVideoDecoder::SetLock(core::CriticalSection* lock) { m_pLock = lock; }
