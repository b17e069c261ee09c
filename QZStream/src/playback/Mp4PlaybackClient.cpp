#include "Mp4PlaybackClient.h"

#include <cstring>

CMp4PlaybackClient::CMp4PlaybackClient()
    : m_pVideoRender(nullptr),
      m_pDecoder(nullptr),
      m_pFont(nullptr),
      m_dwLastTimeStamp(0),
      m_bHasAudio(0),
      m_hPlayThread(nullptr),
      m_pACodec(nullptr),
      m_pAPlay(nullptr),
      m_pListenScreenID(nullptr) {
  std::memset(m_FileHead, 0, sizeof m_FileHead);
  std::memset(m_FrameHead, 0, sizeof m_FrameHead);
}

CMp4PlaybackClient::~CMp4PlaybackClient() { OnStop(); }

int CMp4PlaybackClient::InitClient() { return 1; }
void CMp4PlaybackClient::SetPlayPosition(DWORD position) {}
void CMp4PlaybackClient::SetPlayPositionBack(DWORD position) {}
void CMp4PlaybackClient::SetAudioCodec(CACodec* codec) { m_pACodec = codec; }
void CMp4PlaybackClient::SetAudioPlay(CAPlay* play) { m_pAPlay = play; }
void CMp4PlaybackClient::SetListenScreenID(int* screenId) { m_pListenScreenID = screenId; }
