// The process-wide objects and the load and unload steps that other parts of
// the library provide.
#pragma once

#include <atomic>

class CDVRMontionVideo;

// Process attach, after CoInitialize: the audio objects, then the decoder lock.
void CreateAudioGlobals();
void CreateDecoderLock();
// Process detach, in this order, before CoUninitialize and WSACleanup.
void FreeAudioGlobals();
void DeleteDecoderLock();

// The host's motion video window (InitDllDVRMontionVideo); null = none. Read
// by every DVR decode thread.
extern std::atomic<CDVRMontionVideo*> g_pDVRMontionVideo;
