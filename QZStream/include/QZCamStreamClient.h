// CQZCamStreamClient: the live video of one network camera. It logs in on
// the camera's login port, then streams from the port the host gave plus
// one. It never reconnects: a lost connection is reported to the host.
//
// Life (the play state's transitions are written once, in Client.h):
//   created (PLAY_NOT_STARTED) -> InitClient -> OnValidateUser -> OnConnect
//   -> OnRun (request and reply; m_bStarted 1) -> OnPlay (PLAY_PLAYING; the
//   receive thread starts first, then the decode thread) -> OnStop
//   (PLAY_STOPPED, everything freed, screen 255, preview and viewing right
//   off) -> InitClient...
// Calls in the wrong state are harmless: InitClient on a started client stops
// it first, OnRun refuses while the threads run and otherwise frees what an
// earlier OnRun made (a failed one leaves the client not started), OnPlay
// does nothing unless OnRun succeeded and no threads run. Stop waits at
// most 2,000 ms for the threads to say they are done, then joins them; their
// sleeps, waits and receives wake on its stop token and on the shut-down
// socket.
//
// Threads: the host's thread calls the public operations; the receive thread
// fills the frame ring (and reports a lost camera); the decode thread
// empties it and shows pictures.
#pragma once

#include <atomic>

#include "StreamClient.h"
#include "StreamRecords.h"
#include "core/compat.h"
#include "core/sync.h"
#include "core/thread.h"

class CVideoRender;
class CVideoDecoder;
class CWriteQZCamFile;
struct _FRAME_HEAD;
class CAPlay;
namespace net {
class TcpSocket;
}

// A wall-clock time as whole seconds and microseconds since 1970 UTC.
struct _MICRO_TIME {
  DWORD dwSeconds;
  DWORD dwMicroseconds;
};

class QZ_API CQZCamStreamClient : public CStreamClient {
 public:
  CQZCamStreamClient();
  ~CQZCamStreamClient() override;  // stops the client first

  using CStreamClient::BeginRecord;
  using CStreamClient::InitClient;
  using CStreamClient::StopRecord;

  int InitClient() override;  // not used: 0
  int OnPlay() override;
  int OnStop() override;
  int Init(const char* host, int cameraId) override;
  int InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                 int recordFlag, _STREAM_ID_ streamId) override;
  int OnConnect() override;
  int OnValidateUser() override;  // the login
  int OnRun() override;
  int ReceiveData() override;
  int DecodeStream() override;
  void BeginRecord() override;
  void StopRecord() override;
  void SetMontionFlag(int montion) override;
  int GetRecordSchedule() override;
  void GetRecordSavePath(unsigned short* path) override;
  void InitUserViewRight(_USERINFO* user) override;
  _SERVER_TYPE GetClientType() override;  // 1
  void SwitchPlayScreen(int screenId) override;
  int CreateVideoRender() override;

  unsigned int GetSocket();
  void SetVideoRender(CVideoRender* render);

  static unsigned int DecodeThreadProc(void* client);
  static unsigned int ReceiveThreadProc(void* client);

 protected:
  friend struct LiveClientCommon;
  friend struct FrameRingView;

  void InitData() override;
  virtual int ProcessRecvData(int received);
  virtual int ConnectToServer(int port);
  virtual void Stop();
  virtual void ServerException();
  virtual void ServerClosed();
  virtual int WaitForRecordEvent();

  DWORD GetSleepTime(DWORD timeStamp);
  int OclockSharp();
  // One motion check for one received frame (receive thread).
  int BeginMontion(int motion, int key);
  // 1 when the schedule marks the present local hour 'M'.
  int IsMontion();

  // Connection (login and stream). ConnectToServer makes m_pConnection and
  // sets m_Socket to its descriptor; Stop shuts it down under m_csClient and
  // closes it only after the threads are joined.
  unsigned int m_Socket;                   // INVALID_SOCKET when none
  net::TcpSocket* m_pConnection;           // owns m_Socket; null when none
  BYTE m_StreamReply[STREAM_REPLY_SIZE];   // the last stream reply
  int m_nCodecType;                        // byte 26 of the reply

  // Frame ring. The receive thread owns the write side, the decode thread
  // the read side; m_nFrameCount moves only by interlocked operations.
  int m_nSlotCount;
  int m_nSlotSize;
  unsigned char* m_pRing;
  int m_nWriteSlot;
  int m_nRecvLen;
  int m_nReadSlot;
  std::atomic<LONG> m_nFrameCount;

  CVideoRender* m_pVideoRender;   // the host's display object, not owned
  CVideoDecoder* m_pDecoder;      // owned; used by the decode thread
  CWriteQZCamFile* m_pWriteFile;  // owned; replaced under m_csClient and m_csRecord
  CAPlay* m_pAPlay;               // the process's wave player

  core::CriticalSection m_csClient;
  core::WorkerThread* m_hDecodeThread;  // null when none
  core::WorkerThread* m_hRecvThread;
  core::Event* m_hDecodeStop;           // manual reset; null when none
  core::Event* m_hRecvStop;
  core::Event* m_hDecodeDone;
  core::Event* m_hRecvDone;
  core::Event* m_hRecordWanted;         // recording wanted
  core::Event* m_hRecordIdle;           // the receive thread is not writing
  // Guards m_pWriteFile and every write, rollover and detach of the writer
  // (taken inside m_csClient or alone; nothing waits for the host under it).
  core::CriticalSection m_csRecord;
  DWORD m_dwRecordRetryTick;            // last file creation attempt (under m_csRecord)
  int m_bRecordFailing;                 // the last creation failed and said why (under m_csRecord)

  int m_bViewRight;           // the user may view this camera. Shared: host writes, decode thread reads
  DWORD m_dwLastTimeStamp;    // time stamp of the previous video record (decode thread)
  DWORD m_dwLastDecodeTick;   // tick at the end of the previous picture (decode thread)
  int m_bOclockFlag;          // latch of the hourly rollover (receive thread)
  int m_bHasBeginRecor;       // a key frame was written since BeginRecord. Shared: the receive
                              // thread sets it, the host's BeginRecord and StopRecord clear it
  int m_bRecordStarted;       // BeginRecord began a recording (its file made or tried
                              // again). Shared: the host writes (BeginRecord, StopRecord), the
                              // receive thread reads

  // Stop requests: set by Stop, watched by every sleep, wait, connect and
  // receive of the worker threads (their thread token). Cleared by InitClient.
  core::StopToken m_StopToken;

  // The recording step of one complete record, after the motion check and
  // before it is published (receive thread).
  QZ_LOCAL void HandOffRecord(const BYTE* record, size_t length, const _FRAME_HEAD& head);

  // Motion recording (receive thread).
  _MICRO_TIME m_pretime;      // latest frame with motion
  _MICRO_TIME m_begintime;    // when the current recording began
  _MICRO_TIME m_curtime;      // latest motion check
};

constexpr int QZCAM_RING_SLOTS = 16;
constexpr int QZCAM_RING_SLOT_SIZE = 0x60000;
constexpr int QZCAM_LOGIN_PORT = 5505;
