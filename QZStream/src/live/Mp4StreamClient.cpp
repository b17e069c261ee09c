/*
 * Builds and sets up the DVR live client. The constructor sizes the frame ring and resets the
 * shared state through InitData, which also picks up the global audio codec and player. The init
 * and motion calls pass on to LiveClientCommon, and view rights come from a per-camera bit mask.
 */
#include "Mp4StreamClient.h"

#include <cstdio>

#include "audio/AudioGlobals.h"
#include "client/CallGuard.h"
#include "live/LiveClientCommon.h"

namespace {

// A DVR entry grants the cameras whose bit is set, camera n on bit n mod 32.
bool DvrCameraAllowed(DWORD mask, int cameraId) { return (mask >> (static_cast<DWORD>(cameraId) & 31)) & 1; }

}  // namespace

CMp4StreamClient::CMp4StreamClient()
    : m_Socket(INVALID_SOCKET),
      m_pConnection(nullptr),
      m_StreamReply{},
      m_nCodecType(0),
      m_nSlotCount(DVR_RING_SLOTS),
      m_nSlotSize(DVR_RING_SLOT_SIZE),
      m_nFrameCount(0),
      m_nFlushState(FLUSH_NONE),
      m_bStreamChanged(0) {
  // InitData runs after the initialiser list, so the common reset and the flush and stream-change
  // flags end in the same state a later reinit leaves.
  InitData();
}

CMp4StreamClient::~CMp4StreamClient() { Stop(); }

void CMp4StreamClient::InitData() {
  LiveClientCommon::ResetData(*this);
  m_bHasAudio = 0;
  m_bDecoderReady = 0;
  m_nFlushState.Store(FLUSH_NONE);
  m_bStreamChanged.store(0);
  m_pACodec = g_pACodec;
  m_pAPlay = g_pAPlay;
}

int CMp4StreamClient::InitClient() { return LiveClientCommon::InitClient(*this); }

int CMp4StreamClient::Init(const char* host, int cameraId) { return LiveClientCommon::Init(*this, host, cameraId); }

void CMp4StreamClient::SetMontionFlag(int montion) { LiveClientCommon::SetMontionFlag(*this, montion); }

int CMp4StreamClient::GetRecordSchedule() try {
  char cameraId[16];
  // The %02d format pads the id, so camera 3 looks up schedule "03".
  std::snprintf(cameraId, sizeof cameraId, "%02d", m_nCameraID);
  return LoadSchedule(cameraId, 0);
} catch (...) {
  return CallFailed("GetRecordSchedule", 0);
}

void CMp4StreamClient::InitUserViewRight(_USERINFO* user) {
  if (user) m_UserInfo = *user;
  // A camera is allowed when bit n mod 32 of the DVR entry's mask is set, so camera 33 reads bit
  // 1. A null user keeps the stored user info.
  ApplyViewRight(user, RIGHT_ENTRY_DVR, DvrCameraAllowed, &m_bViewRight);
}

_SERVER_TYPE CMp4StreamClient::GetClientType() { return DVR_SERVER; }

int CMp4StreamClient::ReConnect() { return 1; }
unsigned int CMp4StreamClient::GetSocket() { return m_Socket; }

