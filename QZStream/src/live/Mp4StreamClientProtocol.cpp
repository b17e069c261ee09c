// The DVR stream protocol of CMp4StreamClient: the connection, the stream
// request and reply, the stream switch, and the reconnect after a loss.
//
// The connection is made on the host's thread (OnConnect) and again on the
// receive thread after a loss while playing. m_csClient guards the socket
// object against the host's stream switch and Stop while a reconnect
// replaces it.
#include <cstring>

#include "HostMessages.h"
#include "Mp4StreamClient.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "core/thread.h"
#include "live/LiveClientCommon.h"
#include "live/LiveClientTimings.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"
#include "wire/WireRecords.h"

int CMp4StreamClient::ConnectToServer() {
  auto* socket = new net::TcpSocket();
  socket->SetStopToken(&m_StopToken);
  // Ports are 16 bits; anything else cannot name a server.
  if (m_nPort <= 0 || m_nPort > 0xFFFF ||
      !socket->Connect(m_szServerIP, static_cast<uint16_t>(m_nPort), net::kBlockingConnectMs, &m_StopToken)) {
    delete socket;
    return 0;
  }
  core::CsLock lock(m_csClient);
  delete m_pConnection;
  m_pConnection = socket;
  m_Socket = static_cast<unsigned int>(socket->Fd());
  return 1;
}

// Closes the connection; the receive thread (or nobody) may be using it.
static void CloseConnectionLocked(net::TcpSocket*& connection, unsigned int& socket) {
  delete connection;
  connection = nullptr;
  socket = INVALID_SOCKET;
}

int CMp4StreamClient::OnConnect() try {
  if (!LiveClientCommon::MayConnect(*this)) return 0;
  if (!ConnectToServer()) {
    StoreShared(m_bRecord, 0);
    return 0;
  }
  BYTE request[STREAM_REQUEST_SIZE];
  EncodeStreamRequest(MakeDvrStreamRequest(m_nCameraID, LoadShared(m_StreamId)), request);
  BYTE reply[STREAM_REPLY_SIZE] = {};
  if (!LiveClientCommon::ExchangeRequest(*this, request, sizeof request, reply)) {
    StoreShared(m_bRecord, 0);
    return 0;
  }
  _STREAM_REPLY_INFO info = DecodeStreamReply(reply);
  core::CsLock lock(m_csClient);
  std::memcpy(m_StreamReply, reply, sizeof reply);
  DWORD width[2], height[2];
  StreamSizesOf(info, width, height);
  for (int s = 0; s < 2; ++s) {
    StoreShared(m_dwVideoWidth[s], width[s]);
    StoreShared(m_dwVideoHeight[s], height[s]);
  }
  // A reconnect writes these while the host may read them (OnGetMarkID,
  // BeginRecord).
  StoreShared(m_dwMarkID, info.dwMarkId);
  StoreShared(m_byFileVersion, info.byVersion);
  StoreShared(m_nCodecType, info.byCodecType);
  return 1;
} catch (...) {
  return CallFailed("OnConnect", 0);
}

void CMp4StreamClient::SetStreamId(_STREAM_ID_ streamId) try {
  core::CsLock lock(m_csClient);
  if (m_pConnection == nullptr || !IsDualStreamDevice(DecodeStreamReply(m_StreamReply).byDeviceType)) return;
  BYTE message[STREAM_SWITCH_SIZE];
  EncodeStreamSwitch(MakeStreamSwitch(streamId), message);
  m_pConnection->SendAll(message, sizeof message);
} catch (...) {
  CallFailed("SetStreamId");
}

// The receive thread ends for good: its recording can take nothing more and
// is closed (and announced) before the host hears of the loss.
void CMp4StreamClient::SendServerLost() {
  StoreShared(m_bReceiveData, 0);  // first: a BeginRecord from now on makes no file
  StopRecord();
  StoreShared(m_bDisconnect, 1);
  StoreShared(m_nClientState, CLIENT_SERVER_LOST);
  HWND wnd = LoadShared(m_hMsgWnd);
  if (wnd != nullptr) msg::SendMessageW(wnd, MSG_SERVER_LOST, 0, LoadShared(m_nScreenID));
}

int CMp4StreamClient::ServerException() {
  // A stop, or the decode thread failed and took the receive side with it.
  if (m_StopToken.StopRequested() || !LoadShared(m_bReceiveData)) return 0;
  if (LoadShared(m_nPlayState) == PLAY_STOPPED) {
    SendServerLost();
    return 0;
  }
  if (!m_StopToken.SleepFor(ReconnectWaitMs())) return 0;

  // Park the decode thread between slots before the ring and the stream's
  // parameters change under it. A decode thread that has ended parks never,
  // but marks the hand-over parked as its last step.
  m_nFlushState.Store(FLUSH_REQUESTED);
  if (m_hDecodeThread != nullptr && m_hDecodeDone != nullptr && !m_hDecodeDone->IsSet() &&
      !m_nFlushState.WaitWhile(FLUSH_REQUESTED, &m_StopToken)) {
    m_nFlushState.Store(FLUSH_NONE);
    return 0;
  }
  {
    core::CsLock lock(m_csClient);
    CloseConnectionLocked(m_pConnection, m_Socket);
    m_nReadSlot = 0;
    m_nRecvLen = 0;
    m_nWriteSlot = 0;
    m_nFrameCount.store(0);
  }
  const int codecType = m_nCodecType;
  const DWORD width = GetVideoWidth(), height = GetVideoHeigth();
  int ok = OnConnect();
  if (ok && (codecType != m_nCodecType || width != GetVideoWidth() || height != GetVideoHeigth())) {
    m_bStreamChanged.store(1);
  }
  m_nFlushState.Store(FLUSH_NONE);
  if (!ok) {
    // A stop the host asked for is no loss to report.
    if (!m_StopToken.StopRequested()) SendServerLost();
    return 0;
  }
  return 1;
}
