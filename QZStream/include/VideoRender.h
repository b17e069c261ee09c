// CVideoRender: the display of up to 64 video channels tiled in one window.
//
// One object serves one window. The host builds it from this declaration and
// hands it to every client that draws into that window; each client's decode
// thread calls DrawFrame for its own channel. Every channel has a YUY2
// offscreen surface of its picture size and a swap chain whose back buffer is
// the size of its tile: a frame is copied into the surface, stretched (and
// colour-converted) into the back buffer, captioned, and presented into the
// tile's rectangle of the window. In full-window mode one channel is drawn
// into a swap chain of the whole window instead.
//
// Channels run from 0 to 63; drawing needs a channel below the split mode
// (m_nChannelCount). A channel outside 0..63 is never touched: the operation
// returns its failure result (E_FAIL, 0, -1 or nothing).
//
// Threads. The host's thread builds the display, lays it out and changes its
// settings; decode threads draw, several at once. The display's resources
// (device, fonts, surfaces, swap chains, tiles) are guarded by a
// reader/writer lock: drawing holds it shared, so channels draw in parallel,
// while release, re-creation and layout hold it exclusive. m_cs serialises
// the part of a frame that uses the device's render target. Switches of the
// whole display also clear m_bDrawing and sleep before they change anything,
// so frames in flight finish and new ones are skipped.
//
// Results: HRESULT operations return S_OK or E_FAIL. Device loss is not
// detected: drawing simply has no visible effect until ResetWindow (or a new
// display object) creates the device again.
//
// The DirectShow graph that the display keeps running on Windows has nothing
// to stand for here: m_pGraph and m_pMediaControl stay null.
#pragma once

#include <pthread.h>

#include <atomic>

#include "core/compat.h"
#include "core/sync.h"
#include "gfx/types.h"

namespace gfx {
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DSwapChain9;
class ID3DXFont;
class ID3DXLine;
}  // namespace gfx

// DirectShow interfaces; never made on this platform.
struct IGraphBuilder;
struct IMediaControl;

// A reader/writer lock that lets a waiting writer in before new readers, so
// a layout change is not starved by channels that draw without a pause.
class CRenderLock {
 public:
  CRenderLock();
  ~CRenderLock();
  CRenderLock(const CRenderLock&) = delete;
  CRenderLock& operator=(const CRenderLock&) = delete;
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t m_rw;
};

class CVideoRender {
 public:
  struct VIDEO_SIZE {
    int cx, cy;
  };

  // Makes the device on `hWnd` (a display window; the result is not
  // checked: without a device nothing is drawn) and loads the three fixed
  // pictures from "bmp/AD.bmp", "bmp/Add.bmp" and "bmp/black.bmp" under the
  // current directory. Call SetSplitMode before anything else.
  CVideoRender(HWND hWnd, DWORD param);
  ~CVideoRender();
  CVideoRender(const CVideoRender&) = delete;
  CVideoRender& operator=(const CVideoRender&) = delete;

  // Device and window (host's thread).
  HRESULT InitDevice();
  void ReleaseDevice();
  // Moves the display to `hWnd`: the device, tiles and surfaces are made
  // anew. Null does nothing and returns null; else the previous window.
  HWND ResetWindow(HWND hWnd);

  // Channels. The clients call SetVideoSize then RecreateChannel before the
  // first frame of a channel, from the host's thread or the channel's own
  // decode thread. SetVideoSize returns the channel, -1 outside 0..63.
  int SetVideoSize(int width, int height, int channel);
  HRESULT CreateSurfaces();
  HRESULT RecreateChannel(int channel);
  void ReleaseSurfaces();
  void ReleaseChannel(int channel);
  int GetChannelWidth(int channel);   // 0 outside 0..63
  int GetChannelHeight(int channel);  // 0 outside 0..63
  HWND GetHwnd();
  void SwapChannels(int a, int b);

  // Layout (host's thread).
  void SetSplitMode(int count);
  void LayoutTiles(int count);
  int GetScreenHalves();

  // Drawing switch.
  void EnableDrawing();
  void StopDrawing();
  void DisableDrawing(DWORD ms);

  // Drawing (decode threads; one thread per channel at a time). `picture`
  // is a YUY2 picture of the channel's size (rows packed); a null text
  // draws no caption.
  void DrawFrame(unsigned char* picture, int channel, bool alarm, const char* text, bool fillWindow);
  // DrawFrame for a picture of `width` x `height`, which may differ from the
  // channel's size (another client prepared the screen): only the part that
  // both have is copied.
  void DrawPicture(unsigned char* picture, int width, int height, int channel, bool alarm, const char* text,
                   bool fillWindow);
  void UploadFrame(unsigned char* picture, int channel);
  bool IsWideVideo(int channel);
  void ClearChannel(int channel);
  void DrawPlaceholder(int reserved, int channel, bool alarm, const char* text1, const char* text2,
                       int reserved2);
  // kind 1: "bmp/AD.bmp", 2: "bmp/Add.bmp", any other: "bmp/black.bmp";
  // stretched into the channel's tile whatever the channel's picture size.
  void ShowPicture(int channel, int kind);
  void LoadPicture(const char* path, unsigned char** picture);
  // 32-bit B G R x pixels (rows packed, top first) to YUY2 with the
  // display's fixed-point BT.601 full-range coefficients; an odd last column
  // is left out.
  static void ConvertBgrxToYuy2(unsigned char* dst, const unsigned char* src, int width, int height);

