// CMp4FileStreamClient: plays a recording file that is stored on a DVR. It
// sends a file request in place of the live request; everything after it is
// the DVR live client's.
#pragma once

#include <vector>

#include "Mp4StreamClient.h"
#include "StreamRecords.h"

class QZ_API CMp4FileStreamClient : public CMp4StreamClient {
 public:
  CMp4FileStreamClient();
  ~CMp4FileStreamClient() override;

  using CMp4StreamClient::BeginRecord;
  using CMp4StreamClient::InitClient;

  int OnPlay() override;
  int OnConnect() override;
  int ReceiveData() override;
  void BeginRecord() override;
  _SERVER_TYPE GetClientType() override;  // 1
  // `render` is the host's CVideoRender; a host too long for its field is
  // refused as in the live client's.
  virtual int InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                         int recordFlag);

  // Keeps at most 259 bytes of `path`; null clears it. Ignored while the
  // threads run.
  void SetMp4FilePath(const char* path);
  char* GetFilePath();
  int IsPlayOver();
  // Ends play and posts MSG_REMOTE_FILE_END. The receive thread calls it,
  // after closing the recording, when the DVR has nothing more to send: the
  // connection ends (in order, or reset) after the last record of a file
  // whose head gives a duration, complete and at that duration; or a
  // reconnection that brought no record past those earlier ones brought
  // closes in order (a file the DVR holds only in part, or only its head,
  // and a file whose head says duration 0: one still being written). Any
  // other close is a lost connection: the file is asked for again after 5 s.
  // A reconnection that brings another file (its head or a record differs
  // from what was handed over) closes the recording of the first and
  // records the new one from there.
  void ServerClosed();
  // The text after the last '\' of `path`, as UTF-16 of at most 260 units
  // with the terminator, into `name` (which must hold them); a path without
  // one leaves `name` untouched.
  void GetFileName(const char* path, unsigned short* name);

  static unsigned int DecodeThreadProc(void* client);
  static unsigned int ReceiveThreadProc(void* client);

 protected:
  friend struct LiveClientCommon;

  int ProcessRecvData(int received) override;

  char m_szFilePath[260];  // path of the file on the DVR
  int m_bPlayOver;         // the file ended. Shared: the receive thread sets it (ServerClosed), the host reads

  // Where the receive thread is in the file. Each connection streams the
  // file from its first record, so after a reconnect the recording skips the
  // records it was already handed, as long as they are the same records. Set
  // by OnConnect and OnPlay before the threads run, then receive thread only.
  DWORD m_dwConnectionRecords;  // complete records of this connection
  // A hash of each record of the file handed to the recording so far.
  std::vector<DWORD> m_RecordPrints;
  int m_bAnotherFile;           // this connection brings another file than the one recorded
  int m_bConnectionAhead;       // this connection brought a record past all earlier ones
  DWORD m_dwConnections;        // connections of this play: the host's, then the reconnections
  int m_bVideoSeen;             // this connection has had a video record
  DWORD m_dwFirstVideoStamp;    // of this connection
  DWORD m_dwLastVideoStamp;

 private:
  // The DVR's orderly close is the end of the file (see ServerClosed).
  QZ_LOCAL bool FileComplete() const;
  QZ_LOCAL void StartAnotherFile(size_t same);
};
