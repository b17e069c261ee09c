// What the DVR and the camera live clients do alike with the members that
// each of them holds (ring, owned objects, connection, threads and events):
// the reset of InitData, the resources of OnRun, the two worker threads and
// the cooperative stop.
//
// Every helper runs on the host's thread unless it says otherwise.
#pragma once

#include <initializer_list>
#include <new>
#include <type_traits>

#include "Client.h"
#include "HostMessages.h"
#include "StreamRecords.h"
#include "audio/AudioBlocks.h"
#include "client/AtomicField.h"
#include "client/TextField.h"
#include "core/clock.h"
#include "core/sync.h"
#include "core/thread.h"
#include "display/DisplayChannel.h"
#include "live/LiveClientTimings.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"
#include "record/RecordControl.h"
#include "wire/FrameRing.h"

struct LiveClientCommon {
  // The host's InitClient() without arguments sets nothing up.
  template <class Client>
  static int InitClient(Client&) {
    return 0;
  }

  // Init: the server text and the camera. Null is refused, and so is a text
  // that does not fit its field whole (cut, it would name another host), as
  // InitClient refuses it, and any call while the threads run (a reconnect
  // reads both); nothing changes then.
  template <class Client>
  static int Init(Client& c, const char* host, int cameraId) {
    if (host == nullptr || !TextFitsField(c.m_szServerIP, host) || ThreadsRunning(c)) return 0;
    CopyTextField(c.m_szServerIP, host);
    c.m_nCameraID = cameraId;
    return 1;
  }

  template <class Client>
  static void SetMontionFlag(Client& c, int montion) {
    StoreShared(c.m_bMontion, montion);
  }

  // The reset both InitData steps share: no render, decoder, writer or ring
  // (nothing is freed), empty ring indexes, recording latches clear, the
  // viewing right granted, no threads or events.
  template <class Client>
  static void ResetData(Client& c) {
    c.m_pVideoRender = nullptr;
    c.m_pDecoder = nullptr;
    c.m_pWriteFile = nullptr;
    c.m_pRing = nullptr;
    c.m_nWriteSlot = 0;
    c.m_nRecvLen = 0;
    c.m_nReadSlot = 0;
    c.m_nFrameCount = 0;
    c.m_dwLastTimeStamp = 0;
    c.m_bOclockFlag = 0;
    c.m_bHasBeginRecor = 0;
    c.m_bRecordStarted = 0;
    c.m_dwRecordRetryTick = 0;
    c.m_bRecordFailing = 0;
    StoreShared(c.m_bRecordFileOpen, 0);
    StoreShared(c.m_bViewRight, 1);
    c.m_hDecodeThread = nullptr;
    c.m_hRecvThread = nullptr;
    c.m_hDecodeStop = nullptr;
    c.m_hRecvStop = nullptr;
    c.m_hDecodeDone = nullptr;
    c.m_hRecvDone = nullptr;
    c.m_hRecordWanted = nullptr;
    c.m_hRecordIdle = nullptr;
  }

  // The client's recording members, as the record control works on them.
  template <class Client>
  static RecordingView<std::remove_pointer_t<decltype(Client::m_pWriteFile)>> RecordingViewOf(Client& c) {
    RecordingView<std::remove_pointer_t<decltype(Client::m_pWriteFile)>> v;
    v.writer = &c.m_pWriteFile;
    v.record = &c.m_bRecord;
    v.recordStarted = &c.m_bRecordStarted;
    v.hasBegun = &c.m_bHasBeginRecor;
    v.oclockFlag = &c.m_bOclockFlag;
    v.wanted = &c.m_hRecordWanted;
    v.idle = &c.m_hRecordIdle;
    v.clientLock = &c.m_csClient;
    v.recordLock = &c.m_csRecord;
    v.retryTick = &c.m_dwRecordRetryTick;
    v.failing = &c.m_bRecordFailing;
    v.fileOpen = &c.m_bRecordFileOpen;
    v.stops = &c.m_nRecordStops;
    v.workerToken = &c.m_StopToken;
    v.msgWnd = &c.m_hMsgWnd;
    return v;
  }