  // Settings (host's thread; they take effect with the next frame).
  void SetFullChannel(int channel);
  int ToggleFullWindow(int channel);
  void LeaveFullWindow();
  void ExitFullWindow();
  void SetLetterbox(int on);
  void SetChannelLetterbox(int channel, int on);
  void SetZoomEnabled(bool on);
  bool GetZoomEnabled();
  void SetZoomRect(int channel, int x1, int y1, int x2, int y2);
  void SetRegion(int x1, int y1, int x2, int y2, int index);
  void SetRegion0(int x1, int y1, int x2, int y2);
  void SetRegion1(int x1, int y1, int x2, int y2);
  void SetRegion2(int x1, int y1, int x2, int y2);
  void SetRegion3(int x1, int y1, int x2, int y2);
  void ClearRegion(int index);
  void ClearRegions();
  void SetRegionChannel(int channel);
  void SetShowRegions(bool on);
  // Each corner packs x in its low 16 bits and y in its high 16 bits, both
  // signed.
  void SetLineRect(int corner1, int corner2);
  void SetShowLineRect(int on);

  // Fields, in the order the host's copy of the declaration has them.
  gfx::IDirect3D9* m_pD3D;
  gfx::IDirect3DDevice9* m_pDevice;
  gfx::IDirect3DSurface9* m_pSurface[64];     // YUY2, the channel's picture size
  gfx::IDirect3DSurface9* m_pBackBuffer[64];  // back buffer 0 of m_pSwapChain
  gfx::IDirect3DSwapChain9* m_pSwapChain[64];  // the tile's size
  gfx::IDirect3DSwapChain9* m_pFullSwapChain;  // the whole client area
  gfx::IDirect3DSurface9* m_pFullBackBuffer;
  gfx::D3DCOLOR m_crText;   // caption colour
  gfx::D3DCOLOR m_crAlarm;  // caption colour with the alarm flag
  gfx::ID3DXFont* m_pFont;
  gfx::ID3DXFont* m_pBigFont;  // centred text of a placeholder
  gfx::ID3DXLine* m_pLine;
  gfx::D3DXVECTOR2 m_LineRect[5];  // guarded by m_cs
  IGraphBuilder* m_pGraph;          // always null here
  IMediaControl* m_pMediaControl;   // always null here
  std::atomic<int> m_bDrawing;
  std::atomic<int> m_bFullWindow;
  std::atomic<bool> m_bShowRegions;
  gfx::RECT m_rcTile[64];  // window client coordinates; written under the exclusive lock
  gfx::RECT m_rcFull;
  gfx::RECT m_rcBand;      // the 16:9 band; top is negative in a wider window
  gfx::RECT m_rcZoom[64];  // back-buffer coordinates; all -1 when unset; guarded by m_cs
  std::atomic<int> m_bLetterbox;
  std::atomic<bool> m_bZoom;
  VIDEO_SIZE m_VideoSize[64];
  std::atomic<int> m_nFullChannel;
  HWND m_hWnd;
  DWORD m_dwParam;  // kept; not used for drawing
  std::atomic<int> m_nChannelCount;
  std::atomic<int> m_nRegionChannel;
  core::CriticalSection m_cs;  // held from SetRenderTarget to EndScene
  gfx::D3DXVECTOR2 m_Region[4][5];  // guarded by m_cs
  std::atomic<bool> m_bShowLineRect;
  unsigned char* m_pPicture[3];  // 352 x 288 YUY2, null when not loaded

 private:
  // One frame of one channel: where its picture comes from and what is drawn
  // over it.
  struct Scene {
    int channel;
    gfx::IDirect3DSurface9* source;  // a YUY2 picture, stretched whole
    const char* caption;        // null: none
    bool alarm;
    const char* centreText;  // the placeholder's second text, null: none
    bool overlays;           // regions and the line rectangle
    bool fillWindow;         // full-window mode: the whole window even for a wide picture
    bool wide;
    bool zoom;  // full-window mode: the zoom rectangle may be the source
    // The picture `source` holds when it was not uploaded: one of the back
    // buffer's size, converted straight into it. Null: stretch `source`.
    const unsigned char* picture = nullptr;
  };
  HRESULT InitDeviceLocked();
  void ReleaseDeviceLocked();
  void ReleaseSurfacesLocked();
  void ReleaseChannelLocked(int channel);
  HRESULT CreateChannelLocked(int channel);
  HRESULT CreateSurfacesLocked();
  void LayoutTilesLocked(int count);
  void CreatePictureSurfacesLocked();
  void DrawFrameLocked(unsigned char* picture, int width, int height, int channel, bool alarm,
                       const char* text, bool fillWindow);
  void UploadFrameLocked(unsigned char* picture, int width, int height, int channel);
  void DrawChannelLocked(const Scene& scene);
  void ClearChannelLocked(int channel);
  void DrawRegionsLocked();

  CRenderLock m_lock;  // the display's resources: shared to draw, exclusive to change
  gfx::IDirect3DSurface9* m_pPictureSurface[3];  // the fixed pictures as 352 x 288 YUY2 surfaces
};
