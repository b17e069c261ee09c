// CMp4StreamClient: the live stream of one camera of a DVR server.
//
// Threads: the host's thread calls the public operations; the receive thread
// fills the frame ring and writes recordings; the decode thread empties the
// ring, plays audio and shows pictures. Stop requests travel by the stop
// events, the cleared flags and the closed socket.
#pragma once

#include <atomic>

#include "StreamClient.h"
#include "StreamRecords.h"
#include "core/compat.h"
#include "core/sync.h"
#include "core/thread.h"

class CVideoRender;
class CVideoDecoder;
namespace net {
class TcpSocket;
}
class CWriteDVRFile;
struct _FRAME_HEAD;
class CACodec;
class CAPlay;

class QZ_API CMp4StreamClient : public CStreamClient {
 public:
  CMp4StreamClient();
  ~CMp4StreamClient() override;  // stops the client first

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
  int OnRun() override;
  int ReceiveData() override;
  int DecodeStream() override;
  void BeginRecord() override;
  void StopRecord() override;
  void SetMontionFlag(int montion) override;
  int GetRecordSchedule() override;
  void GetRecordSavePath(unsigned short* path) override;
  void InitUserViewRight(_USERINFO* user) override;
  _SERVER_TYPE GetClientType() override;
  void SwitchPlayScreen(int screenId) override;
  int CreateVideoRender() override;
  void SetStreamId(_STREAM_ID_ streamId) override;

  int ReConnect();  // nothing: 1
  unsigned int GetSocket();
  void SetVideoRender(CVideoRender* render);

  static unsigned int DecodeThreadProc(void* client);
  static unsigned int ReceiveThreadProc(void* client);

 protected:
  friend struct LiveClientCommon;
  friend struct FrameRingView;

  void InitData() override;
  virtual int ProcessRecvData(int received);
  virtual int ConnectToServer();
  virtual void Stop();
  virtual int ServerException();
  virtual int WaitForRecordEvent();

  DWORD GetSleepTime(DWORD timeStamp);
  int OclockSharp();

  // Connection: the host's thread sets it up before the threads start and
  // closes it after they are joined; in between only the receive thread
  // replaces it (reconnects, under m_csClient), and the host only shuts the
  // socket down, under m_csClient.
  unsigned int m_Socket;                      // INVALID_SOCKET when none
  net::TcpSocket* m_pConnection;              // owns m_Socket; closed only after the threads are joined
  BYTE m_StreamReply[STREAM_REPLY_SIZE];      // the last stream reply
  int m_nCodecType;                           // byte 26 of the reply. Shared: a reconnect
                                              // writes, the host reads

  // Frame ring. The receive thread owns the write side, the decode thread
  // the read side; m_nFrameCount is raised under m_csClient and lowered with
  // an interlocked decrement.
  int m_nSlotCount;
  int m_nSlotSize;
  unsigned char* m_pRing;
  int m_nWriteSlot;
  int m_nRecvLen;
  int m_nReadSlot;
  std::atomic<LONG> m_nFrameCount;

  CVideoRender* m_pVideoRender;   // the host's display object, not owned
  CVideoDecoder* m_pDecoder;      // owned; used by the decode thread
  CWriteDVRFile* m_pWriteFile;    // owned; replaced under m_csClient and m_csRecord
  CACodec* m_pACodec;             // the process's conversion buffer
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

  int m_bViewRight;         // the user may view this camera. Shared: host writes, decode thread reads
  DWORD m_dwLastTimeStamp;  // time stamp of the previous video record (decode thread)
  int m_bHasAudio;          // an audio record arrived (decode thread)
  int m_bOclockFlag;        // latch of the hourly rollover (receive thread)
  int m_bHasBeginRecor;     // a key frame was written since BeginRecord. Shared: the receive
                            // thread sets it, the host's BeginRecord and StopRecord clear it
  int m_bRecordStarted;     // BeginRecord began a recording (its file made or tried
                            // again). Shared: the host writes (BeginRecord, StopRecord), the
                            // receive thread reads

  // Stop requests: set by Stop, watched by every sleep, wait, connect and
  // receive of the worker threads (their thread token). Cleared by InitClient.
  core::StopToken m_StopToken;
  // Reconnect hand-over between the threads: the receive thread raises
  // FLUSH_REQUESTED, the decode thread parks between slots (FLUSH_PARKED)
  // until the receive thread has reset the ring and read the new reply and
  // puts it back to FLUSH_NONE. A decode thread that ends counts as parked.
  // Each side waits for the other's move without using the processor.
  core::WaitableState m_nFlushState;
  std::atomic<int> m_bStreamChanged;  // the new reply changed codec or size (decode thread acts)
  int m_bDecoderReady;                // decode thread: the decoder opened for m_StreamId

  QZ_LOCAL void ParkForFlush();
  QZ_LOCAL void ApplyStreamChange();
  QZ_LOCAL void PlayAudio(const BYTE* payload, DWORD length);
  QZ_LOCAL void ShowPicture();
  QZ_LOCAL void SendServerLost();
  // BeginRecord with a writer of this record file type (1 live, 2 remote
  // file); `whileStarted`: only while a recording is begun (a stop stands).
  QZ_LOCAL void BeginRecordAs(int recordFileType, bool whileStarted = false);
  // The recording step of one complete record, before it is published
  // (receive thread).
  QZ_LOCAL void HandOffRecord(const BYTE* record, size_t length, const _FRAME_HEAD& head);

 private:
  void ChangeRes(_STREAM_ID_ streamId);
};

constexpr int FLUSH_NONE = 0;
constexpr int FLUSH_REQUESTED = 1;
constexpr int FLUSH_PARKED = 2;

constexpr int DVR_RING_SLOTS = 15;
constexpr int DVR_RING_SLOT_SIZE = 0x40000;
