// What the live clients' life asks of recording.
#pragma once

class CWriteDVRFile;
class CWriteQZCamFile;

// Closes the writer's file (the host hears MSG_RECORD_FILE_CLOSED) and
// destroys it; null is ignored. Called under the client lock.
void CloseDvrWriter(CWriteDVRFile* writer);
// The same for a camera's writer.
void CloseCamWriter(CWriteQZCamFile* writer);
