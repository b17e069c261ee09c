// The life of the remote-file client: the DVR live client's (see
// Mp4StreamClientLife.cpp), without the start stamp.
#include "Mp4FileStreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "live/LiveClientCommon.h"

using Life = LiveClientCommon;

int CMp4FileStreamClient::InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                                     int recordFlag) {
  if (render == nullptr || host == nullptr) return 0;
  const _STREAM_ID_ stream = LoadShared(m_StreamId);
  return CMp4StreamClient::InitClient(render, host, port, screenId, cameraId, recordFlag, stream);
}

int CMp4FileStreamClient::OnPlay() try {
  if (!m_bStarted || Life::ThreadsRunning(*this)) return 0;
  m_RecordPrints.clear();  // a new play records the file from its start
  m_bAnotherFile = 0;
  m_dwConnections = 1;       // the host's
  return Life::StartThreads(*this, &CMp4FileStreamClient::DecodeThreadProc, &m_hDecodeThread,
                            &CMp4FileStreamClient::ReceiveThreadProc, &m_hRecvThread);
} catch (...) {
  Life::AbandonPlay(*this);
  return CallFailed("OnPlay", 0);
}

unsigned int CMp4FileStreamClient::DecodeThreadProc(void* client) {
  return CMp4StreamClient::DecodeThreadProc(client);
}

unsigned int CMp4FileStreamClient::ReceiveThreadProc(void* client) {
  return CMp4StreamClient::ReceiveThreadProc(client);
}
