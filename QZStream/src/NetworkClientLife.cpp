// The life of the DVR live and remote-file clients: InitClient, OnRun,
// OnPlay, the two worker threads, OnStop and Stop, and the display channel.
//
// States (m_nPlayState, m_bStarted):
//   created (5) -> InitClient -> OnConnect -> OnRun (m_bStarted 1) ->
//   OnPlay (2, both threads run) -> Stop (0, everything freed) -> InitClient...
// Calls in the wrong state are harmless: InitClient on a started client stops
// it first, OnRun frees what an earlier OnRun made (and refuses while the
// threads run), OnPlay does nothing unless OnRun succeeded and no threads run.
//
// Stopping is cooperative: Stop raises the stop events and the stop token
// (which wakes every sleep, wait and receive of the threads), shuts the
// socket down, waits for both done events and joins the threads; the socket
// is closed only after that.
#include <cstdio>
#include <initializer_list>

#include "AtomicField.h"
#include "FrameRing.h"
#include "HostMessages.h"
#include "LiveClientOutput.h"
#include "Mp4FileStreamClient.h"
#include "Mp4StreamClient.h"
#include "NetworkClientLife.h"
#include "RecordingHooks.h"
#include "TextField.h"
#include "VideoDecoder.h"
#include "core/clock.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"

namespace {

// One worker thread's loop: `step` until it returns 0 or `stop` is set, then
// `done`. Whatever the step throws ends the loop: `onFailure` runs, the host
// hears MSG_THREAD_FAILED, and `done` is set all the same.
template <class Step, class Failure>
unsigned int RunWorker(Step step, core::Event* stop, core::Event* done, Failure onFailure, HWND wnd,
                       const int& screenId) {
  try {
    while (!stop->IsSet() && step() != 0) {
    }
  } catch (...) {
    onFailure();
    if (wnd != nullptr) msg::PostMessageW(wnd, MSG_THREAD_FAILED, 0, LoadShared(screenId));
  }
  done->Set();
  return 0;
}

void StampClientInfo(_STREAM_CLIENT_INFO* info) {
  if (info != nullptr) *info = {0, 1, static_cast<DWORD>(core::GetClock().UnixSeconds())};
}

void DeleteEvents(std::initializer_list<core::Event**> events) {
  for (core::Event** e : events) {
    delete *e;
    *e = nullptr;
  }
}

}  // namespace

int CMp4StreamClient::InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                                 int recordFlag, _STREAM_ID_ streamId) {
  if (render == nullptr || host == nullptr) return 0;
  if (m_bStarted || m_pConnection != nullptr || m_hDecodeThread != nullptr || m_hRecvThread != nullptr) Stop();
  InitData();
  m_StopToken.Reset();
  m_pVideoRender = static_cast<CVideoRender*>(render);
  CopyTextField(m_szServerIP, host);
  m_nPort = port;
  StoreShared(m_nScreenID, screenId);
  m_nCameraID = cameraId;
  m_bRecord = recordFlag;
  m_StreamId = streamId;
  return 1;
}

int CMp4StreamClient::OnRun() {
  if (m_hDecodeThread != nullptr || m_hRecvThread != nullptr) return 0;  // playing: nothing may be freed
  if (LoadShared(m_bPreview) && !CreateVideoRender()) return 0;
  // What an earlier OnRun made goes first.
  DestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
  m_bDecoderReady = 0;
  FreeFrameRing(m_pRing);
  m_pRing = nullptr;
  DeleteEvents({&m_hDecodeStop, &m_hRecvStop, &m_hDecodeDone, &m_hRecvDone, &m_hRecordWanted, &m_hRecordIdle});

  m_pDecoder = CreateDecoder(m_nCodecType);
  if (m_pDecoder == nullptr ||
      !m_pDecoder->Open(static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()))) {
    return 0;
  }
  m_bDecoderReady = 1;
  m_pRing = AllocFrameRing(m_nSlotCount, m_nSlotSize);
  if (m_pRing == nullptr) return 0;
  m_nWriteSlot = m_nRecvLen = m_nReadSlot = 0;
  m_nFrameCount.store(0);
  GetRecordSchedule();
  m_hDecodeStop = new core::Event(true);
  m_hRecvStop = new core::Event(true);
  m_hDecodeDone = new core::Event(true);
  m_hRecvDone = new core::Event(true);
  m_hRecordWanted = new core::Event(true);
  m_hRecordIdle = new core::Event(true, true);
  m_bStarted = 1;
  return 1;
}

void CMp4StreamClient::RequestThreadsStop() {
  if (m_hDecodeStop != nullptr) m_hDecodeStop->Set();
  if (m_hRecvStop != nullptr) m_hRecvStop->Set();
  m_StopToken.RequestStop();
  {
    core::CsLock lock(m_csClient);
    StoreShared(m_bReceiveData, 0);
    StoreShared(m_nPlayState, 0);
    if (m_pConnection != nullptr) m_pConnection->Shutdown();
  }
}

void CMp4StreamClient::JoinThreads() {
  RequestThreadsStop();
  for (core::WorkerThread** t : {&m_hDecodeThread, &m_hRecvThread}) {
    if (*t == nullptr) continue;
    (*t)->Join();
    delete *t;
    *t = nullptr;
  }
}

