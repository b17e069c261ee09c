// CMp4PlaybackClient: plays one recording file (.dvf) from the local disk.
//
// The host's thread calls every public operation and steers the play thread
// through the play state (2 play, 1 pause, 4 single step, 0 stop) and rate.
// The play thread is the only reader of the file and the only user of the
// decoder and the font.
#pragma once

#include "PlaybackClient.h"
#include "StreamRecords.h"
#include "core/compat.h"
#include "core/file.h"
#include "core/thread.h"

class CVideoRender;
class CVideoDecoder;
class CFont_Number;
class CACodec;
class CAPlay;

// The largest video payload a recording file may hold.
constexpr int PLAYBACK_PAYLOAD_SIZE = 1622016;

class QZ_API CMp4PlaybackClient : public CPlaybackClient {
 public:
  CMp4PlaybackClient();
  ~CMp4PlaybackClient() override;

  using CPlaybackClient::InitClient;

  int InitClient() override;  // nothing: 1
  int OnPlay() override;
  int OnStop() override;
  int InitClient(void* render, const char* path, int screenId) override;
  void SwitchPlayScreen(int screenId) override;
  void SetPlayPosition(DWORD position) override;
  void SetPlayPositionBack(DWORD position) override;
  DWORD GetCurrentStartTime() override;

  void SetVideoRender(CVideoRender* render);
  void SetAudioCodec(CACodec* codec);
  void SetAudioPlay(CAPlay* play);
  void SetListenScreenID(int* screenId);
  // The text after the last '\' of `path`, as UTF-16, into `name`; a path
  // without one leaves `name` untouched.
  void GetFileName(const char* path, unsigned short* name);
  // Plays one record; 0 ends the play thread.
  int DecodeFileStream();

  static unsigned int PlayThreadProc(void* client);

 protected:
  DWORD GetSleepTime(DWORD timeStamp);

  CVideoRender* m_pVideoRender;    // the host's display object, not owned
  CVideoDecoder* m_pDecoder;       // owned
  CFont_Number* m_pFont;           // time-stamp overlay font, owned
  BYTE m_FileHead[STREAM_REPLY_SIZE];   // head of the file, read by OnPlay
  BYTE m_FrameHead[18];            // head of the record being played
  BYTE m_Payload[PLAYBACK_PAYLOAD_SIZE];         // payload of the current video record
  DWORD m_dwLastTimeStamp;         // previous video time stamp, for pacing
  core::File m_File;               // the open recording file
  int m_bHasAudio;                 // an audio record was read
  core::WorkerThread* m_hPlayThread;  // null when none
  CACodec* m_pACodec;              // the host's conversion buffer, not owned
  CAPlay* m_pAPlay;                // the host's player, not owned
  int* m_pListenScreenID;          // the host's listened-screen variable, not owned
};
