// CClient: what every client of a channel has: its screen on the shared
// display, its play state and rate, its caption, the picture sizes of its
// streams and the host's message window.
//
// Clients are made and freed only by the factory manager (FactoryManager.h).
// The host's thread calls every public operation; the worker threads of a
// client read the play state, rate and display flags without a lock while the
// host may change them.
#pragma once

#include <cstddef>

#include "QZExport.h"
#include "StreamRecords.h"
#include "core/compat.h"

class QZ_API CClient {
 public:
  CClient();
  virtual ~CClient() = 0;
  CClient(const CClient&) = delete;             // a client owns threads, a lock and buffers
  CClient& operator=(const CClient&) = delete;

  virtual int InitClient() = 0;
  virtual int OnPlay() = 0;
  virtual int OnStop() = 0;

  int GetScreenID();
  void SetScreenID(int screenId);
  int GetPlayState();
  void SetPlayState(int state);
  int GetPlayRate();
  void SetPlayRate(int rate);
  // The caption, for the host's thread (the one that sets it).
  char* GetLocation();
  // Keeps at most 63 bytes of `location`; null clears the caption.
  void SetLocation(const char* location);
  void SetDisplayFlag(int display);
  int GetDisplayFalg();
  // The window that hears the client's messages, and those of its recording
  // (the window set when a file closes hears of it); null: none. A host that
  // sets null, then destroys its window, hears nothing more.
  void SetMsgWndHandel(HWND wnd);
  HWND GetMsgWndHandel();
  // The size of the stream in use; 0 for a stream id outside the tables.
  DWORD GetVideoWidth();
  DWORD GetVideoHeigth();
  void SetPreviewVideoFlag(int preview);
  int GetPreviewVideoFlag();
  _STREAM_ID_ GetStreamId();

  // Clients live in the library's allocator, so that a failed allocation
  // makes the factory's Create... call give null.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  // The caption as it stands, for a worker thread: copied under the lock
  // that SetLocation writes under.
  void CopyLocation(char (&out)[64]);

  // Fields the host's thread writes while the worker threads read them are
  // marked "shared": every access goes through LoadShared, StoreShared or
  // CompareAndSwapShared (AtomicField.h), never a plain read or write.
  int m_nScreenID;             // display channel; 255 = none. Shared: host writes, workers read
  int m_nPlayState;            // PLAY_... below. Shared: host, decode and receive threads write
  int m_nPlayRate;             // divisor of frame intervals, 1 or more. Shared: host writes, decode reads
                               // (a playback client's play thread sets it back to 1 as it stops)
  char m_szLocation[64];       // caption of every picture; host writes (SetLocation), workers copy (CopyLocation)
  int m_bDisplay;              // frames (and DVR audio) are output only while set. Shared: host writes
  HWND m_hMsgWnd;              // host window for the host messages; null = none. Shared: host writes
  // The stream's sizes and version: set before the worker threads start;
  // while they run, a DVR client's receive thread changes the sizes only on
  // a reconnect, with the decode thread parked (FLUSH_PARKED), and the decode
  // thread alone changes m_StreamId (ChangeRes). The host reads the sizes,
  // the id and the version at any time: those four are shared.
  DWORD m_dwVideoWidth[2];     // picture width per _STREAM_ID_. Shared
  DWORD m_dwVideoHeight[2];    // picture height per _STREAM_ID_. Shared
  _STREAM_ID_ m_StreamId;      // stream in use. Shared
  BYTE m_byFileVersion;        // version byte of the DVR or file; below 104: 16-byte frame heads
  int m_bPreview;              // a display channel is prepared; frames are shown only while set. Shared
};

// The play state (m_nPlayState; GetPlayState and SetPlayState). The values
// are the ones hosts use. Its legal transitions, and who makes them:
//   PLAY_NOT_STARTED -> PLAY_PLAYING    OnPlay, once both worker threads run
//   PLAY_PLAYING <-> PLAY_PAUSED        the host (SetPlayState)
//   PLAY_PLAYING or PLAY_PAUSED -> PLAY_SINGLE_STEP   the host
//   PLAY_SINGLE_STEP -> PLAY_PAUSED     the decode thread, after one record
//   any -> PLAY_STOPPED                 Stop; the receive thread when it fails
//                                       or a camera is lost
//   PLAY_STOPPED -> PLAY_PLAYING        the next OnPlay
// The decode threads output nothing while PLAY_STOPPED or PLAY_NOT_STARTED
// and idle while PLAY_PAUSED. Each client's life (its header) names the
// calls that lead from one state to the next.
constexpr int PLAY_STOPPED = 0;
constexpr int PLAY_PAUSED = 1;
constexpr int PLAY_PLAYING = 2;
constexpr int PLAY_SINGLE_STEP = 4;
constexpr int PLAY_NOT_STARTED = 5;

constexpr int NO_SCREEN = 255;
