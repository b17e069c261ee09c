// The process-wide objects and the load and unload steps that other parts of
// the library provide.
#pragma once

// Process attach, after CoInitialize: CreateAudioGlobals, then
// CreateDecoderLock. Process detach, in this order, before CoUninitialize and
// WSACleanup: FreeAudioGlobals, then DeleteDecoderLock.
#include "audio/AudioGlobals.h"
#include "decode/DecoderLock.h"