  // The client's record control, with its writer class.
  template <class Client>
  static RecordControl<std::remove_pointer_t<decltype(Client::m_pWriteFile)>> RecorderOf(
      Client& c, const RecordKind& kind = RecordKind()) {
    return RecordControl<std::remove_pointer_t<decltype(Client::m_pWriteFile)>>(RecordingViewOf(c), kind);
  }

  // The stream the client receives now, as a recording's head names it.
  // With a video record's `head`, the stream its stream bits name: the
  // decode thread moves the current stream only when it reaches the record.
  // Bits that name no stream, or one the reply gave no size (a remote file
  // has one stream), leave the current one.
  template <class Client>
  static RecordStream RecordStreamOf(Client& c, const _FRAME_HEAD* head = nullptr) {
    RecordStream s;
    s.width = c.GetVideoWidth();
    s.height = c.GetVideoHeigth();
    const int bits = head != nullptr ? head->byStreamId & 3 : 0;
    if (head != nullptr && head->byKind == FRAME_KIND_VIDEO && bits <= SUB_STREAM &&
        LoadShared(c.m_dwVideoWidth[bits]) != 0) {
      s.width = LoadShared(c.m_dwVideoWidth[bits]);
      s.height = LoadShared(c.m_dwVideoHeight[bits]);
    }
    s.codecType = static_cast<qz_codec_id>(LoadShared(c.m_nCodecType));
    s.version = LoadShared(c.m_byFileVersion);
    return s;
  }

  // What a new writer of the client is made from.
  template <class Client>
  static RecordSource RecordSourceOf(Client& c) {
    RecordSource s;
    s.screenId = LoadShared(c.m_nScreenID);
    s.cameraId = c.m_nCameraID;
    s.server = c.m_szServerIP;
    s.saveDir = c.m_szRecordSaveDir;
    s.port = c.m_nPort;
    s.msgWnd = c.m_hMsgWnd;
    return s;
  }

  // Stop's end of a recording: the writer closes its file (final head, the
  // host hears MSG_RECORD_FILE_CLOSED) and goes. No thread may still write.
  template <class Client>
  static void DetachWriter(Client& c) {
    RecorderOf(c).Detach();
  }

  // The size tables have an entry for the main and the sub stream only.
  static bool ValidStream(_STREAM_ID_ streamId) { return streamId == MAIN_STREAM || streamId == SUB_STREAM; }

  // A worker thread exists (OnPlay started it and Stop has not ended it).
  template <class Client>
  static bool ThreadsRunning(const Client& c) {
    return c.m_hDecodeThread != nullptr || c.m_hRecvThread != nullptr;
  }

  // The thread runs as one of the client's workers.
  template <class Client>
  static bool OnWorkerThread(const Client& c) {
    return core::ThisThreadStopToken() == &c.m_StopToken;
  }

  // The client streams, or will at OnPlay: OnRun succeeded and, once the
  // threads run, the receive loop goes on (not ended by a loss for good, the
  // end of a file or a failed thread) and the play state is not stopped. A
  // worker thread asks only while it runs.
  template <class Client>
  static bool CanStream(const Client& c) {
    if (OnWorkerThread(c)) return true;
    if (!c.m_bStarted) return false;
    if (!ThreadsRunning(c)) return true;
    return LoadShared(c.m_bReceiveData) && LoadShared(c.m_nPlayState) != PLAY_STOPPED &&
           !c.m_hRecvDone->IsSet();
  }

  // OnConnect's test. The host's connect replaces what the threads read
  // (the connection, the reply, the sizes): refused while they run. It
  // starts from no connection, so a failed one leaves none for OnRun. A
  // reconnect runs on the receive thread. A new connection from the host is
  // set up again by OnRun before it may play.
  template <class Client>
  static bool MayConnect(Client& c) {
    if (OnWorkerThread(c)) return true;
    if (ThreadsRunning(c)) return false;
    Unstart(c);
    CloseConnection(c);
    return true;
  }

  // BeginRecord's test: a client that cannot stream makes no file. One not
  // started yet keeps the wish in its record flag, and OnPlay begins the
  // recording. False when BeginRecord has nothing more to do.
  template <class Client>
  static bool ReadyToRecord(Client& c) {
    if (CanStream(c)) return true;
    if (!c.m_bStarted) StoreShared(c.m_bRecord, 1);
    return false;
  }

