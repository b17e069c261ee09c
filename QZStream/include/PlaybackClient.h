// CPlaybackClient: a recording file played from disk on one screen.
#pragma once

#include "Client.h"
#include "core/compat.h"

class QZ_API CPlaybackClient : public CClient {
 public:
  CPlaybackClient();
  ~CPlaybackClient() override = 0;

  int InitClient() override = 0;
  int OnPlay() override = 0;
  int OnStop() override = 0;
  // `render` is the host's CVideoRender.
  virtual int InitClient(void* render, const char* path, int screenId) = 0;
  virtual void SwitchPlayScreen(int screenId);      // nothing
  virtual void SetPlayPosition(DWORD position);     // nothing
  virtual void SetPlayPositionBack(DWORD position); // nothing
  virtual DWORD GetCurrentStartTime();              // 0

  char* GetFilePath();
  DWORD GetPlayTotalTime();
  // The picture decoded last (YUY2), null before the first; while the file
  // plays, the play thread decodes the next one into the decoder's buffer.
  unsigned char* GetVideoData();

 protected:
  // m_pVideoData and m_dwPlayTotalTime are shared: every access goes through
  // LoadShared and StoreShared (AtomicField.h).
  char m_szFilePath[260];       // the recording file; the host writes (InitClient)
  unsigned char* m_pVideoData;  // last decoded YUY2 picture. Shared: the play thread writes, the host reads
  DWORD m_dwPlayTotalTime;      // ms. Shared: OnPlay and the play thread write, the host reads
};
