// CMp4PlaybackClient: plays one recording file (.dvf) from the local disk.
//
// Life: InitClient(render, path, screen), the audio setters, OnPlay (once:
// the file is opened and its head read, the display channel and the decoder
// made, the play thread started), then play state and rate changes, OnStop,
// destruction through the factory manager. The play thread reads records in
// file order, waits between pictures as their time stamps and the rate say,
// stamps each picture with its date and time and draws it; the listened
// screen's audio goes to the host's player, and while it plays there the
// pictures keep pace with it. At the end of the file (or of its last
// complete record) the state becomes PLAY_STOPPED and the host hears
// MSG_PLAYBACK_END.
//
// Play states (Client.h) and their moves:
//   PLAY_NOT_STARTED -> PLAY_PLAYING      OnPlay, once the play thread runs
//   PLAY_PLAYING <-> PLAY_PAUSED          the host
//   PLAY_PLAYING or PLAY_PAUSED -> PLAY_SINGLE_STEP   the host
//   PLAY_SINGLE_STEP -> PLAY_PAUSED       the play thread, after one record
//   any -> PLAY_STOPPED                   OnStop, the host, the end of the file
// In PLAY_STOPPED the play thread resets the rate, total time and pacing and
// ends; setting another state afterwards plays nothing.
//
// The host's thread calls every public operation. The play thread is the
// only reader of the file and the only user of the decoder and the font.
// OnStop and the destructor wake the play thread wherever it waits and join
// it; once ended it never runs again.
#pragma once

#include "PlaybackClient.h"
#include "StreamRecords.h"
#include "core/compat.h"
#include "core/file.h"
#include "core/sync.h"
#include "core/thread.h"

class CVideoRender;
class CVideoDecoder;
class CFont_Number;
class CACodec;
class CAPlay;

// The largest video payload a recording file may hold, and the zero bytes
// the decoders may read after a payload.
constexpr int PLAYBACK_PAYLOAD_SIZE = 1622016;
constexpr int PLAYBACK_PAYLOAD_PADDING = 64;

class QZ_API CMp4PlaybackClient : public CPlaybackClient {
 public:
  CMp4PlaybackClient();
  ~CMp4PlaybackClient() override;

  using CPlaybackClient::InitClient;

  int InitClient() override;  // nothing: 1
  // 1 when playing has begun. 0 for a missing or unreadable file, a head
  // shorter than 16,032 bytes, a display channel or decoder that cannot be
  // made for the head's size and codec, or a second call.
  int OnPlay() override;
  // Play state 0; wakes and joins the play thread. Returns 1.
  int OnStop() override;
  // 0 for a null render or path or a path of 260 bytes or more; else 1.
  int InitClient(void* render, const char* path, int screenId) override;
  void SwitchPlayScreen(int screenId) override;
  void SetPlayPosition(DWORD position) override;
  void SetPlayPositionBack(DWORD position) override;
  DWORD GetCurrentStartTime() override;

  void SetVideoRender(CVideoRender* render);
  void SetAudioCodec(CACodec* codec);
  void SetAudioPlay(CAPlay* play);
  // As CStreamClient::SetListenScreenID: the play thread reads the variable
  // atomically, and a host that changes it while playing stores it atomically.
  void SetListenScreenID(int* screenId);
  // The text after the last '\' of `path`, as UTF-16, into `name`; a path
  // without one leaves `name` untouched.
  void GetFileName(const char* path, unsigned short* name);
  // Plays one record; 0 ends the play thread. Play thread only.
  int DecodeFileStream();

  static unsigned int PlayThreadProc(void* client);

 protected:
  // The wait before a video record, in ms. Play thread only.
  DWORD GetSleepTime(DWORD timeStamp);
  // The pacing wait before each video record (also of 0 ms); false when a
  // stop cut it short. Play thread only.
  virtual bool PaceWait(DWORD ms);

  CVideoRender* m_pVideoRender;    // the host's display object, not owned. Shared: the host writes
                                   // (InitClient, SetVideoRender), the play thread reads
  CVideoDecoder* m_pDecoder;       // owned
  CFont_Number* m_pFont;           // time-stamp overlay font, owned
  BYTE m_FileHead[STREAM_REPLY_SIZE];   // head of the file, read by OnPlay
  BYTE m_FrameHead[18];            // head of the record being played
  BYTE m_Payload[PLAYBACK_PAYLOAD_SIZE + PLAYBACK_PAYLOAD_PADDING];  // the current record's payload
  DWORD m_dwLastTimeStamp;         // previous video time stamp, for pacing (play thread)
  core::File m_File;               // the open recording file
  int m_bHasAudio;                 // an audio record was read (play thread)
  int m_bAudioPlaying;             // the last audio record was heard here and gave samples to a
                                   // player whose device is open (play thread)
  core::WorkerThread* m_hPlayThread;  // null when none; host's thread
  // Set by the host before OnPlay; the play thread reads them.
  CACodec* m_pACodec;              // the host's conversion buffer, not owned
  CAPlay* m_pAPlay;                // the host's player, not owned
  int* m_pListenScreenID;          // the host's listened-screen variable (shared), not owned; atomic
  DWORD m_dwCurrentStartTime;      // time stamp of the head read last. Shared: the play thread
                                   // writes, the host reads
  int m_nCodecType;                // the file's codec type, set by OnPlay
  core::StopToken m_StopToken;     // wakes every wait of the play thread

 private:
  void ShowPicture(DWORD dateTime, WORD milliSecond);
  // False when the file ends inside the record.
  bool PlayAudioRecord(DWORD length);
  bool SkipPayload(DWORD length);
  int EndOfFile();  // PLAY_STOPPED, the reset, MSG_PLAYBACK_END; returns 0
  // The host listens to this screen and has given a player and a buffer.
  bool AudioHeard();
  void ResetPlay();
  void PostPlaybackEnd();
};
