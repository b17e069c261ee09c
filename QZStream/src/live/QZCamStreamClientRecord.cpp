// Recording and motion-triggered recording in the camera client.
//
// Recording goes through the record control that all live clients share
// (record/RecordControl.h). In motion mode the receive thread checks every
// complete frame before it goes to the writer (BeginMontion): in a motion
// hour of the schedule, motion keeps the recording going and a key frame with
// motion begins a new one; more than 10 whole seconds without motion stop it.
//
// m_pretime and m_curtime are written by the receive thread and by the
// host's BeginRecord and StopRecord; they are read and written under
// m_csRecord, which is never held across a call.

#include "QZCamStreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "core/clock.h"
#include "live/LiveClientCommon.h"
#include "live/MicrosecondTime.h"
#include "log/DebugLog.h"
#include "record/RecordControl.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

namespace {

// More whole seconds than this without motion end a motion recording.
constexpr DWORD MOTION_HOLD_SECONDS = 10;

RecordKind CameraRecordKind() {
  RecordKind kind;
  kind.recordFileType = RECORD_FILE_REALTIME;
  kind.beginLog = LOG_BEGIN_RECORD;
  kind.stopLog = LOG_STOP_RECORD;
  return kind;
}

}  // namespace

void CQZCamStreamClient::BeginRecord() try {
  if (!Life::ReadyToRecord(*this)) return;
  if (!Life::RecorderOf(*this, CameraRecordKind()).Begin(Life::RecordSourceOf(*this), Life::RecordStreamOf(*this))) {
    return;
  }
  // A receive thread that ended meanwhile closed no file made after its
  // end: this one is closed here.
  if (!Life::CanStream(*this)) {
    StopRecord();
    return;
  }
  const _MICRO_TIME now = GetMicrosecondTime();
  core::CsLock lock(m_csRecord);
  m_curtime = now;
} catch (...) {
  CallFailed("BeginRecord");
}

void CQZCamStreamClient::StopRecord() try {
  if (!Life::RecorderOf(*this, CameraRecordKind()).Stop()) return;
  StoreShared(m_nRecordType, 0);
  core::CsLock lock(m_csRecord);
  m_pretime = {};
  m_curtime = {};
} catch (...) {
  CallFailed("StopRecord");
}

int CQZCamStreamClient::WaitForRecordEvent() { return Life::RecorderOf(*this).WaitForRecordEvent(); }

int CQZCamStreamClient::OclockSharp() { return Life::RecorderOf(*this).OclockSharp(); }

void CQZCamStreamClient::HandOffRecord(const BYTE* record, size_t length, const _FRAME_HEAD& head) {
  Life::RecorderOf(*this).HandOff(record, length, head, Life::RecordStreamOf(*this));
}

int CQZCamStreamClient::IsMontion() {
  const core::SystemTime local = core::GetClock().LocalTime();
  return GetScheduleRecordState(local.dayOfWeek, local.hour) == SCHEDULE_MONTION ? 1 : 0;
}

int CQZCamStreamClient::BeginMontion(int motion, int key) {
  DWORD gap;
  if (!IsMontion()) {
    {
      core::CsLock lock(m_csRecord);
      gap = m_curtime.dwSeconds - m_pretime.dwSeconds;
    }
    if (gap > MOTION_HOLD_SECONDS) {
      StopRecord();
      return 0;
    }
    return 1;
  }
  const _MICRO_TIME now = GetMicrosecondTime();
  {
    core::CsLock lock(m_csRecord);
    m_curtime = now;
  }
  const int hasBegun = LoadShared(m_bHasBeginRecor);
  if (motion == 1) {
    WriteDebugLogFormat(LOG_MOTION_FLAG, key, hasBegun);
    if (!hasBegun) {
      if (key != 1) return 0;
      BeginRecord();  // a new file; its first key frame is this one
    }
    {
      core::CsLock lock(m_csRecord);
      m_pretime = m_curtime;
    }
    WriteDebugLogFormat(LOG_MOTION_KEPT, 1);
    return 1;
  }
  {
    core::CsLock lock(m_csRecord);
    if (!hasBegun) m_pretime = m_curtime;
    gap = m_curtime.dwSeconds - m_pretime.dwSeconds;
  }
  WriteDebugLogFormat(LOG_NO_MOTION, motion);
  WriteDebugLogFormat(LOG_MOTION_GAP, static_cast<int>(gap));
  if (gap > MOTION_HOLD_SECONDS) {
    StopRecord();
    return 0;
  }
  return 1;
}