  // The end of a set-up that no longer holds (a new connection, a failed
  // OnRun): the client is not started, and the recording it began is closed
  // and announced. The record flag keeps the host's wish for the next
  // OnPlay. Only while no thread runs.
  template <class Client>
  static void Unstart(Client& c) {
    c.m_bStarted = 0;
    DetachWriter(c);
    StoreShared(c.m_bRecordStarted, 0);
    StoreShared(c.m_bHasBeginRecor, 0);
    if (c.m_hRecordWanted != nullptr) c.m_hRecordWanted->Reset();
  }

  // OnRun's failure, an exception's too: nothing of the set-up stays
  // started or recording. Always 0.
  template <class Client>
  static int FailRun(Client& c) noexcept {
    try {
      Unstart(c);
    } catch (...) {
    }
    return 0;
  }

  // The six events: four clear, record-idle set.
  template <class Client>
  static void CreateEvents(Client& c) {
    c.m_hDecodeStop = new core::Event(true);
    c.m_hRecvStop = new core::Event(true);
    c.m_hDecodeDone = new core::Event(true);
    c.m_hRecvDone = new core::Event(true);
    c.m_hRecordWanted = new core::Event(true);
    c.m_hRecordIdle = new core::Event(true, true);
  }

  template <class Client>
  static void DeleteEvents(Client& c) {
    for (core::Event** e : {&c.m_hDecodeStop, &c.m_hRecvStop, &c.m_hDecodeDone, &c.m_hRecvDone,
                            &c.m_hRecordWanted, &c.m_hRecordIdle}) {
      delete *e;
      *e = nullptr;
    }
  }

  // A fresh ring with empty indexes, in place of any earlier one; false when
  // the memory is not there.
  template <class Client>
  static bool MakeRing(Client& c) {
    FreeFrameRing(c.m_pRing);
    c.m_pRing = AllocFrameRing(c.m_nSlotCount, c.m_nSlotSize);
    c.m_nWriteSlot = c.m_nRecvLen = c.m_nReadSlot = 0;
    c.m_nFrameCount.store(0);
    return c.m_pRing != nullptr;
  }

  template <class Client>
  static void FreeRing(Client& c) {
    FreeFrameRing(c.m_pRing);
    c.m_pRing = nullptr;
  }

  // The receive thread's step, in one direction: one receive from the
  // client's socket into the ring's write slot, then the client's splitter
  // (ProcessRecvData) over what arrived. A SPLIT_ result; SPLIT_STOPPED
  // without a ring. *closed, when given, tells a SPLIT_LOST that was the
  // peer's orderly close. Runs on the receive thread.
  template <class Client>
  static int ReceiveStep(Client& c, bool* closed = nullptr) {
    if (c.m_pRing == nullptr) return SPLIT_STOPPED;
    c.RetryScheduleIfDue();
    SocketByteSource socket(c.m_Socket);
    int received = 0;
    int result = ReceiveIntoRing(FrameRingView::Of(c), socket, &received);
    if (closed != nullptr) *closed = result == SPLIT_LOST && socket.Closed();
    if (result == SPLIT_CONTINUE && received > 0) result = c.ProcessRecvData(received);
    return result;
  }

  // The last steps of OnRun that both kinds share: the ring, the schedule
  // (its result is not used), the events, and the started flag.
  template <class Client>
  static int FinishRun(Client& c) {
    if (!MakeRing(c)) return 0;
    c.GetRecordSchedule();
    DeleteEvents(c);
    CreateEvents(c);
    c.m_bStarted = 1;
    return 1;
  }

  // The stop request: the stop events, the token that wakes every sleep,
  // wait, connect and receive of the threads, the cleared flags, and a
  // shut-down socket (a blocked receive returns at once).
  template <class Client>
  static void RequestThreadsStop(Client& c) {
    if (c.m_hDecodeStop != nullptr) c.m_hDecodeStop->Set();
    if (c.m_hRecvStop != nullptr) c.m_hRecvStop->Set();
    c.m_StopToken.RequestStop();
    core::CsLock lock(c.m_csClient);
    StoreShared(c.m_bReceiveData, 0);
    StoreShared(c.m_nPlayState, PLAY_STOPPED);
    if (c.m_pConnection != nullptr) c.m_pConnection->Shutdown();
  }

