/*
 * Plays 8 kHz mono PCM through eight prepared wave-output headers, and records 16-bit audio that a
 * worker thread compresses to A-law and sends to the talk socket. Writers take a free output
 * buffer under m_csQueue by compare-and-swap, and the output callback gives it back by raising
 * m_nFreeCount. The input callback copies each filled buffer into m_Captured, and m_nCaptureCount
 * hands these blocks to the capture thread. Close stops both devices and joins the thread before
 * the capture buffers are freed.
 */
#include "audio/APlay.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/syscalls.h"

using namespace wave;

namespace {

// The longest time Close waits for the capture thread's done event before joining the thread
// anyway.
constexpr DWORD kCaptureStopWaitMs = 2000;

// For 16 bits, the block align is 2 bytes and the byte rate is 16,000; for 8 bits, they are 1 and
// 8,000.
WAVEFORMATEX PcmFormat(WORD bits) {
  const WORD align = bits / 8;
  return {WAVE_FORMAT_PCM, 1, 8000, 8000u * align, align, bits, 0};
}

void SendAll(int socket, const void* data, size_t size) {
  // Send results are not checked; a full socket drops the piece rather than
  // holding up the capture thread.
  core::Sys().send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

CAPlay::CAPlay() {
  std::memset(m_WaveHdr, 0, sizeof m_WaveHdr);
  std::memset(m_AudioBuf, 0, sizeof m_AudioBuf);
}

CAPlay::~CAPlay() {
  Close();
  FreeCaptureBuffers();
}

void CAPlay::OpenPlayback(int mode) {
  core::CsLock lock(m_csQueue);
  OpenPlaybackLocked(mode);
}

void CAPlay::OpenPlaybackAtFirstBlock(int mode) {
  core::CsLock lock(m_csQueue);
  // Only records the mode while no device is open; QueueBlock opens the device later under the
  // same lock.
  if (!m_hWaveOut.load()) m_nFirstBlockMode = mode;
}

void CAPlay::OpenPlaybackLocked(int mode) {
  m_nFirstBlockMode = -1;
  if (m_hWaveOut.load()) return;
  WAVEFORMATEX format = PcmFormat(mode == 0 ? 8 : 16);
  HWAVEOUT device = nullptr;
  waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CAPlay::WaveOutProc),
              reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  m_hWaveOut.store(device);
  for (int i = 0; i < kBufferCount; ++i) {
    WAVEHDR& header = m_WaveHdr[i];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<char*>(m_AudioBuf[i]);
    header.dwBufferLength = kBufferBytes;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 1;
    waveOutPrepareHeader(device, &header, sizeof header);
  }
}

int CAPlay::QueueBlock(const void* data, int bytes) {
  // Null data and sizes outside 1..2,048 are rejected before the lock is taken, so a rejected
  // block never triggers the deferred open.
  if (!data || bytes <= 0 || bytes > kBufferBytes) return 0;
  core::CsLock lock(m_csQueue);
  if (m_nFirstBlockMode >= 0) OpenPlaybackLocked(m_nFirstBlockMode);
  // Takes one free buffer; the loop retries when the callback changed the count in between, and
  // returns 0 when none is left, so the count never goes below 0.
  LONG free = m_nFreeCount.load(std::memory_order_acquire);
  do {
    if (free <= 0) return 0;
  } while (!m_nFreeCount.compare_exchange_weak(free, free - 1, std::memory_order_acq_rel));
  const int i = m_nWriteIndex;
  std::memcpy(m_AudioBuf[i], data, bytes);
  m_WaveHdr[i].dwBufferLength = static_cast<DWORD>(bytes);
  waveOutWrite(m_hWaveOut.load(), &m_WaveHdr[i], sizeof(WAVEHDR));
  m_nWriteIndex = (i + 1) % kBufferCount;
  return 1;
}

void CAPlay::WaveOutProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
  CAPlay* self = reinterpret_cast<CAPlay*>(instance);
  if (message != WOM_DONE || !self) return;
  // The loop below runs only when this return leaves all 8 buffers free.
  if (core::InterlockedIncrement(self->m_nFreeCount) != kBufferCount) return;
  // Every buffer is back: stay in the callback while the queue is empty,
  // until a writer queues a block or Close clears the device.
  while (self->m_hWaveOut.load() && self->m_nFreeCount.load() == kBufferCount) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CAPlay::Close() {
  // The capture thread is told to stop both by the flag that SendCapturedBlock checks and by the
  // event it waits on.
  m_bStop = 1;
  if (m_hCaptureStop) m_hCaptureStop->Set();

  {
    core::CsLock lock(m_csQueue);
    m_nFirstBlockMode = -1;
    // Clearing the handle first releases a callback that waits for blocks.
    HWAVEOUT device = m_hWaveOut.exchange(nullptr);
    // waveOutReset hands every queued buffer back before the headers are unprepared and the device
    // is closed.
    if (device) {
      waveOutReset(device);
      for (WAVEHDR& header : m_WaveHdr) waveOutUnprepareHeader(device, &header, sizeof header);
      waveOutClose(device);
    }
  }

  if (m_hCaptureThread) {
    // The thread watches the stop event between blocks; it ends by itself.
    m_hCaptureDone->Wait(kCaptureStopWaitMs);
    m_hCaptureThread->Join();
  }
  // The input device goes before the ring is cleared: its callback fills it.
  HWAVEIN input = m_hWaveIn.exchange(nullptr);
  if (input) {
    waveInReset(input);
    waveInClose(input);
  }
  for (CapturedBlock& block : m_Captured) {
    if (block.bytes) std::memset(&block, 0, sizeof block);
  }
  m_nCaptureCount = 0;
  delete m_pCaptureCodec;
  m_pCaptureCodec = nullptr;

  delete m_hCaptureThread;
  m_hCaptureThread = nullptr;
  delete m_hCaptureStop;
  m_hCaptureStop = nullptr;
  delete m_hCaptureDone;
  m_hCaptureDone = nullptr;
}

int CAPlay::StartCapture() {
  if (m_hCaptureThread || m_hWaveIn.load()) return 0;
  FreeCaptureBuffers();
  // Each of the two slots needs both its header and its buffer; on any failed allocation,
  // everything is freed and 0 is returned.
  for (int i = 0; i < 2; ++i) {
    m_pInHdr[i] = new (std::nothrow) WAVEHDR{};
    m_pInBuf[i] = new (std::nothrow) unsigned char[kCaptureBytes];
    if (!m_pInHdr[i] || !m_pInBuf[i]) {
      FreeCaptureBuffers();
      return 0;
    }
  }
  for (CapturedBlock& block : m_Captured) std::memset(&block, 0, sizeof block);
  m_nCaptureWrite = m_nCaptureRead = 0;
  m_nCaptureCount = 0;

  delete m_hCaptureStop;
  delete m_hCaptureDone;
  m_hCaptureStop = new core::Event(true, false);
  m_hCaptureDone = new core::Event(true, false);
  m_InFormat = PcmFormat(16);
  HWAVEIN input = nullptr;
  if (waveInOpen(&input, WAVE_MAPPER, &m_InFormat, reinterpret_cast<DWORD_PTR>(&CAPlay::WaveInProc),
                 reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    FreeCaptureBuffers();
    return 0;
  }
  // The codec exists before the thread that uses it starts.
  delete m_pCaptureCodec;
  m_pCaptureCodec = new (std::nothrow) CACodec();
  if (!m_pCaptureCodec) {
    waveInClose(input);
    FreeCaptureBuffers();
    return 0;
  }
  m_hWaveIn.store(input);
  for (int i = 0; i < 2; ++i) {
    WAVEHDR& header = *m_pInHdr[i];
    header.lpData = reinterpret_cast<char*>(m_pInBuf[i]);
    header.dwBufferLength = kCaptureBytes;
    header.dwLoops = 1;
    waveInPrepareHeader(input, &header, sizeof header);
    waveInAddBuffer(input, &header, sizeof header);
  }
  waveInStart(input);
  m_hCaptureThread = new core::WorkerThread();
  // When the thread cannot start, the done event is set, so Close does not wait the full 2,000 ms.
  if (!m_hCaptureThread->Start([this] { CaptureThreadProc(this); })) m_hCaptureDone->Set();
  return 1;
}

void CAPlay::StopCapture() { m_bStop = 1; }

// Frees the buffers only when no header is still queued at an open device; with no device open,
// they are freed at once.
void CAPlay::UnprepareCapture() {
  HWAVEIN input = m_hWaveIn.load();
  for (WAVEHDR* header : m_pInHdr) {
    // A buffer still queued at an open device stays until Close.
    if (header && input && waveInUnprepareHeader(input, header, sizeof *header) == WAVERR_STILLPLAYING) return;
  }
  FreeCaptureBuffers();
}

void CAPlay::FreeCaptureBuffers() {
  for (int i = 0; i < 2; ++i) {
    delete m_pInHdr[i];
    m_pInHdr[i] = nullptr;
    delete[] m_pInBuf[i];
    m_pInBuf[i] = nullptr;
  }
}

void CAPlay::WaveInProc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
  CAPlay* self = reinterpret_cast<CAPlay*>(instance);
  if (message == WIM_DATA && self) self->OnCaptureData(device, reinterpret_cast<WAVEHDR*>(param1));
}

void CAPlay::OnCaptureData(HWAVEIN device, WAVEHDR* header) {
  if (!header) return;
  // A block is kept only while capture is on and the ring has room; otherwise the data is dropped,
  // but the header always goes back to the device.
  if (m_nCaptureCount.load() < kBufferCount && m_bCapture.load()) {
    CapturedBlock& block = m_Captured[m_nCaptureWrite];
    // The copy is capped at 8,192 bytes, whatever the header reports.
    DWORD bytes = header->dwBytesRecorded > kCaptureBytes ? kCaptureBytes : header->dwBytesRecorded;
    std::memcpy(block.data, header->lpData, bytes);
    block.bytes = bytes;
    waveInAddBuffer(device, header, sizeof *header);
    m_nCaptureWrite = (m_nCaptureWrite + 1) % kBufferCount;
    core::InterlockedIncrement(m_nCaptureCount);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } else {
    waveInAddBuffer(device, header, sizeof *header);
  }
}

void CAPlay::CaptureThreadProc(CAPlay* player) {
  try {
    // Polls every 2 ms until the stop event is set or SendCapturedBlock returns false; a throw
    // also ends the loop, and the done event is set in every case.
    while (!player->m_hCaptureStop->IsSet()) {
      if (!player->SendCapturedBlock()) break;
      player->m_hCaptureStop->Wait(2);
    }
  } catch (...) {
  }
  player->m_hCaptureDone->Set();
}

bool CAPlay::SendCapturedBlock() {
  // Only a closing player returns false; having nothing to send returns true, and the thread keeps
  // polling.
  if (m_bStop.load()) return false;
  if (!m_bCapture.load() || m_nCaptureCount.load() == 0 || m_TalkSocket == kInvalidSocket) return true;
  CapturedBlock& block = m_Captured[m_nCaptureRead];
  if (block.bytes == 0) return true;

  // Piece by piece through the codec's own buffers: 1,024 samples become
  // 1,024 A-law bytes.
  const int samples = static_cast<int>(block.bytes / 2);
  // A full 8,192-byte block is 4,096 samples, sent as four pieces of 1,024; a 3,000-byte block is
  // 1,500 samples, sent as 1,024 and then 476.
  for (int done = 0; done < samples;) {
    const int piece = samples - done < kTalkPieceBytes ? samples - done : kTalkPieceBytes;
    std::memcpy(m_pCaptureCodec->m_sOutput, block.data + done * 2, piece * 2);
    m_pCaptureCodec->CompressALaw(piece);
    // The six-byte head holds the type 101 low byte first, two zero bytes, then the piece length
    // plus 6, low byte first; a 1,024-byte piece gives 1,030, sent as 6 then 4.
    unsigned char head[_TALK_HEAD::kSize] = {
        _TALK_HEAD::kPacketType & 0xFF, _TALK_HEAD::kPacketType >> 8, 0, 0,
        static_cast<unsigned char>((piece + _TALK_HEAD::kSize) & 0xFF),
        static_cast<unsigned char>((piece + _TALK_HEAD::kSize) >> 8)};
    SendAll(m_TalkSocket, head, sizeof head);
    SendAll(m_TalkSocket, m_pCaptureCodec->m_byInput, piece);
    done += piece;
  }
  // The slot is emptied and the read index advanced before the count drops, so the input callback
  // reuses the slot only once it is free.
  std::memset(&block, 0, sizeof block);
  m_nCaptureRead = (m_nCaptureRead + 1) % kBufferCount;
  core::InterlockedDecrement(m_nCaptureCount);
  return true;
}
