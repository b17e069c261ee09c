// The load and unload steps that other parts of the library provide.
#pragma once

// Process attach, after CoInitialize: the audio objects, then the decoder lock.
void CreateAudioGlobals();
void CreateDecoderLock();
// Process detach, in this order, before CoUninitialize and WSACleanup.
void FreeAudioGlobals();
void DeleteDecoderLock();