  // Waits at most `ms` for both done events, when both threads were started.
  template <class Client>
  static void WaitThreadsDone(Client& c, DWORD ms) {
    if (!c.m_bStarted || c.m_hDecodeThread == nullptr || c.m_hRecvThread == nullptr) return;
    core::Event* done[2] = {c.m_hDecodeDone, c.m_hRecvDone};
    core::Event::WaitMultiple(done, 2, true, ms);
  }

  // Requests the stop and joins whichever worker threads exist.
  template <class Client>
  static void JoinThreads(Client& c) {
    RequestThreadsStop(c);
    for (core::WorkerThread** t : {&c.m_hDecodeThread, &c.m_hRecvThread}) {
      if (*t == nullptr) continue;
      (*t)->Join();
      delete *t;
      *t = nullptr;
    }
  }

  // Closes the connection once no thread uses it any more.
  template <class Client>
  static void CloseConnection(Client& c) {
    core::CsLock lock(c.m_csClient);
    delete c.m_pConnection;
    c.m_pConnection = nullptr;
    c.m_Socket = INVALID_SOCKET;
  }

  // A DVR request on the client's new connection and its whole 16,032-byte
  // reply (even when it arrives in pieces: a part of it would leave the rest
  // to be taken for frame records), each bounded by the stream time-out. On
  // a failure the connection is closed and false returned. Runs on the
  // thread that made the connection.
  template <class Client>
  static bool ExchangeRequest(Client& c, const BYTE* request, size_t length, BYTE* reply) {
    net::TcpSocket* socket = c.m_pConnection;
    socket->SetSendTimeout(StreamIoTimeoutMs());
    socket->SetRecvTimeout(StreamIoTimeoutMs());
    if (socket->SendAll(request, length) == net::IoStatus::kOk &&
        socket->RecvExact(reply, STREAM_REPLY_SIZE) == net::IoStatus::kOk) {
      return true;
    }
    CloseConnection(c);
    return false;
  }

  // OnPlay's start of the two threads, `first` before `second`, each running
  // with the client's stop token. A thread that cannot start ends the one
  // already running and the recording begun for them: 0, no threads, no
  // open file. Needs a successful OnRun and no threads.
  template <class Client>
  static int StartThreads(Client& c, unsigned int (*first)(void*), core::WorkerThread** firstSlot,
                          unsigned int (*second)(void*), core::WorkerThread** secondSlot) {
    if (LoadShared(c.m_bRecord)) c.BeginRecord();
    StoreShared(c.m_bReceiveData, 1);
    StoreShared(c.m_nPlayState, PLAY_PLAYING);
    for (core::Event* e : {c.m_hDecodeDone, c.m_hRecvDone, c.m_hDecodeStop, c.m_hRecvStop}) e->Reset();
    auto start = [&c](unsigned int (*proc)(void*)) {
      auto* t = new (std::nothrow) core::WorkerThread();
      if (t == nullptr) return t;
      if (!t->Start([&c, proc] {
            core::ScopedThreadStopToken token(&c.m_StopToken);
            proc(&c);
          })) {
        delete t;
        return static_cast<core::WorkerThread*>(nullptr);
      }
      return t;
    };
    *firstSlot = start(first);
    *secondSlot = *firstSlot != nullptr ? start(second) : nullptr;
    if (*secondSlot == nullptr) {
      JoinThreads(c);
      c.StopRecord();
      return 0;
    }
    return 1;
  }

  // An OnPlay that failed on an exception: no threads, and no recording
  // begun for them. Never throws.
  template <class Client>
  static void AbandonPlay(Client& c) noexcept {
    try {
      JoinThreads(c);
      c.StopRecord();
    } catch (...) {
    }
  }

