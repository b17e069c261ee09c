// The network camera protocol of CQZCamStreamClient: the login and the
// stream connection.
//
// The login and the stream connection are made on the host's thread; the
// login leaves no connection open. Both connects are bounded by the
// camera's 5 s limit and both sockets get the stream time-outs, so a camera
// that accepts and never answers cannot hold the host's thread.
#include <string.h>

#include "QZCamStreamClient.h"
#include "client/CallGuard.h"
#include "live/LiveClientCommon.h"
#include "live/LiveClientTimings.h"
#include "log/DebugLog.h"
#include "net/tcp_socket.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

int CQZCamStreamClient::ConnectToServer(int port) {
  auto* socket = new net::TcpSocket();
  socket->SetStopToken(&m_StopToken);
  // Ports are 16 bits; anything else cannot name a camera.
  const bool ok = port > 0 && port <= 0xFFFF &&
                  socket->Connect(m_szServerIP, static_cast<uint16_t>(port), net::kCameraConnectMs, &m_StopToken);
  WriteDebugLogFormat(LOG_CONNECT_TO_SERVER, ok ? socket->Fd() : -1);
  if (!ok) {
    delete socket;
    return 0;
  }
  socket->SetSendTimeout(STREAM_IO_TIMEOUT_MS);
  socket->SetRecvTimeout(STREAM_IO_TIMEOUT_MS);
  core::CsLock lock(m_csClient);
  delete m_pConnection;
  m_pConnection = socket;
  m_Socket = static_cast<unsigned int>(socket->Fd());
  return 1;
}

// The reply is read until it holds the byte that decides (it may come in
// pieces), the camera closes, or the receive time-out since the first
// receive passes: one deadline for the whole reply, so a camera that drips
// it cannot hold the host's thread longer. At most LOGIN_REPLY_MAX bytes are
// taken.
int CQZCamStreamClient::OnValidateUser() try {
  if (Life::ThreadsRunning(*this)) return 0;  // the stream connection is in use
  // The stream connection goes, and with it the set-up of OnRun.
  Life::Unstart(*this);
  Life::CloseConnection(*this);
  if (!ConnectToServer(QZCAM_LOGIN_PORT)) return 0;
  net::TcpSocket* socket = m_pConnection;
  _LOGIN_INFO login = MakeLoginInfo(m_szUser, m_szPassword);
  BYTE message[LOGIN_INFO_SIZE];
  EncodeLoginInfo(login, message);
  const net::IoStatus sent = socket->SendAll(message, sizeof message);
  explicit_bzero(&login, sizeof login);
  explicit_bzero(message, sizeof message);
  if (sent != net::IoStatus::kOk) {
    Life::CloseConnection(*this);
    return 0;
  }
  BYTE reply[LOGIN_REPLY_MAX] = {};
  size_t length = 0;
  socket->RecvAtLeast(reply, LOGIN_REPLY_NEEDED, sizeof reply, &length);
  Life::CloseConnection(*this);
  return LoginAccepted(reply, length) ? 1 : 0;
} catch (...) {
  return CallFailed("OnValidateUser", 0);
}

// A new connection has had no stream request: the client is set up again
// by OnRun before it may play.
int CQZCamStreamClient::OnConnect() try {
  if (Life::ThreadsRunning(*this)) return 0;
  Life::Unstart(*this);
  Life::CloseConnection(*this);
  if (!ConnectToServer(m_nPort)) {
    StoreShared(m_bRecord, 0);
    return 0;
  }
  return 1;
} catch (...) {
  return CallFailed("OnConnect", 0);
}
