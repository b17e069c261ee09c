// Operations of the concrete clients that do nothing yet: each gives its
// failure result and changes nothing. A client made now can be created,
// queried for its kind, rights and schedule, and freed.
#include "Mp4FileStreamClient.h"
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "record/RecordingHooks.h"

// CMp4StreamClient
void CMp4StreamClient::BeginRecord() {}
void CMp4StreamClient::StopRecord() {}
void CMp4StreamClient::GetRecordSavePath(unsigned short* path) {
  if (path) path[0] = 0;
}
int CMp4StreamClient::WaitForRecordEvent() { return 0; }
int CMp4StreamClient::OclockSharp() { return 0; }

// Recording, as the live clients call it.
void CloseDvrWriter(CWriteDVRFile* writer) {}
void CloseCamWriter(CWriteQZCamFile* writer) {}

// CMp4FileStreamClient
int CMp4FileStreamClient::OnConnect() { return 0; }
void CMp4FileStreamClient::BeginRecord() {}
void CMp4FileStreamClient::ServerClosed() {}
void CMp4FileStreamClient::GetFileName(const char* path, unsigned short* name) {}

// CQZCamStreamClient
int CQZCamStreamClient::OnConnect() { return 0; }
int CQZCamStreamClient::OnValidateUser() { return 0; }
int CQZCamStreamClient::DecodeStream() { return 0; }
void CQZCamStreamClient::BeginRecord() {}
void CQZCamStreamClient::StopRecord() {}
void CQZCamStreamClient::GetRecordSavePath(unsigned short* path) {
  if (path) path[0] = 0;
}
int CQZCamStreamClient::ConnectToServer(int port) { return 0; }
int CQZCamStreamClient::WaitForRecordEvent() { return 0; }
DWORD CQZCamStreamClient::GetSleepTime(DWORD timeStamp) { return 0; }
int CQZCamStreamClient::OclockSharp() { return 0; }
int CQZCamStreamClient::BeginMontion(int motion, int key) { return 0; }
int CQZCamStreamClient::IsMontion() { return 0; }
