#include "QZCamStreamClient.h"

#include "client/TextField.h"
#include "live/LiveClientCommon.h"

namespace {

// A camera entry grants its camera with the value 1.
bool CameraAllowed(DWORD value, int cameraId) { return value == 1; }

}  // namespace

CQZCamStreamClient::CQZCamStreamClient()
    : m_Socket(INVALID_SOCKET),
      m_pConnection(nullptr),
      m_StreamReply{},
      m_nCodecType(0),
      m_nSlotCount(QZCAM_RING_SLOTS),
      m_nSlotSize(QZCAM_RING_SLOT_SIZE),
      m_nFrameCount(0),
      m_pretime{},
      m_begintime{},
      m_curtime{} {
  InitData();
}

CQZCamStreamClient::~CQZCamStreamClient() { OnStop(); }

void CQZCamStreamClient::InitData() {
  LiveClientCommon::ResetData(*this);
  m_pAPlay = nullptr;  // g_pAPlay
  m_dwLastDecodeTick = 0;
  m_pretime = {};
  m_curtime = {};
  StoreShared(m_bMontion, 1);
}

int CQZCamStreamClient::InitClient() { return 0; }

int CQZCamStreamClient::Init(const char* host, int cameraId) {
  if (host == nullptr) return 0;
  CopyTextField(m_szServerIP, host);
  m_nCameraID = cameraId;
  return 1;
}

void CQZCamStreamClient::SetMontionFlag(int montion) { StoreShared(m_bMontion, montion); }

int CQZCamStreamClient::GetRecordSchedule() { return LoadSchedule(nullptr, 1); }

// The camera client reads the host's record in place and keeps no copy.
void CQZCamStreamClient::InitUserViewRight(_USERINFO* user) {
  ApplyViewRight(user, RIGHT_ENTRY_QZCAM, CameraAllowed, &m_bViewRight);
}

_SERVER_TYPE CQZCamStreamClient::GetClientType() { return QZCAM_SERVER; }

unsigned int CQZCamStreamClient::GetSocket() { return m_Socket; }

// Not built yet: each gives its failure result and changes nothing.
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
void CQZCamStreamClient::HandOffRecord(const BYTE*, size_t, const _FRAME_HEAD&) { WaitForRecordEvent(); }
DWORD CQZCamStreamClient::GetSleepTime(DWORD timeStamp) { return 0; }
int CQZCamStreamClient::OclockSharp() { return 0; }
int CQZCamStreamClient::BeginMontion(int motion, int key) { return 0; }
int CQZCamStreamClient::IsMontion() { return 0; }
