/*
 * Keeps a recording client's file path, picture pointer and total time. The time and the pointer
 * are read through atomic loads, and the path buffer is handed out as is.
 */
#include "PlaybackClient.h"

#include "client/AtomicField.h"

CPlaybackClient::CPlaybackClient() : m_szFilePath{}, m_pVideoData(nullptr), m_dwPlayTotalTime(0) {}

CPlaybackClient::~CPlaybackClient() = default;

void CPlaybackClient::SwitchPlayScreen(int screenId) {}
void CPlaybackClient::SetPlayPosition(DWORD position) {}
void CPlaybackClient::SetPlayPositionBack(DWORD position) {}
DWORD CPlaybackClient::GetCurrentStartTime() { return 0; }

char* CPlaybackClient::GetFilePath() { return m_szFilePath; }
DWORD CPlaybackClient::GetPlayTotalTime() { return LoadShared(m_dwPlayTotalTime); }
unsigned char* CPlaybackClient::GetVideoData() { return LoadShared(m_pVideoData); }
