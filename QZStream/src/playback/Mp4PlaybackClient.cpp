// The playback client: one recording file played on one screen by one play
// thread.
//
// Life: constructed → InitClient (render, path, screen) → OnPlay (file
// opened, head read, channel and decoder made, thread started; once) →
// play / pause / single step through the play state → the end of the file
// or OnStop (the thread ends; OnStop and the destructor join it). The play
// states and their moves are listed in Mp4PlaybackClient.h.
#include "Mp4PlaybackClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "HostMessages.h"
#include "VideoRender.h"
#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/AudioBlocks.h"
#include "client/AtomicField.h"
#include "client/CallGuard.h"
#include "client/Pacing.h"
#include "core/text.h"
#include "decode/VideoDecoder.h"
#include "display/DisplayChannel.h"
#include "display/Font_Number.h"
#include "msg/msg_target.h"
#include "wire/FileHead.h"
#include "wire/WireRecords.h"

namespace {

// A paused thread looks at the play state this often.
constexpr DWORD PAUSE_STEP_MS = 10;
// The stamp's place: 200 pixels from the right edge, 10 from the top.
constexpr DWORD STAMP_FROM_RIGHT = 200;
constexpr unsigned STAMP_Y = 10;
// An audio record plays at most this many payload bytes.
constexpr DWORD AUDIO_RECORD_BYTES = 1024;
constexpr size_t MAX_PATH_CHARS = 259;  // m_szFilePath holds 260 with the terminator

// Reads until `len` bytes or the end of the file; the count read.
size_t ReadFully(core::File& file, void* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = file.Read(static_cast<BYTE*>(buf) + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The player has a device that takes what is queued: not one whose device
// failed to open (no sound device, the "none" backend).
bool PlayerPlays(CAPlay* player) { return player != nullptr && player->m_hWaveOut.load() != nullptr; }

}  // namespace

CMp4PlaybackClient::CMp4PlaybackClient()
    : m_pVideoRender(nullptr),
      m_pDecoder(nullptr),
      m_pFont(new (std::nothrow) CFont_Number()),
      m_dwLastTimeStamp(0),
      m_bHasAudio(0),
      m_bAudioPlaying(0),
      m_hPlayThread(nullptr),
      m_pACodec(nullptr),
      m_pAPlay(nullptr),
      m_pListenScreenID(nullptr),
      m_dwCurrentStartTime(0),
      m_nCodecType(0) {
  std::memset(m_FileHead, 0, sizeof m_FileHead);
  std::memset(m_FrameHead, 0, sizeof m_FrameHead);
}

CMp4PlaybackClient::~CMp4PlaybackClient() {
  OnStop();
  DestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
  m_File.Close();
  delete m_pFont;
}

int CMp4PlaybackClient::InitClient() { return 1; }
void CMp4PlaybackClient::SetPlayPosition(DWORD position) {}
void CMp4PlaybackClient::SetPlayPositionBack(DWORD position) {}
void CMp4PlaybackClient::SetAudioCodec(CACodec* codec) { m_pACodec = codec; }
void CMp4PlaybackClient::SetAudioPlay(CAPlay* play) { m_pAPlay = play; }
void CMp4PlaybackClient::SetListenScreenID(int* screenId) { StoreShared(m_pListenScreenID, screenId); }

int CMp4PlaybackClient::InitClient(void* render, const char* path, int screenId) try {
  if (render == nullptr || path == nullptr) return 0;
  // A longer path would name another file once cut.
  if (std::strlen(path) > MAX_PATH_CHARS) return 0;
  StoreShared(m_pVideoRender, static_cast<CVideoRender*>(render));
  StoreShared(m_nScreenID, screenId);
  std::memset(m_szFilePath, 0, sizeof m_szFilePath);
  std::memcpy(m_szFilePath, path, std::strlen(path));
  return 1;
} catch (...) {
  return CallFailed("InitClient", 0);
}

int CMp4PlaybackClient::OnPlay() try {
  // Once per client: the file, once open, and the thread stay until the end.
  if (m_hPlayThread != nullptr || m_File.IsOpen() || m_pFont == nullptr) return 0;
  if (m_szFilePath[0] == '\0' || !m_File.Open(m_szFilePath, core::File::Mode::Read)) return 0;
  std::memset(m_FileHead, 0, sizeof m_FileHead);
  if (ReadFully(m_File, m_FileHead, sizeof m_FileHead) < sizeof m_FileHead) return 0;
  std::unique_ptr<_FILE_HEAD> head(new (std::nothrow) _FILE_HEAD);
  if (head == nullptr) return 0;
  DecodeFileHead(m_FileHead, head.get());
  const _STREAM_ID_ stream = LoadShared(m_StreamId);
  StoreShared(m_dwVideoWidth[stream], head->wWidth);
  StoreShared(m_dwVideoHeight[stream], head->wHeight);
  StoreShared(m_dwPlayTotalTime, head->dwDuration);
  m_nCodecType = head->byCodecType;
  StoreShared(m_bDisplay, 1);
  const int width = static_cast<int>(GetVideoWidth()), height = static_cast<int>(GetVideoHeigth());
  if (!PrepareDisplayChannel(LoadShared(m_pVideoRender), width, height, LoadShared(m_nScreenID))) return 0;
  m_pDecoder = CreateDecoder(m_nCodecType);
  if (m_pDecoder == nullptr || !m_pDecoder->Open(width, height)) return 0;
  m_dwLastTimeStamp = 0;
  StoreShared(m_nPlayState, PLAY_PLAYING);
  m_hPlayThread = new (std::nothrow) core::WorkerThread();
  if (m_hPlayThread == nullptr) return 0;
  if (!m_hPlayThread->Start([this] {
        core::ScopedThreadStopToken token(&m_StopToken);
        PlayThreadProc(this);
      })) {
    delete m_hPlayThread;
    m_hPlayThread = nullptr;
    StoreShared(m_nPlayState, PLAY_STOPPED);
    return 0;
  }
  return 1;
} catch (...) {
  StoreShared(m_nPlayState, PLAY_STOPPED);
  return CallFailed("OnPlay", 0);
}

int CMp4PlaybackClient::OnStop() try {
  StoreShared(m_nPlayState, PLAY_STOPPED);
  m_StopToken.RequestStop();
  if (m_hPlayThread != nullptr && !m_hPlayThread->IsCurrentThread()) {
    m_hPlayThread->Join();
    delete m_hPlayThread;
    m_hPlayThread = nullptr;
  }
  return 1;
} catch (...) {
  return CallFailed("OnStop", 0);
}

void CMp4PlaybackClient::SwitchPlayScreen(int screenId) try {
  CVideoRender* render = LoadShared(m_pVideoRender);
  if (render == nullptr || screenId == LoadShared(m_nScreenID)) return;
  StoreShared(m_nScreenID, screenId);
  PrepareDisplayChannel(render, static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()), screenId);
} catch (...) {
  CallFailed("SwitchPlayScreen");
}

void CMp4PlaybackClient::SetVideoRender(CVideoRender* render) try {
  if (render == nullptr) return;
  StoreShared(m_pVideoRender, render);
  SetDisplayChannelSize(render, static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()),
                        LoadShared(m_nScreenID));
} catch (...) {
  CallFailed("SetVideoRender");
}

