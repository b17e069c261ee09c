// The process-wide audio objects, made at process attach and freed at
// detach. Each may be null (an allocation failed); users skip a null one.
#pragma once

class CACodec;
class CAPlay;
class CHiVoiceDecode;

extern CACodec* g_pACodec;                // µ-law conversion buffer of the decode loops
extern CAPlay* g_pAPlay;                  // the one wave-output player
extern CHiVoiceDecode* g_pHiVoiceDecode;  // the one voice-frame decoder

// Makes the three objects (process attach); frees them and clears the
// pointers (process detach).
void CreateAudioGlobals();
void FreeAudioGlobals();
