// The life of the network camera client: InitClient, OnRun (the stream
// request and reply, then the resources), OnPlay, the two worker threads,
// OnStop and Stop, the display channel, and the report of a lost camera.
//
// What differs from the DVR clients: the stream port is the given port plus
// one, the request and reply belong to OnRun, the receive thread starts
// first, Stop waits up to 2,000 ms and pauses twice for 50 ms, and a stopped
// camera loses its viewing right until the next InitClient.
#include <chrono>
#include <cstring>
#include <thread>

#include "HostMessages.h"
#include "QZCamStreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "client/TextField.h"
#include "core/clock.h"
#include "decode/VideoDecoder.h"
#include "live/LiveClientCommon.h"
#include "live/LiveClientTimings.h"
#include "live/MicrosecondTime.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

namespace {

// Stop's pauses: after the flags are cleared, and after a recording closed.
constexpr DWORD QZCAM_STOP_PAUSE_MS = 50;

void StopPause() { std::this_thread::sleep_for(std::chrono::milliseconds(QZCAM_STOP_PAUSE_MS)); }

}  // namespace

// The camera's InitClient tests neither pointer: a null render leaves the
// client without a display, a null host with an empty address. A host too
// long for its field, or a stream id other than main or sub, is refused.
int CQZCamStreamClient::InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                                   int recordFlag, _STREAM_ID_ streamId) try {
  if (!TextFitsField(m_szServerIP, host) || !Life::ValidStream(streamId)) return 0;
  if (m_bStarted || m_pConnection != nullptr || Life::ThreadsRunning(*this)) Stop();
  InitData();
  m_StopToken.Reset();
  m_pVideoRender = static_cast<CVideoRender*>(render);
  CopyTextField(m_szServerIP, host);
  m_nPort = port + 1;
  StoreShared(m_nScreenID, screenId);
  m_nCameraID = cameraId;
  StoreShared(m_bRecord, recordFlag);
  StoreShared(m_StreamId, streamId);
  return 1;
} catch (...) {
  return CallFailed("InitClient", 0);
}

int CQZCamStreamClient::OnRun() try {
  if (Life::ThreadsRunning(*this)) return 0;  // playing: nothing may be freed
  // Started again only once this run has made everything; a run that fails
  // leaves no recording open.
  m_bStarted = 0;
  BYTE request[STREAM_REQUEST_SIZE];
  EncodeStreamRequest(MakeCamStreamRequest(m_nCameraID), request);
  // The whole reply is read, even when it arrives in pieces: a part of it
  // would leave the rest to be taken for frame records.
  BYTE reply[STREAM_REPLY_SIZE] = {};
  net::TcpSocket* socket = m_pConnection;  // made on this thread by OnConnect
  if (socket == nullptr || socket->SendAll(request, sizeof request) != net::IoStatus::kOk ||
      socket->RecvExact(reply, sizeof reply) != net::IoStatus::kOk) {
    StoreShared(m_bRecord, 0);
    return Life::FailRun(*this);
  }
  std::memcpy(m_StreamReply, reply, sizeof reply);
  const _STREAM_REPLY_INFO info = DecodeStreamReply(reply);
  m_byFileVersion = info.byVersion;
  const _STREAM_ID_ stream = LoadShared(m_StreamId);
  StoreShared(m_dwVideoWidth[stream], info.wWidth[0]);
  StoreShared(m_dwVideoHeight[stream], info.wHeight[0]);
  m_nCodecType = info.byCodecType;

  StoreShared(m_pVideoData, nullptr);
  DestroyDecoder(m_pDecoder);  // one an earlier OnRun made
  m_pDecoder = CreateDecoder(m_nCodecType);
  if (m_pDecoder == nullptr ||
      !m_pDecoder->Open(static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()))) {
    return Life::FailRun(*this);
  }
  if (LoadShared(m_bPreview) && !CreateVideoRender()) return Life::FailRun(*this);
  return Life::FinishRun(*this) ? 1 : Life::FailRun(*this);
} catch (...) {
  Life::FailRun(*this);
  return CallFailed("OnRun", 0);
}

int CQZCamStreamClient::OnPlay() try {
  if (!m_bStarted || Life::ThreadsRunning(*this)) return 0;
  Life::StampClientInfo(m_pStreamClientInfo);
  return Life::StartThreads(*this, &CQZCamStreamClient::ReceiveThreadProc, &m_hRecvThread,
                            &CQZCamStreamClient::DecodeThreadProc, &m_hDecodeThread);
} catch (...) {
  Life::AbandonPlay(*this);
  return CallFailed("OnPlay", 0);
}

int CQZCamStreamClient::OnStop() {
  Stop();
  StoreShared(m_bMontion, 0);
  return 1;
}

void CQZCamStreamClient::Stop() try {
  Life::RequestThreadsStop(*this);
  StopPause();
  Life::WaitThreadsDone(*this, QZCAM_STOP_WAIT_MS);
  Life::JoinThreads(*this);
  Life::CloseConnection(*this);
  Life::DeleteEvents(*this);
  const bool closedRecording = m_pWriteFile != nullptr;  // no thread runs any more
  Life::DetachWriter(*this);
  if (closedRecording) StopPause();
  DestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
  Life::FreeRing(*this);
  Life::ResetStopped(*this);
  StoreShared(m_bReceiveData, 0);
  StoreShared(m_bViewRight, 0);
  {
    const _MICRO_TIME now = GetMicrosecondTime();
    core::CsLock lock(m_csRecord);
    m_begintime = m_curtime = now;
  }
  Life::StampClientInfo(m_pStreamClientInfo);
} catch (...) {
  CallFailed("Stop");
}

int CQZCamStreamClient::CreateVideoRender() try { return Life::CreateVideoRender(*this); } catch (...) {
  return CallFailed("CreateVideoRender", 0);
}
void CQZCamStreamClient::SetVideoRender(CVideoRender* render) try {
  Life::SetVideoRender(*this, render);
} catch (...) {
  CallFailed("SetVideoRender");
}
void CQZCamStreamClient::SwitchPlayScreen(int screenId) try {
  Life::SwitchPlayScreen(*this, screenId);
} catch (...) {
  CallFailed("SwitchPlayScreen");
}

unsigned int CQZCamStreamClient::DecodeThreadProc(void* client) {
  return Life::RunDecodeThread(*static_cast<CQZCamStreamClient*>(client));
}

unsigned int CQZCamStreamClient::ReceiveThreadProc(void* client) {
  return Life::RunReceiveThread(*static_cast<CQZCamStreamClient*>(client));
}

// A receive that failed because the host stopped the client, or because the
// decode thread failed and took the receive side with it, is no loss to
// report. A loss ends the receive thread for good: its recording is closed
// (and announced) before the host hears of the loss.
void CQZCamStreamClient::ServerException() {
  if (m_StopToken.StopRequested() || !LoadShared(m_bReceiveData)) return;
  StoreShared(m_nPlayState, PLAY_STOPPED);  // first: a BeginRecord from now on makes no file
  StopRecord();
  ServerClosed();
}

void CQZCamStreamClient::ServerClosed() {
  StoreShared(m_nPlayState, PLAY_STOPPED);
  StoreShared(m_bDisconnect, 1);
  StoreShared(m_nClientState, CLIENT_SERVER_LOST);
  HWND wnd = LoadShared(m_hMsgWnd);
  if (wnd != nullptr) msg::SendMessageW(wnd, MSG_SERVER_LOST, 0, LoadShared(m_nScreenID));
}
