// CMp4FileStreamClient: the file request in place of the live request, the
// end of the file, and the path helpers. Everything else is the DVR live
// client's.
#include "Mp4FileStreamClient.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "HostMessages.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "client/TextField.h"
#include "core/debug.h"
#include "core/text.h"
#include "live/LiveClientCommon.h"
#include "msg/msg_target.h"
#include "net/tcp_socket.h"
#include "record/RecordFileName.h"
#include "wire/FileHead.h"
#include "wire/FrameSplitter.h"
#include "wire/WireRecords.h"

namespace {

// How often the receive thread looks whether the decode thread has taken
// the last records of a file.
constexpr DWORD DRAIN_POLL_MS = 5;

// GetFileName's limit, terminator included.
constexpr size_t FILE_NAME_UNITS = 260;

// What a writer fills in when it closes a file: the head's duration (bytes
// 20-23) and its key-frame index (from byte 32).
constexpr size_t HEAD_DURATION_AT = 20;
constexpr size_t HEAD_INDEX_AT = 32;

// A reconnection's head names the file that the earlier head named: the
// same stream fields; a head that was closed (a duration or an index)
// unchanged, while one still being written (duration 0, no index) may have
// been closed since.
bool SameFileHead(const BYTE* before, const BYTE* now) {
  if (std::memcmp(before, now, HEAD_DURATION_AT) != 0 ||
      std::memcmp(before + HEAD_DURATION_AT + 4, now + HEAD_DURATION_AT + 4,
                  HEAD_INDEX_AT - HEAD_DURATION_AT - 4) != 0) {
    return false;
  }
  const bool written =
      HeadDuration(before) != 0 ||
      std::any_of(before + HEAD_INDEX_AT, before + FILE_HEAD_SIZE, [](BYTE b) { return b != 0; });
  return !written ||
         (std::memcmp(before + HEAD_DURATION_AT, now + HEAD_DURATION_AT, 4) == 0 &&
          std::memcmp(before + HEAD_INDEX_AT, now + HEAD_INDEX_AT, FILE_HEAD_SIZE - HEAD_INDEX_AT) == 0);
}

// What tells one record from another.
DWORD RecordPrint(const BYTE* record, size_t length) {
  const std::string_view bytes(reinterpret_cast<const char*>(record), length);
  return static_cast<DWORD>(std::hash<std::string_view>()(bytes));
}

}  // namespace

CMp4FileStreamClient::CMp4FileStreamClient()
    : m_szFilePath{},
      m_bPlayOver(0),
      m_dwConnectionRecords(0),
      m_bAnotherFile(0),
      m_bConnectionAhead(0),
      m_dwConnections(0),
      m_bVideoSeen(0),
      m_dwFirstVideoStamp(0),
      m_dwLastVideoStamp(0) {}

// The threads call into this class: they end before any of it goes.
CMp4FileStreamClient::~CMp4FileStreamClient() { Stop(); }

_SERVER_TYPE CMp4FileStreamClient::GetClientType() { return QZCAM_SERVER; }

void CMp4FileStreamClient::SetMp4FilePath(const char* path) {
  if (LiveClientCommon::ThreadsRunning(*this)) return;  // a reconnect asks for it again
  CopyTextField(m_szFilePath, path);
}
char* CMp4FileStreamClient::GetFilePath() { return m_szFilePath; }
int CMp4FileStreamClient::IsPlayOver() { return LoadShared(m_bPlayOver); }

// Recorded as the live client records, into "Remote file".
void CMp4FileStreamClient::BeginRecord() { BeginRecordAs(RECORD_FILE_REMOTE); }

// The request names the file in a 64-byte field: a longer path would ask the
// DVR for a cut name, another file or none, so it is not sent at all. The
// time-outs bound the request and the head only; the stream that follows is
// paced by the file and may pause for as long as it likes, while TCP
// keep-alive finds a DVR that is gone and fails the receive (the loss path).
int CMp4FileStreamClient::OnConnect() try {
  if (!LiveClientCommon::MayConnect(*this)) return 0;
  if (std::strlen(m_szFilePath) > FILE_REQUEST_PATH_SIZE) return 0;
  if (!ConnectToServer()) return 0;
  // The DVR streams the file from its first record on every connection.
  m_dwConnectionRecords = 0;
  m_bConnectionAhead = 0;
  ++m_dwConnections;
  m_bVideoSeen = 0;
  BYTE request[FILE_REQUEST_SIZE];
  EncodeFileRequest(MakeFileRequest(m_nCameraID, m_szFilePath), request);
  BYTE head[STREAM_REPLY_SIZE] = {};
  if (!LiveClientCommon::ExchangeRequest(*this, request, sizeof request, head)) return 0;
  m_pConnection->SetSendTimeout(0);
  m_pConnection->SetRecvTimeout(0);
  m_pConnection->EnableDeadPeerCheck();
  const _STREAM_REPLY_INFO info = DecodeStreamReply(head);
  core::CsLock lock(m_csClient);
  // Only a reconnection of a play can meet another file; the host's own
  // connect starts a play afresh.
  if (LiveClientCommon::OnWorkerThread(*this) && m_dwConnections > 1 && !SameFileHead(m_StreamReply, head)) {
    StartAnotherFile(0);
  }
  std::memcpy(m_StreamReply, head, sizeof head);
  const _STREAM_ID_ stream = LoadShared(m_StreamId);
  StoreShared(m_dwVideoWidth[stream], info.wWidth[0]);
  StoreShared(m_dwVideoHeight[stream], info.wHeight[0]);
  // A reconnect writes these while the host's BeginRecord may read them.
  StoreShared(m_byFileVersion, info.byVersion);
  StoreShared(m_nCodecType, info.byCodecType);
  return 1;
} catch (...) {
  return CallFailed("OnConnect", 0);
}

