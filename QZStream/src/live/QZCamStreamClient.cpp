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
  m_bMontion = 1;
}

int CQZCamStreamClient::InitClient() { return 0; }

int CQZCamStreamClient::Init(const char* host, int cameraId) {
  if (host == nullptr) return 0;
  CopyTextField(m_szServerIP, host);
  m_nCameraID = cameraId;
  return 1;
}

void CQZCamStreamClient::SetMontionFlag(int montion) { m_bMontion = montion; }

int CQZCamStreamClient::GetRecordSchedule() { return LoadSchedule(nullptr, 1); }

// The camera client reads the host's record in place and keeps no copy.
void CQZCamStreamClient::InitUserViewRight(_USERINFO* user) {
  ApplyViewRight(user, RIGHT_ENTRY_QZCAM, CameraAllowed, &m_bViewRight);
}

_SERVER_TYPE CQZCamStreamClient::GetClientType() { return QZCAM_SERVER; }

unsigned int CQZCamStreamClient::GetSocket() { return m_Socket; }
