#include "ProcessGlobals.h"

// Filled by the audio output: the CACodec buffer, the CAPlay player and the
// voice decoder. Until then the globals stay null and every user skips them.
void CreateAudioGlobals() {}
void FreeAudioGlobals() {}