  // One worker thread's loop: `step` until it returns 0 or `stop` is set,
  // then `done`. Whatever the step throws (memory that ran out, mostly) ends
  // the loop: `onFailure` runs, the host hears MSG_THREAD_FAILED through a
  // message reserved before the first step (when even that memory was
  // there), and `done` is set all the same. Runs on the worker thread.
  template <class Step, class Failure>
  static unsigned int RunWorker(Step step, core::Event* stop, core::Event* done, Failure onFailure,
                                const HWND& wnd, const int& screenId) {
    msg::ReservedPost failed;
    try {
      while (!stop->IsSet() && step() != 0) {
      }
    } catch (...) {
      onFailure();
      const HWND now = LoadShared(wnd);  // the host's window as it stands
      if (now != nullptr) failed.Post(now, MSG_THREAD_FAILED, 0, LoadShared(screenId));
    }
    done->Set();
    return 0;
  }

  // The failure of the decode thread ends the receive side too: the flag,
  // its stop event and a shut-down socket wake it wherever it waits.
  template <class Client>
  static void EndReceiveSide(Client& c) {
    core::CsLock lock(c.m_csClient);
    StoreShared(c.m_bReceiveData, 0);
    c.m_hRecvStop->Set();
    if (c.m_pConnection != nullptr) c.m_pConnection->Shutdown();
  }

  template <class Client>
  static unsigned int RunDecodeThread(Client& c) {
    return RunWorker([&c] { return c.DecodeStream(); }, c.m_hDecodeStop, c.m_hDecodeDone,
                     [&c] { EndReceiveSide(c); }, c.m_hMsgWnd, c.m_nScreenID);
  }

  // A receive thread that ends for good without a stop (a loss, the decode
  // thread's failure, its own) closes the recording it can feed no more.
  template <class Client>
  static unsigned int RunReceiveThread(Client& c) {
    const unsigned int r = RunWorker([&c] { return c.ReceiveData(); }, c.m_hRecvStop, c.m_hRecvDone,
                                     [&c] { StoreShared(c.m_nPlayState, PLAY_STOPPED); }, c.m_hMsgWnd, c.m_nScreenID);
    if (!c.m_StopToken.StopRequested()) c.StopRecord();
    return r;
  }

  // The display channel of the current stream's size on the client's screen.
  template <class Client>
  static int CreateVideoRender(Client& c) {
    if (c.m_pVideoRender == nullptr) return 0;
    return PrepareDisplayChannel(c.m_pVideoRender, static_cast<int>(c.GetVideoWidth()),
                                 static_cast<int>(c.GetVideoHeigth()), LoadShared(c.m_nScreenID));
  }

  // Ignored while the threads run: the decode thread draws into the display.
  template <class Client, class Render>
  static void SetVideoRender(Client& c, Render* render) {
    if (render == nullptr || ThreadsRunning(c)) return;
    c.m_pVideoRender = render;
    SetDisplayChannelSize(render, static_cast<int>(c.GetVideoWidth()), static_cast<int>(c.GetVideoHeigth()),
                          LoadShared(c.m_nScreenID));
  }

  // A new screen gets its own channel; the old channel stays as it is. A
  // client without a display (a stopped one) only takes the screen.
  template <class Client>
  static void SwitchPlayScreen(Client& c, int screenId) {
    if (screenId == LoadShared(c.m_nScreenID)) return;
    StoreShared(c.m_nScreenID, screenId);
    if (c.m_pVideoRender != nullptr) c.CreateVideoRender();
  }

  // The fields that every Stop resets last. The picture went with the
  // decoder, and the display stays the host's: a stopped client holds
  // neither.
  template <class Client>
  static void ResetStopped(Client& c) {
    StoreShared(c.m_pVideoData, nullptr);
    c.m_pVideoRender = nullptr;
    c.m_bStarted = 0;
    StoreShared(c.m_bRecord, 0);
    StoreShared(c.m_bPreview, 0);
    StoreShared(c.m_nScreenID, NO_SCREEN);
    c.m_bHasBeginRecor = 0;
    c.m_bRecordStarted = 0;
  }

  // {0, 1, now} into the host-visible start/stop record.
  static void StampClientInfo(_STREAM_CLIENT_INFO* info) {
    if (info != nullptr) *info = {0, 1, static_cast<DWORD>(core::GetClock().UnixSeconds())};
  }
};
