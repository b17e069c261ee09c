// The DVR live decode loop: one step of the decode thread takes the oldest
// record of the frame ring, plays it (audio, for the listened screen only)
// or paces, decodes and shows it (video), then frees the slot.
//
// Runs on the client's decode thread only. The decoder, m_dwLastTimeStamp
// and m_bHasAudio are this thread's; m_StreamId is written only here but
// read by the host too; the play state, the display flags, the screen id
// and the listened screen are the host's. The shared ones are accessed
// atomically.
#include <cstdio>

#include "Mp4StreamClient.h"
#include "audio/AudioBlocks.h"
#include "client/AtomicField.h"
#include "client/Pacing.h"
#include "core/debug.h"
#include "decode/VideoDecoder.h"
#include "display/DisplayChannel.h"
#include "display/MotionVideo.h"
#include "wire/FrameRing.h"
#include "wire/WireRecords.h"

namespace {

// A paused loop and an empty ring wait this long a step.
constexpr DWORD IDLE_STEP_MS = 10;

}  // namespace

void CMp4StreamClient::ParkForFlush() {
  if (!m_nFlushState.CompareExchange(FLUSH_REQUESTED, FLUSH_PARKED)) return;
  m_nFlushState.WaitWhile(FLUSH_PARKED, &m_StopToken);
}

// After a reconnect whose reply changed the codec or the current stream's
// size: a new decoder and display channel before the next picture.
void CMp4StreamClient::ApplyStreamChange() {
  if (!m_bStreamChanged.exchange(0)) return;
  StoreShared(m_pVideoData, nullptr);  // the picture goes with its decoder
  DestroyDecoder(m_pDecoder);
  m_pDecoder = CreateDecoder(m_nCodecType);
  m_bDecoderReady = m_pDecoder != nullptr &&
                    m_pDecoder->Open(static_cast<int>(GetVideoWidth()), static_cast<int>(GetVideoHeigth()));
  if (LoadShared(m_bPreview)) CreateVideoRender();
  m_dwLastTimeStamp = 0;
}

void CMp4StreamClient::ChangeRes(_STREAM_ID_ streamId) {
  if (streamId == LoadShared(m_StreamId) && m_bDecoderReady) return;
  StoreShared(m_pVideoData, nullptr);
  DestroyDecoder(m_pDecoder);
  m_pDecoder = CreateDecoder(m_nCodecType);
  if (m_pDecoder != nullptr &&
      m_pDecoder->Open(static_cast<int>(LoadShared(m_dwVideoWidth[streamId])),
                       static_cast<int>(LoadShared(m_dwVideoHeight[streamId])))) {
    StoreShared(m_StreamId, streamId);
    m_bDecoderReady = 1;
    CreateVideoRender();
  } else {
    // The decoder is not called until a later picture opens it.
    m_bDecoderReady = 0;
  }
}

DWORD CMp4StreamClient::GetSleepTime(DWORD timeStamp) {
  DWORD s = PacingInterval(m_dwLastTimeStamp, timeStamp, LoadShared(m_nPlayRate));
  m_dwLastTimeStamp = timeStamp;
  const int* listen = LoadShared(m_pListenScreenID);
  if (m_bHasAudio && listen != nullptr && m_pAPlay != nullptr && LoadShared(*listen) == LoadShared(m_nScreenID)) {
    return AudioCorrectedInterval(s, QueuedAudioBuffers(m_pAPlay), LoadShared(m_nPlayRate));
  }
  return s;
}

void CMp4StreamClient::PlayAudio(const BYTE* payload, DWORD length) {
  m_bHasAudio = 1;
  const int* listen = LoadShared(m_pListenScreenID);
  if (!LoadShared(m_bDisplay) || !LoadShared(m_bViewRight) || !LoadShared(m_bPreview)) return;
  if (listen == nullptr || m_pACodec == nullptr || m_pAPlay == nullptr) return;
  if (LoadShared(*listen) != LoadShared(m_nScreenID)) return;
  PlayAudioBlocks(m_pACodec, m_pAPlay, m_nCodecType, payload, length);
}

void CMp4StreamClient::ShowPicture() {
  if (!LoadShared(m_bDisplay) || !LoadShared(m_bViewRight) || !LoadShared(m_bPreview)) return;
  unsigned char* picture = LoadShared(m_pVideoData);
  ShowOnMotionVideo(m_szServerName, m_nCameraID, static_cast<int>(GetVideoWidth()),
                    static_cast<int>(GetVideoHeigth()), picture);
  if (picture == nullptr) return;
  char caption[64];
  CopyLocation(caption);
  // The decoder was opened with the current stream's size.
  DrawDisplayFrame(m_pVideoRender, picture, static_cast<int>(GetVideoWidth()),
                   static_cast<int>(GetVideoHeigth()), LoadShared(m_nScreenID), caption);
}

int CMp4StreamClient::DecodeStream() {
  const int state = LoadShared(m_nPlayState);
  if (state == PLAY_STOPPED || state == PLAY_NOT_STARTED || m_pRing == nullptr) return 0;
  ParkForFlush();
  if (m_StopToken.StopRequested()) return 0;
  ApplyStreamChange();
  if (state == PLAY_PAUSED) {
    m_StopToken.SleepFor(IDLE_STEP_MS);
    return 1;
  }
  FrameRingView ring = FrameRingView::Of(*this);
  BYTE* record = PeekReadSlot(ring);
  if (record == nullptr) {
    char text[40];
    std::snprintf(text, sizeof text, "id: %d  no stream..\n", LoadShared(m_nScreenID));
    core::OutputDebugText(text);
    m_StopToken.SleepFor(IDLE_STEP_MS);
  } else {
    const size_t h = FrameHeadSizeForVersion(m_byFileVersion);
    const _FRAME_HEAD head = DecodeAnyFrameHead(record, h);
    // The splitter publishes only records that fit their slot.
    const DWORD length = static_cast<DWORD>(
        head.dwLength <= static_cast<DWORD>(m_nSlotSize) - h ? head.dwLength : static_cast<DWORD>(m_nSlotSize - h));
    BYTE* payload = record + h;
    if (head.byKind != FRAME_KIND_VIDEO) {
      PlayAudio(payload, length);
    } else {
      // Stream bits 2 and 3 name no stream: the picture stays on the current one.
      const BYTE bits = head.byStreamId & 3;
      if (bits <= SUB_STREAM && (bits != LoadShared(m_StreamId) || !m_bDecoderReady)) ChangeRes(static_cast<_STREAM_ID_>(bits));
      const LONG waiting = FrameCountOf(ring);
      const DWORD sleep = FillCorrectedSleep(GetSleepTime(head.dwTimeStamp), m_nSlotCount, waiting);
      if (sleep > 0) m_StopToken.SleepFor(sleep);
      if (waiting > 5) {
        char text[64];
        std::snprintf(text, sizeof text, "id: %d avile:%d -- mils: %u\n", LoadShared(m_nScreenID),
                      static_cast<int>(waiting), static_cast<unsigned>(head.dwTimeStamp));
        core::OutputDebugText(text);
      }
      unsigned char* picture = nullptr;
      if (m_bDecoderReady && m_pDecoder != nullptr) m_pDecoder->Decode(payload, static_cast<int>(length), &picture);
      StoreShared(m_pVideoData, picture);
      ShowPicture();
    }
    ReleaseReadSlot(ring);
  }
  CompareAndSwapShared(m_nPlayState, PLAY_SINGLE_STEP, PLAY_PAUSED);
  return 1;
}
