#include "ProcessGlobals.h"

// Filled by the video decoder adapters: the one lock every decoder receives.
void CreateDecoderLock() {}
void DeleteDecoderLock() {}
