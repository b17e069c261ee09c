// The camera client's data and its small operations.
#include "QZCamStreamClient.h"

#include <string.h>

#include "client/CallGuard.h"
#include "live/LiveClientCommon.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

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

// The password does not outlive the client in its memory.
CQZCamStreamClient::~CQZCamStreamClient() {
  OnStop();
  explicit_bzero(m_szPassword, sizeof m_szPassword);
}

void CQZCamStreamClient::InitData() {
  LiveClientCommon::ResetData(*this);
  m_pAPlay = nullptr;  // g_pAPlay
  m_dwLastDecodeTick = 0;
  m_pretime = {};
  m_curtime = {};
  StoreShared(m_bMontion, 1);
}

int CQZCamStreamClient::InitClient() { return Life::InitClient(*this); }

int CQZCamStreamClient::Init(const char* host, int cameraId) { return Life::Init(*this, host, cameraId); }

void CQZCamStreamClient::SetMontionFlag(int montion) { Life::SetMontionFlag(*this, montion); }

int CQZCamStreamClient::GetRecordSchedule() try { return LoadSchedule(nullptr, 1); } catch (...) {
  return CallFailed("GetRecordSchedule", 0);
}

// The camera client reads the host's record in place and keeps no copy.
void CQZCamStreamClient::InitUserViewRight(_USERINFO* user) {
  ApplyViewRight(user, RIGHT_ENTRY_QZCAM, CameraAllowed, &m_bViewRight);
}

_SERVER_TYPE CQZCamStreamClient::GetClientType() { return QZCAM_SERVER; }

unsigned int CQZCamStreamClient::GetSocket() { return m_Socket; }

void CQZCamStreamClient::GetRecordSavePath(unsigned short* path) { Life::RecorderOf(*this).GetSavePath(path); }
