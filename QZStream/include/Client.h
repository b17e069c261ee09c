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
  char* GetLocation();
  // Keeps at most 63 bytes of `location`; null clears the caption.
  void SetLocation(const char* location);
  void SetDisplayFlag(int display);
  int GetDisplayFalg();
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
  int m_nScreenID;             // display channel; 255 = none
  int m_nPlayState;            // 0 stopped, 1 paused, 2 playing, 4 single step, 5 not yet started
  int m_nPlayRate;             // divisor of frame intervals, 1 or more
  char m_szLocation[64];       // caption of every picture
  int m_bDisplay;              // frames (and DVR audio) are output only while set
  HWND m_hMsgWnd;              // host window for the host messages; null = none
  DWORD m_dwVideoWidth[2];     // picture width per _STREAM_ID_
  DWORD m_dwVideoHeight[2];    // picture height per _STREAM_ID_
  _STREAM_ID_ m_StreamId;      // stream in use
  BYTE m_byFileVersion;        // version byte of the DVR or file; below 104: 16-byte frame heads
  int m_bPreview;              // a display channel is prepared; frames are shown only while set
};

constexpr int NO_SCREEN = 255;
