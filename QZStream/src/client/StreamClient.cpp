/*
 * Holds a live stream client's connection, recording and rights state, shared across threads
 * through the atomic helpers for scalar flags and pointers. The constructor allocates the client
 * info record and the destructor frees it. The recording calls pair the record type with the
 * parameterless BeginRecord and StopRecord. ApplyViewRight sets both the caller's view right and
 * the client state from a user's right entries.
 */
#include "StreamClient.h"

#include <cstring>

#include "client/AtomicField.h"
#include "client/TextField.h"
#include "core/clock.h"

CStreamClient::CStreamClient()
    : m_nCameraID(0),
      m_nPort(0),
      m_nClientState(CLIENT_NORMAL),
      m_nRecordType(0),
      m_pListenScreenID(nullptr),
      m_szUser{},
      m_szPassword{},
      m_szRecordSaveDir{},
      m_szServerName{},
      m_szServerIP{},
      m_szSchedule{},
      m_pVideoData(nullptr),
      m_bDisconnect(0),
      m_bRecord(0),
      m_bStarted(0),
      m_bMontion(0),
      m_dwMarkID(0xFFFFFFFFu),
      m_bReceiveData(0),
      m_pStreamClientInfo(nullptr),
      m_UserInfo{},
      m_bRecordFileOpen(0),
      m_nRecordStops(0),
      m_bScheduleUnread(0),
      m_bScheduleFailTold(0),
      m_nScheduleFailHour(0),
      m_dwScheduleKey(0) {
  // Plain new throws std::bad_alloc when memory runs out, so a constructed client always has its
  // info record; the third field is the clock's Unix seconds at creation.
  m_pStreamClientInfo =
      new _STREAM_CLIENT_INFO{0, 1, static_cast<DWORD>(core::GetClock().UnixSeconds())};
}

CStreamClient::~CStreamClient() {
  delete m_pStreamClientInfo;
  m_pStreamClientInfo = nullptr;
}

int CStreamClient::OnValidateUser() { return 0; }

void CStreamClient::BeginRecord(int recordType) {
  // The type is stored first so that BeginRecord() runs with the new type; StopRecord below stops
  // under the old type and stores the new one afterwards.
  StoreShared(m_nRecordType, recordType);
  BeginRecord();
}

void CStreamClient::StopRecord(int recordType) {
  StopRecord();
  StoreShared(m_nRecordType, recordType);
}

void CStreamClient::SwitchPlayScreen(int screenId) {}
int CStreamClient::CreateVideoRender() { return 0; }
void CStreamClient::SetStreamId(_STREAM_ID_ streamId) {}
void CStreamClient::InitData() {}

void CStreamClient::SetReceiveDataFlag(int receive) { StoreShared(m_bReceiveData, receive); }
int CStreamClient::GetCameraID() { return m_nCameraID; }
int CStreamClient::OnGetPort() { return m_nPort; }
DWORD CStreamClient::OnGetMarkID() { return LoadShared(m_dwMarkID); }
void CStreamClient::SetRecordFlag(int record) { StoreShared(m_bRecord, record); }
// A file left open while the record flag is cleared gets no records.
int CStreamClient::IsRecording() {
  return LoadShared(m_bRecord) != 0 && LoadShared(m_bRecordFileOpen) != 0 ? 1 : 0;
}
char* CStreamClient::GetServerName() { return m_szServerName; }
char* CStreamClient::GetServerIP() { return m_szServerIP; }
void CStreamClient::SetServerName(const char* name) { CopyTextField(m_szServerName, name); }
void CStreamClient::SetRecordSaveDir(const char* dir) { CopyTextField(m_szRecordSaveDir, dir); }

void CStreamClient::SetUserAndPassword(const char* user, const char* password) {
  CopyTextField(m_szUser, user);
  CopyTextField(m_szPassword, password);
}

void CStreamClient::SetListenScreenID(int* screenId) { StoreShared(m_pListenScreenID, screenId); }
unsigned char* CStreamClient::GetVideoData() { return LoadShared(m_pVideoData); }
int CStreamClient::GetDisconnectFlag() { return LoadShared(m_bDisconnect); }
int CStreamClient::GetClientState() { return LoadShared(m_nClientState); }
int CStreamClient::GetRecordType() { return LoadShared(m_nRecordType); }
void CStreamClient::SetRecordType(int recordType) { StoreShared(m_nRecordType, recordType); }
int CStreamClient::HasStartClient() { return m_bStarted; }
_STREAM_CLIENT_INFO* CStreamClient::GetStreamClientInfo() { return m_pStreamClientInfo; }

void CStreamClient::ApplyViewRight(const _USERINFO* user, BYTE kind, bool (*pass)(DWORD value, int cameraId),
                                   int* viewRight) {
  // A null user clears the right and marks the client as having none.
  if (user == nullptr) {
    StoreShared(*viewRight, 0);
    StoreShared(m_nClientState, CLIENT_NO_RIGHT);
    return;
  }
  // An unrestricted user, or one whose entry list is null, gets the right whatever the entries
  // would say.
  if (user->dwWords[USERINFO_RESTRICTED_WORD] == 0 || user->pRightEntries == nullptr) {
    StoreShared(*viewRight, 1);
    StoreShared(m_nClientState, CLIENT_NORMAL);
    return;
  }
  // The count comes from the user's word; a count of zero, or one that reads negative as a LONG,
  // runs no entry and leaves the right unchanged.
  const LONG count = static_cast<LONG>(user->dwWords[USERINFO_ENTRY_COUNT_WORD]);
  for (LONG i = 0; i < count; ++i) {
    const _RIGHT_ENTRY& entry = user->pRightEntries[i];
    // Only the first entry of this kind whose host matches the server IP decides, with hosts
    // compared up to the host field's size; pass gets that entry's value and the camera id.
    if (entry.byKind != kind || std::strncmp(entry.szHost, m_szServerIP, sizeof entry.szHost) != 0) continue;
    const bool allowed = pass(entry.dwValue, m_nCameraID);
    StoreShared(*viewRight, allowed ? 1 : 0);
    StoreShared(m_nClientState, allowed ? CLIENT_NORMAL : CLIENT_NO_RIGHT);
    return;
  }
  // No entry for this server (or none at all): the right stays as it was.
}
