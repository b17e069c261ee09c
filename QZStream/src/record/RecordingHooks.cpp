// The writers are not built yet: closing one does nothing.
#include "record/RecordingHooks.h"

void CloseDvrWriter(CWriteDVRFile* writer) {}
void CloseCamWriter(CWriteQZCamFile* writer) {}
