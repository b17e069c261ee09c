// The camera client's data, its small operations, the login and the
// stream connection.
//
// The login and the stream connection are made on the host's thread; the
// login leaves no connection open. Both connects are bounded by the
// camera's 5 s limit and both sockets get the stream time-outs, so a camera
// that accepts and never answers cannot hold the host's thread.
#include "QZCamStreamClient.h"

#include <string.h>

#include "client/TextField.h"
#include "live/LiveClientCommon.h"
#include "live/LiveClientTimings.h"
#include "net/tcp_socket.h"
#include "record/DebugLog.h"
#include "wire/WireRecords.h"

using Life = LiveClientCommon;

namespace {

// A camera entry grants its camera with the value 1.
bool CameraAllowed(DWORD value, int cameraId) { return value == 1; }

}  // namespace

CQZCamStreamClient::CQZCamStreamClient()
    : m_Socket(INVALID_SOCKET),
      m_pConnection(nullptr),
      m_StreamReply{},
      m_nCodecType(0),
      m_nSlotCount(QZCAM_RING_SLOTS),
      m_nSlotSize(QZCAM_RING_SLOT_SIZE),
      m_nFrameCount(0),
      m_pretime{},
      m_begintime{},
      m_curtime{} {
  InitData();
}

// The password does not outlive the client in its memory.
CQZCamStreamClient::~CQZCamStreamClient() {
  OnStop();
  explicit_bzero(m_szPassword, sizeof m_szPassword);
}

void CQZCamStreamClient::InitData() {
  LiveClientCommon::ResetData(*this);
  m_pAPlay = nullptr;  // g_pAPlay
  m_dwLastDecodeTick = 0;
  m_pretime = {};
  m_curtime = {};
  StoreShared(m_bMontion, 1);
}

int CQZCamStreamClient::InitClient() { return 0; }

int CQZCamStreamClient::Init(const char* host, int cameraId) {
  if (host == nullptr) return 0;
  CopyTextField(m_szServerIP, host);
  m_nCameraID = cameraId;
  return 1;
}

void CQZCamStreamClient::SetMontionFlag(int montion) { StoreShared(m_bMontion, montion); }

int CQZCamStreamClient::GetRecordSchedule() { return LoadSchedule(nullptr, 1); }

// The camera client reads the host's record in place and keeps no copy.
void CQZCamStreamClient::InitUserViewRight(_USERINFO* user) {
  ApplyViewRight(user, RIGHT_ENTRY_QZCAM, CameraAllowed, &m_bViewRight);
}

_SERVER_TYPE CQZCamStreamClient::GetClientType() { return QZCAM_SERVER; }

unsigned int CQZCamStreamClient::GetSocket() { return m_Socket; }

void CQZCamStreamClient::GetRecordSavePath(unsigned short* path) { Life::RecorderOf(*this).GetSavePath(path); }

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
int CQZCamStreamClient::OnValidateUser() {
  if (Life::ThreadsRunning(*this)) return 0;  // the stream connection is in use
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
}

int CQZCamStreamClient::OnConnect() {
  if (Life::ThreadsRunning(*this)) return 0;
  Life::CloseConnection(*this);
  if (!ConnectToServer(m_nPort)) {
    StoreShared(m_bRecord, 0);
    return 0;
  }
  return 1;
}
