// The camera's decode loop: one step of the decode thread takes the oldest
// record of the frame ring, frees audio records unplayed, decodes and shows
// video records, and paces after the picture from the time spent since the
// previous one and the records still waiting.
//
// Runs on the client's decode thread only; the play state and display flags
// are the host's and are read atomically.
#include "QZCamStreamClient.h"
#include "client/AtomicField.h"
#include "core/clock.h"
#include "decode/VideoDecoder.h"
#include "audio/AudioBlocks.h"
#include "display/DisplayChannel.h"
#include "client/Pacing.h"
#include "wire/FrameRing.h"
#include "wire/WireRecords.h"

namespace {

// An empty ring waits this long a step.
constexpr DWORD IDLE_STEP_MS = 10;
// The camera's intervals are taken when they read as 1..400 ms.
constexpr LONG CAM_MAX_INTERVAL_MS = 400;

}  // namespace

DWORD CQZCamStreamClient::GetSleepTime(DWORD timeStamp) {
  const DWORD s = PacingIntervalUpTo(m_dwLastTimeStamp, timeStamp, LoadShared(m_nPlayRate), CAM_MAX_INTERVAL_MS);
  m_dwLastTimeStamp = timeStamp;
  return s;
}

int CQZCamStreamClient::DecodeStream() {
  const int state = LoadShared(m_nPlayState);
  if (state == PLAY_STOPPED || state == PLAY_NOT_STARTED || m_pRing == nullptr) return 0;
  FrameRingView ring = FrameRingView::Of(*this);
  if (FrameCountOf(ring) <= 0) {
    m_StopToken.SleepFor(IDLE_STEP_MS);
    return 1;
  }
  if (state == PLAY_PAUSED) {
    m_StopToken.SleepFor(IDLE_STEP_MS);  // nothing is consumed
    return 1;
  }
  BYTE* record = PeekReadSlot(ring);
  if (record == nullptr) return 1;
  const _FRAME_HEAD head = DecodeAnyFrameHead(record, FRAME_HEAD_SIZE);
  if (head.byKind != FRAME_KIND_VIDEO) {  // camera audio is never played
    ReleaseReadSlot(ring);
    return 1;
  }
  const DWORD s = GetSleepTime(head.dwTimeStamp);
  // The splitter publishes only records that fit their slot.
  const DWORD room = static_cast<DWORD>(m_nSlotSize) - static_cast<DWORD>(FRAME_HEAD_SIZE);
  const DWORD length = head.dwLength <= room ? head.dwLength : room;
  unsigned char* picture = nullptr;
  if (m_pDecoder != nullptr) {
    try {
      m_pDecoder->Decode(record + FRAME_HEAD_SIZE, static_cast<int>(length), &picture);
    } catch (...) {
      // One bad picture: the step goes on with what the decoder left.
    }
  }
  StoreShared(m_pVideoData, picture);
  if (picture != nullptr && LoadShared(m_bDisplay) && LoadShared(m_bViewRight) && LoadShared(m_bPreview)) {
    char caption[64];
    CopyLocation(caption);
    DrawDisplayFrame(m_pVideoRender, picture, static_cast<int>(GetVideoWidth()),
                     static_cast<int>(GetVideoHeigth()), LoadShared(m_nScreenID), caption);
  }
  ReleaseReadSlot(ring);
  const DWORD elapsed = core::GetClock().TickMs() - m_dwLastDecodeTick;
  const DWORD sleep = CamPacingSleep(s, elapsed, FrameCountOf(ring));
  if (sleep > 0) m_StopToken.SleepFor(sleep);
  m_dwLastDecodeTick = core::GetClock().TickMs();
  return 1;
}
