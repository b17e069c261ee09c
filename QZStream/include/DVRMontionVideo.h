// CDVRMontionVideo: a window of the host's own that shows one camera of one
// DVR server, besides the tiled display.
//
// The host builds it for its window, names the camera with SetCamera and
// registers it with InitDllDVRMontionVideo. Every DVR client's decode thread
// then asks IsSameCamera for each picture and, on a match, calls
// EnsureVideoRender with the stream's size and ShowFrame with the picture.
// The object makes its own single-channel CVideoRender on the first matching
// picture and makes it anew whenever the picture size changes (a switch
// between main and sub stream).
//
// Threads. SetCamera, SetLineRect and DestroyVideoRender are the host's;
// IsSameCamera, EnsureVideoRender and ShowFrame are called by decode threads,
// several at once. m_csRender guards the display: its creation, its
// destruction and every frame drawn into it. The host unregisters the object
// (InitDllDVRMontionVideo(nullptr)) and stops its clients before it destroys
// it.
//
// A display that cannot be made is reported through the debug sink
// ("CreateSurfaces failed!") once per run of failures, and made again with
// the next matching picture.
#pragma once

#include <atomic>

#include "core/compat.h"
#include "core/sync.h"

class CVideoRender;

class CDVRMontionVideo {
 public:
  CDVRMontionVideo(HWND hWnd, DWORD param);
  ~CDVRMontionVideo();  // destroys the display
  CDVRMontionVideo(const CDVRMontionVideo&) = delete;
  CDVRMontionVideo& operator=(const CDVRMontionVideo&) = delete;

  // Names the camera shown: at most 47 characters of `server` are kept.
  // Returns the number of characters kept; a null server clears the name and
  // returns 0.
  int SetCamera(const char* server, int camera);
  // 1 when `camera` and `server` (exact, case-sensitive) are the ones shown.
  int IsSameCamera(const char* server, int camera);
  // Makes the display with one width x height channel when there is none or
  // its channel has another size. A size of 0 or below does nothing.
  void EnsureVideoRender(int width, int height);
  // 1 on success, 0 when the display cannot be made (nothing is shown then).
  // Call with m_csRender held or from EnsureVideoRender.
  int CreateVideoRender(int width, int height);
  // Draws a YUY2 picture of the display's size; nothing for a null picture
  // or without a display.
  void ShowFrame(unsigned char* picture);
  // Forwards to the display's SetLineRect when there is a display.
  void SetLineRect(int corner1, int corner2);
  // Stops drawing, waits 100 ms and destroys the display.
  void DestroyVideoRender();

  // Fields, in the order the host's copy of the declaration has them.
  int m_nCameraID;             // guarded by m_csCamera
  char m_szServerName[48];     // guarded by m_csCamera
  DWORD m_dwParam;
  std::atomic<int> m_bShow;
  int m_bCreated;              // guarded by m_csRender
  HWND m_hWnd;
  CVideoRender* m_pVideoRender;  // owned; guarded by m_csRender
  core::CriticalSection m_csRender;

 private:
  core::CriticalSection m_csCamera;
  bool m_bFailureReported;  // guarded by m_csRender: the current run of failures was reported
};
