// Recording in the DVR live and remote-file clients: BeginRecord,
// StopRecord and the hand-off of every complete record, through the record
// control that all live clients share (record/RecordControl.h, which also
// gives the states and the locks). The remote-file client differs only in
// its record file type.
#include "Mp4StreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "live/LiveClientCommon.h"
#include "record/RecordControl.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

void CMp4StreamClient::BeginRecordAs(int recordFileType, bool whileStarted) try {
  if (!Life::ReadyToRecord(*this)) return;
  RecordKind kind;
  kind.recordFileType = recordFileType;
  Life::RecorderOf(*this, kind).Begin(Life::RecordSourceOf(*this), Life::RecordStreamOf(*this), whileStarted);
  // A receive thread that ended meanwhile closed no file made after its
  // end: this one is closed here.
  if (!Life::CanStream(*this)) StopRecord();
} catch (...) {
  CallFailed("BeginRecord");
}

void CMp4StreamClient::BeginRecord() { BeginRecordAs(RECORD_FILE_REALTIME); }

void CMp4StreamClient::StopRecord() try {
  if (Life::RecorderOf(*this).Stop()) StoreShared(m_nRecordType, 0);
} catch (...) {
  CallFailed("StopRecord");
}

void CMp4StreamClient::GetRecordSavePath(unsigned short* path) { Life::RecorderOf(*this).GetSavePath(path); }

int CMp4StreamClient::WaitForRecordEvent() { return Life::RecorderOf(*this).WaitForRecordEvent(); }

int CMp4StreamClient::OclockSharp() { return Life::RecorderOf(*this).OclockSharp(); }

// The stream of the record: a reconnect or a stream switch that changed it
// starts a new file at the next key frame.
void CMp4StreamClient::HandOffRecord(const BYTE* record, size_t length, const _FRAME_HEAD& head) {
  Life::RecorderOf(*this).HandOff(record, length, head, Life::RecordStreamOf(*this, &head));
}
