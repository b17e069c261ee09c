// CStreamClient: a live stream over TCP: the server and camera, the
// credentials, the recording settings, the weekly schedule and the viewing
// right.
//
// Life of a stream client, always driven by the host:
//   created (PLAY_NOT_STARTED) -> InitClient -> [camera: OnValidateUser] ->
//   OnConnect -> OnRun (m_bStarted 1) -> OnPlay (PLAY_PLAYING, threads run) ->
//   OnStop (PLAY_STOPPED, everything freed) -> FreeStreamClient.
// A stopped client may start again from InitClient. OnPlay is legal only
// after OnRun returned 1.
#pragma once

#include "Client.h"
#include "StreamRecords.h"
#include "core/compat.h"

class QZ_API CStreamClient : public CClient {
 public:
  CStreamClient();
  ~CStreamClient() override = 0;

  int InitClient() override = 0;
  int OnPlay() override = 0;
  int OnStop() override = 0;
  // Points the client at `host` and camera `cameraId`. A null host, one of
  // 48 bytes or more (it would not fit the 47 bytes of m_szServerIP), or a
  // call while the client's threads run, is refused: 0, nothing changed.
  virtual int Init(const char* host, int cameraId) = 0;
  // `render` is the host's CVideoRender. A host of 48 bytes or more (it
  // would not fit the 47 bytes of m_szServerIP) is refused: 0, nothing
  // changed.
  virtual int InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                         int recordFlag, _STREAM_ID_ streamId) = 0;
  // Refused (0) while the client's threads run (OnPlay to OnStop); a failed
  // connect leaves no connection. A client started before is started no
  // more (OnRun makes it again on the new connection), and a recording it
  // began is closed and announced; the record flag stays for OnPlay.
  virtual int OnConnect() = 0;
  virtual int OnValidateUser();  // no login: 0
  // Needs the connection of OnConnect. 1 once everything is made (the client
  // is then started); 0 otherwise, and the client is then not started
  // (OnPlay gives 0) and a recording begun on it is closed and announced.
  // Refused while the threads run.
  virtual int OnRun() = 0;
  virtual int ReceiveData() = 0;
  virtual int DecodeStream() = 0;
  virtual void BeginRecord(int recordType);  // stores the type, then BeginRecord()
  // Begins a recording into a new file. A client that is not started yet
  // (before OnRun, or after a failed one) makes no file: it keeps the record
  // flag and OnPlay begins the recording. One that cannot stream any more
  // (its receive thread ended: server lost for good, file ended) makes none
  // either. IsRecording tells which.
  virtual void BeginRecord() = 0;
  virtual void StopRecord(int recordType);  // StopRecord(), then stores the type
  virtual void StopRecord() = 0;
  virtual void SetMontionFlag(int montion) = 0;
  // Loads the week's schedule from the database; 1 when a row was found,
  // 0 for none (the week is then all 'N'). A database that another program
  // holds is waited for, at most 2 s a read; a read that
  // still fails gives 0, keeps the last schedule read (all 'N' before the
  // first), says so once in the debug output, and is tried again by the
  // receive thread at the next hour.
  virtual int GetRecordSchedule() = 0;
  // `path` holds 260 UTF-16 units.
  virtual void GetRecordSavePath(unsigned short* path) = 0;
  virtual void InitUserViewRight(_USERINFO* user) = 0;
  virtual _SERVER_TYPE GetClientType() = 0;
  // The live clients: a new screen gets its own display channel; a stopped
  // client, which holds no display, only takes the screen id.
  virtual void SwitchPlayScreen(int screenId);  // nothing
  virtual int CreateVideoRender();              // 0
  virtual void SetStreamId(_STREAM_ID_ streamId);  // nothing

  void SetReceiveDataFlag(int receive);
  int GetCameraID();
  int OnGetPort();
  DWORD OnGetMarkID();
  void SetRecordFlag(int record);
  // 1 while a recording file is open and the record flag is set: the flag
  // cleared (SetRecordFlag(0)) keeps the file open but writes nothing to it.
  int IsRecording();
  char* GetServerName();
  char* GetServerIP();
  // The text setters keep at most the field's size less one byte; null
  // clears the field.
  void SetServerName(const char* name);          // 47 bytes
  void SetRecordSaveDir(const char* dir);        // 127 bytes
  void SetUserAndPassword(const char* user, const char* password);  // 23 bytes each
  // Points at the host's variable that holds the screen whose sound is
  // played; it must outlive the client (or be replaced first). The worker
  // threads read it atomically, so a host that changes it while clients run
  // stores it atomically too (std::atomic_ref<int>, __atomic_store_n); a
  // plain write races with them.
  void SetListenScreenID(int* screenId);
  // The last decoded YUY2 picture, readable until the decode thread's next
  // picture. Null before the first picture and once the client is stopped
  // (OnStop frees it with the decoder), or when a new OnRun or stream
  // replaces the decoder.
  unsigned char* GetVideoData();
  int GetDisconnectFlag();
  int GetClientState();
  int GetRecordType();
  void SetRecordType(int recordType);
  int HasStartClient();
  _STREAM_CLIENT_INFO* GetStreamClientInfo();
  // The schedule character of hour `hour` (0..23) of day `day` (0 Sunday ..
  // 6); 0 outside those ranges. 'N' no recording, 'M' motion recording, other
  // characters are the host's; 0 bytes before the first load.
  char GetScheduleRecordState(int day, int hour);

 protected:
  virtual void InitData();  // nothing

  // Fills m_szSchedule from the first `schedule` row of this server and
  // `type`, and of camera `cameraId` (its "%02d" text) unless that is null.
  // 1 when a row was found.
  QZ_LOCAL int LoadSchedule(const char* cameraId, int type);
  // The receive thread's retry of a schedule that could not be read, once
  // a local hour has begun since the failure; it does not wait for a busy
  // database.
  QZ_LOCAL void RetryScheduleIfDue();
  // The viewing-right rule of both live kinds: entries of `kind` for this
  // server; `pass` decides on the entry's value.
  QZ_LOCAL void ApplyViewRight(const _USERINFO* user, BYTE kind, bool (*pass)(DWORD value, int cameraId),
                      int* viewRight);

  int m_nCameraID;                // camera number on the server
  int m_nPort;                    // TCP port of the stream connection
  int m_nClientState;             // CLIENT_... below. Shared: host and receive thread write
  int m_nRecordType;              // the host's label of the current recording. Shared: the host
                                  // writes, the receive thread clears it as its recording ends
  int* m_pListenScreenID;         // the host's listened-screen variable; null = none; atomic
  char m_szUser[24];              // camera login
  char m_szPassword[24];          // camera login
  char m_szRecordSaveDir[128];    // root folder of recordings
  char m_szServerName[48];        // display name of the server
  char m_szServerIP[48];          // host name or address; also the rights and schedule key
  char m_szSchedule[168];         // 7 days x 24 hours, day 0 = Sunday. Shared: the host and the
                                  // receive thread (a retry) write, the host and workers read
  unsigned char* m_pVideoData;    // last decoded YUY2 picture. Shared: decode thread writes, host reads
  int m_bDisconnect;              // 1 once the server was lost. Shared: receive thread writes, host reads
  int m_bRecord;                  // record flag; 1 while recording. Shared: host writes, receive reads
  int m_bStarted;                 // 1 after a successful OnRun (host's thread only)
  int m_bMontion;                 // motion mode (used by the camera client). Shared: host writes, receive reads
  DWORD m_dwMarkID;               // mark id of the DVR stream reply. Shared: a reconnect on the
                                  // receive thread writes, the host reads
  int m_bReceiveData;             // the receive loop runs while set. Shared: host writes; a failed decode thread clears
  _STREAM_CLIENT_INFO* m_pStreamClientInfo;  // owned
  _USERINFO m_UserInfo;           // copy of the host's record (DVR clients)
  int m_bRecordFileOpen;          // a recording file is open. Shared: written under the record lock, read by the host
  unsigned m_nRecordStops;        // StopRecord calls so far; under the record lock
  // A schedule read that failed: the receive thread tries again at the next
  // hour. Shared: written by the thread that loads (the host's, the receive
  // thread's).
  int m_bScheduleUnread;        // the last read failed
  int m_bScheduleFailTold;      // the debug output heard of it (until a read succeeds)
  int64_t m_nScheduleFailHour;  // local date and hour of the failed read
  DWORD m_dwScheduleKey;        // which server, camera and type m_szSchedule was last asked for
};

// The client state (m_nClientState; GetClientState). Its legal transitions:
//   CLIENT_NORMAL <-> CLIENT_NO_RIGHT     InitUserViewRight, by the user's rights
//   CLIENT_NORMAL -> CLIENT_SERVER_LOST   the receive thread, when the server
//                                         or camera is lost for good
//   CLIENT_SERVER_LOST -> CLIENT_NORMAL or CLIENT_NO_RIGHT   InitUserViewRight
constexpr int CLIENT_NORMAL = 0;
constexpr int CLIENT_SERVER_LOST = 1;
constexpr int CLIENT_NO_RIGHT = 2;

constexpr int SCHEDULE_DAYS = 7;
constexpr int SCHEDULE_HOURS = 24;
constexpr char SCHEDULE_NONE = 'N';
constexpr char SCHEDULE_MONTION = 'M';
