// The life of the DVR live client: InitClient, OnRun, OnPlay, the two worker
// threads, OnStop and Stop, and the display channel.
//
// Life (the play state's transitions are written once, in Client.h):
//   created (PLAY_NOT_STARTED) -> InitClient -> OnConnect -> OnRun
//   (m_bStarted 1) -> OnPlay (PLAY_PLAYING, both threads run) -> Stop
//   (PLAY_STOPPED, everything freed) -> InitClient...
// Calls in the wrong state are harmless: InitClient on a started client stops
// it first, OnConnect refuses while the threads run, OnRun needs the
// connection of OnConnect, frees what an earlier OnRun made (and refuses
// while the threads run) and leaves the client not started when it fails,
// OnPlay does nothing unless OnRun succeeded and no threads run.
//
// Stopping is cooperative: Stop raises the stop events and the stop token
// (which wakes every sleep, wait and receive of the threads), shuts the
// socket down, waits for both done events and joins the threads; the socket
// is closed only after that.
#include "Mp4StreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "client/TextField.h"
#include "decode/VideoDecoder.h"
#include "live/LiveClientCommon.h"
#include "live/LiveClientTimings.h"

using Life = LiveClientCommon;

int CMp4StreamClient::InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                                 int recordFlag, _STREAM_ID_ streamId) try {
  if (render == nullptr || host == nullptr || !TextFitsField(m_szServerIP, host) || !Life::ValidStream(streamId)) {
    return 0;
  }
  if (m_bStarted || m_pConnection != nullptr || Life::ThreadsRunning(*this)) Stop();
  InitData();
  m_StopToken.Reset();
  m_pVideoRender = static_cast<CVideoRender*>(render);
  CopyTextField(m_szServerIP, host);
  m_nPort = port;
  StoreShared(m_nScreenID, screenId);
  m_nCameraID = cameraId;
  StoreShared(m_bRecord, recordFlag);
  StoreShared(m_StreamId, streamId);
  return 1;
} catch (...) {
  return CallFailed("InitClient", 0);
}

int CMp4StreamClient::OnRun() try {
  if (Life::ThreadsRunning(*this)) return 0;  // playing: nothing may be freed
  // Started again only once this run has made everything; a run that fails
  // leaves no recording open.
  m_bStarted = 0;
  if (m_pConnection == nullptr) return Life::FailRun(*this);  // no OnConnect, or a failed one
  if (LoadShared(m_bPreview) && !CreateVideoRender()) return Life::FailRun(*this);
  // What an earlier OnRun made goes first.
  StoreShared(m_pVideoData, nullptr);
  DestroyDecoder(m_pDecoder);
  m_bDecoderReady = 0;
  m_pDecoder = CreateDecoder(m_nCodecType);
  if (m_pDecoder == nullptr ||
      !m_pDecoder->Open(static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()))) {
    return Life::FailRun(*this);
  }
  m_bDecoderReady = 1;
  return Life::FinishRun(*this) ? 1 : Life::FailRun(*this);
} catch (...) {
  Life::FailRun(*this);
  return CallFailed("OnRun", 0);
}

int CMp4StreamClient::OnPlay() try {
  if (!m_bStarted || Life::ThreadsRunning(*this)) return 0;
  Life::StampClientInfo(m_pStreamClientInfo);
  return Life::StartThreads(*this, &CMp4StreamClient::DecodeThreadProc, &m_hDecodeThread,
                            &CMp4StreamClient::ReceiveThreadProc, &m_hRecvThread);
} catch (...) {
  Life::AbandonPlay(*this);
  return CallFailed("OnPlay", 0);
}

int CMp4StreamClient::OnStop() {
  Stop();
  return 1;
}

void CMp4StreamClient::Stop() try {
  Life::RequestThreadsStop(*this);
  Life::WaitThreadsDone(*this, DVR_STOP_WAIT_MS);
  Life::JoinThreads(*this);
  Life::CloseConnection(*this);
  Life::DeleteEvents(*this);
  Life::DetachWriter(*this);
  DestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
  m_bDecoderReady = 0;
  Life::FreeRing(*this);
  Life::ResetStopped(*this);
  Life::StampClientInfo(m_pStreamClientInfo);
} catch (...) {
  CallFailed("Stop");
}

int CMp4StreamClient::CreateVideoRender() try { return Life::CreateVideoRender(*this); } catch (...) {
  return CallFailed("CreateVideoRender", 0);
}
void CMp4StreamClient::SetVideoRender(CVideoRender* render) try {
  Life::SetVideoRender(*this, render);
} catch (...) {
  CallFailed("SetVideoRender");
}
void CMp4StreamClient::SwitchPlayScreen(int screenId) try {
  Life::SwitchPlayScreen(*this, screenId);
} catch (...) {
  CallFailed("SwitchPlayScreen");
}

unsigned int CMp4StreamClient::DecodeThreadProc(void* client) {
  auto* self = static_cast<CMp4StreamClient*>(client);
  const unsigned int result = Life::RunDecodeThread(*self);
  // The ring is no longer touched: a reconnect waiting for a park goes on.
  self->m_nFlushState.CompareExchange(FLUSH_REQUESTED, FLUSH_PARKED);
  return result;
}

unsigned int CMp4StreamClient::ReceiveThreadProc(void* client) {
  return Life::RunReceiveThread(*static_cast<CMp4StreamClient*>(client));
}