DWORD CMp4PlaybackClient::GetCurrentStartTime() { return LoadShared(m_dwCurrentStartTime); }

void CMp4PlaybackClient::GetFileName(const char* path, unsigned short* name) {
  if (path == nullptr || name == nullptr) return;
  const char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return;
  core::MultiByteToWide(slash + 1, reinterpret_cast<char16_t*>(name), static_cast<int>(MAX_PATH_CHARS + 1));
}

// A step that fails (its memory ran out) ends the play: the host hears
// MSG_PLAYBACK_END through a message reserved before the first step, as the
// post of a new one could fail the same way.
unsigned int CMp4PlaybackClient::PlayThreadProc(void* client) {
  auto* c = static_cast<CMp4PlaybackClient*>(client);
  msg::ReservedPost ended;
  try {
    while (c->DecodeFileStream() != 0) {
    }
  } catch (...) {
    StoreShared(c->m_nPlayState, PLAY_STOPPED);
    const HWND wnd = LoadShared(c->m_hMsgWnd);
    if (wnd != nullptr) ended.Post(wnd, MSG_PLAYBACK_END, 0, LoadShared(c->m_nScreenID));
  }
  return 0;
}

bool CMp4PlaybackClient::PaceWait(DWORD ms) { return ms == 0 ? !m_StopToken.StopRequested() : m_StopToken.SleepFor(ms); }

void CMp4PlaybackClient::ResetPlay() {
  StoreShared(m_dwPlayTotalTime, 0);
  m_dwLastTimeStamp = 0;
  StoreShared(m_nPlayRate, 1);
}

void CMp4PlaybackClient::PostPlaybackEnd() {
  HWND wnd = LoadShared(m_hMsgWnd);
  if (wnd != nullptr) msg::PostMessageW(wnd, MSG_PLAYBACK_END, 0, LoadShared(m_nScreenID));
}

int CMp4PlaybackClient::EndOfFile() {
  StoreShared(m_nPlayState, PLAY_STOPPED);
  ResetPlay();
  PostPlaybackEnd();
  return 0;
}

bool CMp4PlaybackClient::SkipPayload(DWORD length) {
  return length == 0 || m_File.Seek(static_cast<int64_t>(length), SEEK_CUR) >= 0;
}