int CMp4StreamClient::StartThreads(unsigned int (*decodeProc)(void*), unsigned int (*recvProc)(void*)) {
  if (!m_bStarted || m_hDecodeThread != nullptr || m_hRecvThread != nullptr) return 0;
  if (m_bRecord) BeginRecord();
  StoreShared(m_bReceiveData, 1);
  StoreShared(m_nPlayState, 2);
  m_hDecodeDone->Reset();
  m_hRecvDone->Reset();
  m_hDecodeStop->Reset();
  m_hRecvStop->Reset();
  auto start = [this](unsigned int (*proc)(void*)) {
    auto* t = new core::WorkerThread();
    if (!t->Start([this, proc] {
          core::ScopedThreadStopToken token(&m_StopToken);
          proc(this);
        })) {
      delete t;
      return static_cast<core::WorkerThread*>(nullptr);
    }
    return t;
  };
  m_hDecodeThread = start(decodeProc);
  m_hRecvThread = m_hDecodeThread != nullptr ? start(recvProc) : nullptr;
  if (m_hRecvThread == nullptr) {
    JoinThreads();
    return 0;
  }
  return 1;
}

int CMp4StreamClient::OnPlay() {
  if (!m_bStarted || m_hDecodeThread != nullptr || m_hRecvThread != nullptr) return 0;
  StampClientInfo(m_pStreamClientInfo);
  return StartThreads(&CMp4StreamClient::DecodeThreadProc, &CMp4StreamClient::ReceiveThreadProc);
}

int CMp4StreamClient::OnStop() {
  Stop();
  return 1;
}

void CMp4StreamClient::Stop() {
  RequestThreadsStop();
  if (m_bStarted && m_hDecodeThread != nullptr && m_hRecvThread != nullptr) {
    core::Event* done[2] = {m_hDecodeDone, m_hRecvDone};
    core::Event::WaitMultiple(done, 2, true, DVR_STOP_WAIT_MS);
  }
  JoinThreads();
  {
    core::CsLock lock(m_csClient);
    delete m_pConnection;
    m_pConnection = nullptr;
    m_Socket = INVALID_SOCKET;
  }
  DeleteEvents({&m_hDecodeStop, &m_hRecvStop, &m_hDecodeDone, &m_hRecvDone, &m_hRecordWanted, &m_hRecordIdle});
  {
    core::CsLock lock(m_csClient);
    CloseDvrWriter(m_pWriteFile);
    m_pWriteFile = nullptr;
  }
  DestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
  m_bDecoderReady = 0;
  FreeFrameRing(m_pRing);
  m_pRing = nullptr;
  m_bStarted = 0;
  m_bRecord = 0;
  StoreShared(m_bPreview, 0);
  StoreShared(m_nScreenID, NO_SCREEN);
  m_bHasBeginRecor = 0;
  m_bRecordStarted = 0;
  StampClientInfo(m_pStreamClientInfo);
}

int CMp4StreamClient::CreateVideoRender() {
  if (m_pVideoRender == nullptr) return 0;
  return PrepareDisplayChannel(m_pVideoRender, static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()),
                               LoadShared(m_nScreenID));
}

void CMp4StreamClient::SetVideoRender(CVideoRender* render) {
  if (render == nullptr) return;
  m_pVideoRender = render;
  SetDisplayChannelSize(render, static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()),
                        LoadShared(m_nScreenID));
}

void CMp4StreamClient::SwitchPlayScreen(int screenId) {
  if (m_pVideoRender == nullptr || screenId == LoadShared(m_nScreenID)) return;
  StoreShared(m_nScreenID, screenId);
  CreateVideoRender();
}

unsigned int CMp4StreamClient::DecodeThreadProc(void* client) {
  auto* c = static_cast<CMp4StreamClient*>(client);
  return RunWorker([c] { return c->DecodeStream(); }, c->m_hDecodeStop, c->m_hDecodeDone,
                   [c] {
                     // The receive side ends with it: the flag, its stop
                     // event and a shut-down socket wake it wherever it waits.
                     core::CsLock lock(c->m_csClient);
                     StoreShared(c->m_bReceiveData, 0);
                     c->m_hRecvStop->Set();
                     if (c->m_pConnection != nullptr) c->m_pConnection->Shutdown();
                   },
                   c->m_hMsgWnd, c->m_nScreenID);
}

unsigned int CMp4StreamClient::ReceiveThreadProc(void* client) {
  auto* c = static_cast<CMp4StreamClient*>(client);
  return RunWorker([c] { return c->ReceiveData(); }, c->m_hRecvStop, c->m_hRecvDone,
                   [c] { StoreShared(c->m_nPlayState, 0); }, c->m_hMsgWnd, c->m_nScreenID);
}

// ---- CMp4FileStreamClient: the DVR life without the start stamp ----------

int CMp4FileStreamClient::InitClient(void* render, const char* host, int port, int screenId, int cameraId,
                                     int recordFlag) {
  if (render == nullptr || host == nullptr) return 0;
  const _STREAM_ID_ stream = m_StreamId;
  return CMp4StreamClient::InitClient(render, host, port, screenId, cameraId, recordFlag, stream);
}

int CMp4FileStreamClient::OnPlay() {
  if (!m_bStarted || m_hDecodeThread != nullptr || m_hRecvThread != nullptr) return 0;
  return StartThreads(&CMp4FileStreamClient::DecodeThreadProc, &CMp4FileStreamClient::ReceiveThreadProc);
}

unsigned int CMp4FileStreamClient::DecodeThreadProc(void* client) {
  return CMp4StreamClient::DecodeThreadProc(client);
}

unsigned int CMp4FileStreamClient::ReceiveThreadProc(void* client) {
  return CMp4StreamClient::ReceiveThreadProc(client);
}