// A DVR has nothing more to send after the last record of a file whose head
// gives its duration (it may close in order or reset then), or, for a file
// it holds only in part or is still writing (duration 0), when it closes a
// reconnection in order that brought no record past those earlier ones
// brought (a first connection that brought none may be a DVR that died
// after the head).
// That is the end of play, once the decode thread has shown what is still in
// the ring, and of the recording. A DVR process that dies in mid-file closes
// in order after new records; that, errors, resets and time-outs take the
// live client's reconnect.
int CMp4FileStreamClient::ReceiveData() {
  bool closed = false;
  const int r = LiveClientCommon::ReceiveStep(*this, &closed);
  const bool nothingNew = m_dwConnections > 1 && !m_bConnectionAhead;
  if (r == SPLIT_LOST && (FileComplete() || (closed && nothingNew)) &&
      LoadShared(m_nPlayState) != PLAY_STOPPED) {
    while (m_nFrameCount.load() > 0 && !m_hDecodeDone->IsSet()) {
      if (!m_StopToken.SleepFor(DRAIN_POLL_MS)) return 0;
    }
    StopRecord();
    ServerClosed();
    return 0;
  }
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) return ServerException();
  return r == SPLIT_CONTINUE ? 1 : 0;
}

// The file's head gives a duration (the stored time stamp of its last video
// record; 0 in a file that its writer has not closed, which tells nothing),
// no part of a record is left over, and the video records of this
// connection span that duration.
bool CMp4FileStreamClient::FileComplete() const {
  const DWORD duration = HeadDuration(m_StreamReply);
  if (m_nRecvLen != 0 || duration == 0) return false;
  const DWORD reached = m_bVideoSeen ? m_dwLastVideoStamp - m_dwFirstVideoStamp : 0;
  return reached >= duration;
}

// The records of this connection from the `same`th on are of another file
// than the one recorded so far, whose recording keeps what it was handed.
// The next record handed over begins a new recording. Receive thread.
void CMp4FileStreamClient::StartAnotherFile(size_t same) {
  if (!m_RecordPrints.empty()) {
    core::OutputDebugText(std::string("remote file: the DVR sends another file as ") + m_szFilePath +
                          "; its records go into a new recording\n");
  }
  m_RecordPrints.resize(std::min(same, m_RecordPrints.size()));
  m_bAnotherFile = 1;
  m_dwConnections = 1;  // the first connection of this file
}

// Every complete record of the file is published; the recording is handed
// only those past the furthest point an earlier connection reached, so a
// file recorded across a reconnect holds each record once. A record that is
// not the one handed over at its place is of another file: the recording of
// the first file ends with what it holds, and a new one takes the records
// from there.
int CMp4FileStreamClient::ProcessRecvData(int received) {
  FrameRecordSteps steps([this](BYTE* record, size_t length, const _FRAME_HEAD& head) {
    if (head.byKind == FRAME_KIND_VIDEO) {
      if (!m_bVideoSeen) m_dwFirstVideoStamp = head.dwTimeStamp;
      m_bVideoSeen = 1;
      m_dwLastVideoStamp = head.dwTimeStamp;
    }
    const size_t at = m_dwConnectionRecords++;
    const DWORD print = RecordPrint(record, length);
    if (at < m_RecordPrints.size()) {
      if (m_RecordPrints[at] == print) return;
      StartAnotherFile(at);  // the records before are the same: the first recording holds them
    }
    m_RecordPrints.push_back(print);
    m_bConnectionAhead = 1;
    if (m_bAnotherFile) {
      m_bAnotherFile = 0;
      // Closes the first file's recording; a stop by the host meanwhile stands.
      if (LoadShared(m_bRecordStarted)) BeginRecordAs(RECORD_FILE_REMOTE, true);
    }
    HandOffRecord(record, length, head);
  });
  return SplitReceivedBytes(FrameRingView::Of(*this), DvrSplitterRules(m_byFileVersion, LoadShared(m_nScreenID)),
                            &steps, received);
}

void CMp4FileStreamClient::ServerClosed() {
  StoreShared(m_nPlayState, PLAY_STOPPED);
  StoreShared(m_bPlayOver, 1);
  StoreShared(m_nClientState, CLIENT_SERVER_LOST);
  HWND wnd = LoadShared(m_hMsgWnd);
  if (wnd != nullptr) msg::PostMessageW(wnd, MSG_REMOTE_FILE_END, 0, LoadShared(m_nScreenID));
}

// DVR paths keep '\' as their separator. The name is cut (between whole
// characters) to fit 260 units with its terminator.
void CMp4FileStreamClient::GetFileName(const char* path, unsigned short* name) {
  if (path == nullptr || name == nullptr) return;
  const char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return;
  std::u16string wide = core::Utf8ToUtf16(slash + 1);
  size_t n = std::min(wide.size(), FILE_NAME_UNITS - 1);
  if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n;  // half a pair
  for (size_t i = 0; i < n; ++i) name[i] = wide[i];
  name[n] = 0;
}
