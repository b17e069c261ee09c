/*
 * Owns the process-wide decoder lock: made at load only while none exists, deleted and set back to
 * null at unload.
 */
#include "DecoderLock.h"

#include <new>

#include "ProcessGlobals.h"

core::CriticalSection* g_pDecoderLock = nullptr;

void CreateDecoderLock() {
  if (g_pDecoderLock == nullptr) g_pDecoderLock = new (std::nothrow) core::CriticalSection;
}

void DeleteDecoderLock() {
  delete g_pDecoderLock;
  g_pDecoderLock = nullptr;
}