int CMp4PlaybackClient::DecodeFileStream() {
  const int state = LoadShared(m_nPlayState);
  if (state == PLAY_STOPPED || m_StopToken.StopRequested()) {
    ResetPlay();
    return 0;
  }
  if (state == PLAY_PAUSED) {
    m_StopToken.SleepFor(PAUSE_STEP_MS);
    return 1;
  }
  std::memset(m_FrameHead, 0, sizeof m_FrameHead);
  if (ReadFully(m_File, m_FrameHead, sizeof m_FrameHead) < sizeof m_FrameHead) return EndOfFile();
  const _FRAME_HEAD head = DecodeFrameHead(m_FrameHead);
  StoreShared(m_dwCurrentStartTime, head.dwTimeStamp);
  if (head.byKind == FRAME_KIND_VIDEO) {
    if (!PaceWait(GetSleepTime(head.dwTimeStamp))) return 1;  // the next step sees the stop
    if (head.dwLength > static_cast<DWORD>(PLAYBACK_PAYLOAD_SIZE)) return EndOfFile();
    // The decoders may read up to 64 bytes past the payload: those are zero.
    std::memset(m_Payload + head.dwLength, 0, PLAYBACK_PAYLOAD_PADDING);
    if (ReadFully(m_File, m_Payload, head.dwLength) < head.dwLength) return EndOfFile();
    // Without a new picture the previous one is stamped and drawn again.
    unsigned char* picture = LoadShared(m_pVideoData);
    m_pDecoder->Decode(m_Payload, static_cast<int>(head.dwLength), &picture);
    StoreShared(m_pVideoData, picture);
    ShowPicture(head.dwDateTime, head.wMilliSecond);
  } else if (head.byKind == FRAME_KIND_AUDIO) {
    if (!PlayAudioRecord(head.dwLength)) return EndOfFile();
  } else if (!SkipPayload(head.dwLength)) {
    return EndOfFile();
  }
  CompareAndSwapShared(m_nPlayState, PLAY_SINGLE_STEP, PLAY_PAUSED);
  return 1;
}

void CMp4PlaybackClient::ShowPicture(DWORD dateTime, WORD milliSecond) {
  unsigned char* picture = LoadShared(m_pVideoData);
  if (picture == nullptr || !LoadShared(m_bDisplay)) return;
  const DWORD width = GetVideoWidth(), height = GetVideoHeigth();
  const _PACKED_DATE_TIME t = UnpackDateTime(dateTime);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d.%d", t.nYear - 2000, t.nMonth, t.nDay, t.nHour,
                t.nMinute, t.nSecond, static_cast<int>(milliSecond));
  // A picture narrower than the stamp's place gets it at its left edge.
  const DWORD x = width >= STAMP_FROM_RIGHT ? width - STAMP_FROM_RIGHT : 0;
  m_pFont->DrawString(text, picture, x, STAMP_Y, width, height);
  char caption[64];
  CopyLocation(caption);
  DrawDisplayFrame(LoadShared(m_pVideoRender), picture, static_cast<int>(width), static_cast<int>(height),
                   LoadShared(m_nScreenID), caption);
}

bool CMp4PlaybackClient::AudioHeard() {
  const int* listen = LoadShared(m_pListenScreenID);
  return listen != nullptr && m_pACodec != nullptr && m_pAPlay != nullptr &&
         LoadShared(*listen) == LoadShared(m_nScreenID);
}

bool CMp4PlaybackClient::PlayAudioRecord(DWORD length) {
  m_bHasAudio = 1;
  m_bAudioPlaying = 0;
  const DWORD taken = std::min(length, AUDIO_RECORD_BYTES);
  if (!AudioHeard()) return SkipPayload(length);
  // The payload buffer is free between pictures.
  if (ReadFully(m_File, m_Payload, taken) < taken) return false;
  int sounded = 1;
  if (m_nCodecType == 1) {
    // Voice frames, as the live loop plays them: the whole 168-byte blocks.
    sounded = PlayAudioBlocks(m_pACodec, m_pAPlay, m_nCodecType, m_Payload, taken);
  } else {
    const int count = m_pACodec->ExpandMuLaw(m_Payload, static_cast<int>(taken));
    m_pAPlay->QueueBlock(m_pACodec->m_sOutput, count * 2);
  }
  m_bAudioPlaying = sounded > 0 && PlayerPlays(m_pAPlay);
  return SkipPayload(length - taken);
}

DWORD CMp4PlaybackClient::GetSleepTime(DWORD timeStamp) {
  const int rate = LoadShared(m_nPlayRate);
  const DWORD s = PlaybackPacingInterval(m_dwLastTimeStamp, timeStamp, rate);
  m_dwLastTimeStamp = timeStamp;
  // The pictures keep pace with the sound only while it is heard from here;
  // otherwise a queue that never fills would hurry every picture.
  if (m_bHasAudio && m_bAudioPlaying && AudioHeard() && PlayerPlays(m_pAPlay))
    return PlaybackAudioCorrectedInterval(s, QueuedAudioBuffers(m_pAPlay), rate);
  return s;
}
