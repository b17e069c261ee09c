// CAPlay: the audio player of the channel that the host listens to.
//
// 8,000 Hz 16-bit mono PCM goes to the default wave-output device through a
// ring of 8 buffers of 2,048 bytes. Writers queue blocks with QueueBlock; the
// device's callback (WaveOutProc, on the device thread) hands buffers back.
// Invariant: the 8 - m_nFreeCount queued buffers are the ones before
// m_nWriteIndex in ring order, and the device returns them in that order.
//
// The talk-back capture side (wave input encoded to A-law and sent to
// m_TalkSocket) is present but nothing in the library starts it.
//
// Life: closed (m_hWaveOut null) -> open after OpenPlayback (or at the
// first block after OpenPlaybackAtFirstBlock) -> closed by Close. The
// process's player is made and opened at load and closed and freed at
// unload; the playback client is handed the host's.
#pragma once

#include <atomic>

#include "audio/ACodec.h"
#include "core/compat.h"
#include "core/sync.h"
#include "core/thread.h"
#include "wave/wave.h"

// What goes before every piece of talk-back audio on the socket.
struct _TALK_HEAD {
  static constexpr int kSize = 6;
  static constexpr WORD kPacketType = 101;
};

class CAPlay {
 public:
  static constexpr int kBufferCount = 8;
  static constexpr int kBufferBytes = 2048;
  static constexpr int kCaptureBytes = 8192;
  static constexpr int kTalkPieceBytes = 1024;
  static constexpr int kInvalidSocket = -1;

  CAPlay();
  ~CAPlay();  // closes what is still open
  CAPlay(const CAPlay&) = delete;
  CAPlay& operator=(const CAPlay&) = delete;

  // Opens the default wave-output device (mode 1: 16-bit; mode 0: 8-bit;
  // mono, 8,000 Hz) and prepares the 8 headers. Nothing happens when it is
  // open already. A missing device is not reported: the player then never
  // plays, and after 8 blocks every further block is dropped.
  void OpenPlayback(int mode);

  // OpenPlayback(mode) done by the first QueueBlock, on the writer's thread;
  // until then the player is open as far as its writers can tell. For the
  // player made at load with an SDL device: SDL's open takes the sound
  // system's locks and loads its modules, which under the dynamic loader's
  // lock deadlocks with SDL's device-scanning thread (it takes them in the
  // other order). Nothing happens when it is open already.
  void OpenPlaybackAtFirstBlock(int mode);

  // Queues `bytes` bytes (1..2,048) of PCM into the next free buffer and
  // writes it to the device. Returns 1 when queued, 0 when dropped (no free
  // buffer, or bad arguments).
  //
  // Every writer calls this one method: the DVR decode loops (several decode
  // threads may call it at once, for instance while the listened screen
  // changes) and the playback client. Writers are serialised by m_csQueue;
  // the free count is taken with a compare-and-swap that never lets it go
  // below 0, while the device callback raises it. So a buffer is written only
  // after it came back, and no header is ever queued twice. Does not wait for
  // the device, except for the open that OpenPlaybackAtFirstBlock left to
  // the first block. Must not be called from the wave callback.
  int QueueBlock(const void* data, int bytes);

  // Closes playback and ends the capture side: the device is reset (every
  // queued buffer comes back), the headers unprepared and the device closed;
  // a callback waiting for blocks is released first. Idempotent. Must not be
  // called from the wave callback.
  void Close();

  // The wave-output callback; `instance` is the CAPlay.
  static void WaveOutProc(wave::HWAVEOUT device, UINT message, wave::DWORD_PTR instance, wave::DWORD_PTR param1,
                          wave::DWORD_PTR param2);

  // Capture side.
  int StartCapture();  // 1 on success, 0 on failure
  void StopCapture();
  void UnprepareCapture();
  static void WaveInProc(wave::HWAVEIN device, UINT message, wave::DWORD_PTR instance, wave::DWORD_PTR param1,
                         wave::DWORD_PTR param2);
  void OnCaptureData(wave::HWAVEIN device, wave::WAVEHDR* header);
  static void CaptureThreadProc(CAPlay* player);
  bool SendCapturedBlock();

  struct CapturedBlock {
    unsigned char data[kCaptureBytes];
    DWORD bytes;  // 0 = empty
  };

  std::atomic<wave::HWAVEOUT> m_hWaveOut{nullptr};  // the open output device; null = closed
  wave::WAVEHDR m_WaveHdr[kBufferCount];            // header i describes m_AudioBuf[i]
  std::atomic<wave::HWAVEIN> m_hWaveIn{nullptr};    // capture device
  wave::WAVEHDR* m_pInHdr[2] = {};                  // the two capture headers
  // Captured blocks: written by the input callback, read by the capture
  // thread; m_nCaptureCount hands them over.
  CapturedBlock m_Captured[kBufferCount] = {};
  unsigned char* m_pInBuf[2] = {};                  // the two capture buffers
  wave::WAVEFORMATEX m_InFormat{};
  int m_nCaptureWrite = 0;                          // input callback only
  int m_nCaptureRead = 0;                           // capture thread only
  std::atomic<LONG> m_nCaptureCount{0};             // blocks waiting in the capture ring
  unsigned char m_AudioBuf[kBufferCount][kBufferBytes];
  int m_nWriteIndex = 0;                            // guarded by m_csQueue
  int m_nFirstBlockMode = -1;                       // guarded by m_csQueue: the open left to the
                                                    // first block (its mode); -1 = none
  std::atomic<LONG> m_nFreeCount{kBufferCount};     // buffers not queued at the device
  core::Event* m_hCaptureStop = nullptr;            // stop request of the capture thread
  core::Event* m_hCaptureDone = nullptr;            // set by the capture thread when it ends
  core::WorkerThread* m_hCaptureThread = nullptr;
  int m_TalkSocket = kInvalidSocket;                // where captured audio goes
  std::atomic<BYTE> m_bStop{0};                     // the player is closing
  std::atomic<BYTE> m_bCapture{0};                  // capture enabled
  CACodec* m_pCaptureCodec = nullptr;               // the capture side's own codec

 private:
  core::CriticalSection m_csQueue;  // serialises the writers, OpenPlayback and Close
  void OpenPlaybackLocked(int mode);
  void FreeCaptureBuffers();
};
