// CVideoRender: the device, its fonts and line, and the per-channel surfaces
// and swap chains.
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "VideoRender.h"
#include "gfx/d3d9.h"
#include "gfx/d3dx9.h"
#include "gfx/gdi.h"
#include "gfx/window.h"

using namespace gfx;

namespace {

// A second call finds null and does nothing, so every release path can run more than once.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Channels run 0..63, the size of every per-channel array.
bool ValidChannel(int channel) { return channel >= 0 && channel < 64; }

// The parameters of every additional swap chain, the channels' and the full
// window's.
D3DPRESENT_PARAMETERS SwapChainParams(const RECT& r) {
  // Each channel's back buffer and the full window's back buffer take the size of their own
  // rectangle. With hDeviceWindow null, presenting uses the device's window. Immediate
  // presentation does not wait for vertical sync.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Flags = D3DPRESENTFLAG_VIDEO;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.hDeviceWindow = nullptr;
  pp.BackBufferWidth = static_cast<UINT>(RectWidth(r));
  pp.BackBufferHeight = static_cast<UINT>(RectHeight(r));
  return pp;
}

// The GDI font is needed only to build the D3DX font and is deleted at once. The result is null on
// any failure, and every drawing path checks for that.
ID3DXFont* MakeFont(IDirect3DDevice9* device, int height) {
  HFONT gdiFont = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, "Tahoma");
  if (!gdiFont) return nullptr;
  ID3DXFont* font = nullptr;
  if (FAILED(D3DXCreateFont(device, gdiFont, &font))) font = nullptr;
  DeleteObject(gdiFont);
  return font;
}

}  // namespace

// Writer-preferring, so a resize or rebuild waiting for the exclusive lock is not starved by a
// steady stream of draws. Because the lock is nonrecursive, a thread holding it shared must not
// take it again while a writer waits.
CRenderLock::CRenderLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&m_rw, &attr);
  pthread_rwlockattr_destroy(&attr);
}
CRenderLock::~CRenderLock() { pthread_rwlock_destroy(&m_rw); }
// lock and unlock take it exclusive, lock_shared and unlock_shared take it shared. This lets
// std::lock_guard serve writers and std::shared_lock serve drawing.
void CRenderLock::lock() { pthread_rwlock_wrlock(&m_rw); }
void CRenderLock::unlock() { pthread_rwlock_unlock(&m_rw); }
void CRenderLock::lock_shared() { pthread_rwlock_rdlock(&m_rw); }
void CRenderLock::unlock_shared() { pthread_rwlock_unlock(&m_rw); }

// Caption colours are opaque ARGB. Drawing starts enabled, and letterboxing of wide video starts
// on.
CVideoRender::CVideoRender(HWND hWnd, DWORD param)
    : m_pD3D(nullptr),
      m_pDevice(nullptr),
      m_pSurface{},
      m_pBackBuffer{},
      m_pSwapChain{},
      m_pFullSwapChain(nullptr),
      m_pFullBackBuffer(nullptr),
      m_crText(0xFF00FF00),
      m_crAlarm(0xFFFF0000),
      m_pFont(nullptr),
      m_pBigFont(nullptr),
      m_pLine(nullptr),
      m_LineRect{},
      m_pGraph(nullptr),
      m_pMediaControl(nullptr),
      m_bDrawing(1),
      m_bFullWindow(0),
      m_bShowRegions(false),
      m_rcTile{},
      m_rcFull{},
      m_rcBand{},
      m_bLetterbox(1),
      m_bZoom(false),
      m_nFullChannel(0),
      m_hWnd(hWnd),
      m_dwParam(param),
      m_nChannelCount(0),
      m_nRegionChannel(-1),
      m_Region{},
      m_bShowLineRect(false),
      m_pPicture{},
      m_pPictureSurface{} {
  // An unset zoom rectangle (-1s) makes full-window drawing show the whole back buffer. The 10 x
  // 10 size stays until SetVideoSize.
  for (int i = 0; i < 64; ++i) {
    m_rcZoom[i] = RECT{-1, -1, -1, -1};
    m_VideoSize[i] = VIDEO_SIZE{10, 10};
  }
  // InitDevice and ClearRegions take their own locks. InitDeviceLocked already made picture
  // surfaces before the bitmaps were loaded, so this runs again under the lock after LoadPicture.
  InitDevice();
  ClearRegions();
  LoadPicture("bmp/AD.bmp", &m_pPicture[0]);
  LoadPicture("bmp/Add.bmp", &m_pPicture[1]);
  LoadPicture("bmp/black.bmp", &m_pPicture[2]);
  std::lock_guard<CRenderLock> lock(m_lock);
  CreatePictureSurfacesLocked();
}

// Takes the exclusive lock while freeing the device objects; the bitmaps are freed afterwards.
CVideoRender::~CVideoRender() {
  ReleaseDevice();
  for (unsigned char*& picture : m_pPicture) {
    delete[] picture;
    picture = nullptr;
  }
}

HRESULT CVideoRender::InitDevice() {
  std::lock_guard<CRenderLock> lock(m_lock);
  return InitDeviceLocked();
}

HRESULT CVideoRender::InitDeviceLocked() {
  // A device made before is given up first, so nothing leaks when the host
  // calls this twice.
  ReleaseDeviceLocked();
  // On failure every device pointer is still null from the release above, so the drawing and
  // creation paths back out.
  m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pD3D) return E_FAIL;
  // The main device only owns the window. Video is shown through the additional swap chains.
  // D3DCREATE_MULTITHREADED has Direct3D serialise calls from the many drawing threads.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.BackBufferCount = 0;
  pp.Flags = D3DPRESENTFLAG_VIDEO;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  pp.EnableAutoDepthStencil = FALSE;
  if (FAILED(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                  &m_pDevice))) {
    m_pDevice = nullptr;
    return E_FAIL;
  }
  // A missing font or line is tolerated: captions or overlays are simply skipped.
  m_pFont = MakeFont(m_pDevice, 18);
  m_pBigFont = MakeFont(m_pDevice, 25);
  if (FAILED(D3DXCreateLine(m_pDevice, &m_pLine))) m_pLine = nullptr;
  if (m_pLine) {
    m_pLine->SetWidth(1.0f);
    // This is the only failure after the device exists that returns E_FAIL. The device and fonts
    // stay made until the next release.
    if (FAILED(m_pLine->SetPattern(0xFFFFFFFF))) return E_FAIL;
  }
  m_pDevice->TestCooperativeLevel();
  CreatePictureSurfacesLocked();
  return S_OK;
}

void CVideoRender::ReleaseDevice() {
  std::lock_guard<CRenderLock> lock(m_lock);
  ReleaseDeviceLocked();
}

// Everything made from the device goes before the device, and the device goes before the Direct3D
// object.
void CVideoRender::ReleaseDeviceLocked() {
  ReleaseSurfacesLocked();
  for (IDirect3DSurface9*& surface : m_pPictureSurface) ReleaseAndClear(surface);
  ReleaseAndClear(m_pFont);
  ReleaseAndClear(m_pBigFont);
  ReleaseAndClear(m_pLine);
  ReleaseAndClear(m_pDevice);
  ReleaseAndClear(m_pD3D);
}

// A null window changes nothing and returns null. The pause lets draws already past the m_bDrawing
// check get out of the way. The rebuild for the new window then runs under the exclusive lock, and
// drawing is enabled again even if initialisation failed. Returns the previous window.
HWND CVideoRender::ResetWindow(HWND hWnd) {
  if (!hWnd) return nullptr;
  DisableDrawing(100);
  HWND previous;
  {
    std::lock_guard<CRenderLock> lock(m_lock);
    previous = m_hWnd;
    m_hWnd = hWnd;
    ReleaseDeviceLocked();
    InitDeviceLocked();
    LayoutTilesLocked(m_nChannelCount);
    CreateSurfacesLocked();
  }
  EnableDrawing();
  return previous;
}

// Returns the channel, or -1 when it is outside 0..63.
int CVideoRender::SetVideoSize(int width, int height, int channel) {
  if (!ValidChannel(channel)) return -1;
  // Drawing reads the size under the shared lock.
  std::lock_guard<CRenderLock> lock(m_lock);
  m_VideoSize[channel] = VIDEO_SIZE{width, height};
  return channel;
}

HRESULT CVideoRender::CreateSurfaces() {
  std::lock_guard<CRenderLock> lock(m_lock);
  return CreateSurfacesLocked();
}

// Every old surface is freed first. Channels 0 .. m_nChannelCount - 1 are made in order, and the
// first failure returns E_FAIL, keeping those already made. The full-window chain is sized to
// m_rcFull.
HRESULT CVideoRender::CreateSurfacesLocked() {
  ReleaseSurfacesLocked();
  if (!m_pDevice) return E_FAIL;
  for (int channel = 0; channel < m_nChannelCount; ++channel) {
    if (FAILED(CreateChannelLocked(channel))) return E_FAIL;
  }
  D3DPRESENT_PARAMETERS pp = SwapChainParams(m_rcFull);
  if (FAILED(m_pDevice->CreateAdditionalSwapChain(&pp, &m_pFullSwapChain))) {
    m_pFullSwapChain = nullptr;
    return E_FAIL;
  }
  if (FAILED(m_pFullSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_pFullBackBuffer))) {
    m_pFullBackBuffer = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Makes the channel's surface, swap chain and back buffer; what was made
// stays on failure, until the next release.
HRESULT CVideoRender::CreateChannelLocked(int channel) {
  // A non-positive size fails before any device call. The surface is YUY2 at the channel's video
  // size, and the swap chain takes the size of its tile.
  if (!m_pDevice) return E_FAIL;
  const VIDEO_SIZE size = m_VideoSize[channel];
  if (size.cx <= 0 || size.cy <= 0) return E_FAIL;
  if (FAILED(m_pDevice->CreateOffscreenPlainSurface(static_cast<UINT>(size.cx), static_cast<UINT>(size.cy),
                                                    D3DFMT_YUY2, D3DPOOL_DEFAULT, &m_pSurface[channel],
                                                    nullptr))) {
    m_pSurface[channel] = nullptr;
    return E_FAIL;
  }
  D3DPRESENT_PARAMETERS pp = SwapChainParams(m_rcTile[channel]);
  if (FAILED(m_pDevice->CreateAdditionalSwapChain(&pp, &m_pSwapChain[channel]))) {
    m_pSwapChain[channel] = nullptr;
    return E_FAIL;
  }
  if (FAILED(m_pSwapChain[channel]->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBuffer[channel]))) {
    m_pBackBuffer[channel] = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Not limited to m_nChannelCount. The exclusive lock means no draw sees a half-rebuilt channel,
// and the lock_guard unlocks when an exception reaches the catch. In full window the new channel
// is painted black at once.
HRESULT CVideoRender::RecreateChannel(int channel) {
  if (!ValidChannel(channel)) return E_FAIL;
  try {
    std::lock_guard<CRenderLock> lock(m_lock);
    ReleaseAndClear(m_pSurface[channel]);
    ReleaseChannelLocked(channel);
    if (FAILED(CreateChannelLocked(channel))) return E_FAIL;
    if (m_bFullWindow) ClearChannelLocked(channel);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

void CVideoRender::ReleaseSurfaces() {
  std::lock_guard<CRenderLock> lock(m_lock);
  ReleaseSurfacesLocked();
}

// All 64 channels are freed, not just m_nChannelCount, so channels left from a larger layout are
// freed too.
void CVideoRender::ReleaseSurfacesLocked() {
  for (int channel = 0; channel < 64; ++channel) {
    ReleaseAndClear(m_pSurface[channel]);
    ReleaseChannelLocked(channel);
  }
  ReleaseAndClear(m_pFullBackBuffer);
  ReleaseAndClear(m_pFullSwapChain);
}

void CVideoRender::ReleaseChannel(int channel) {
  if (!ValidChannel(channel)) return;
  std::lock_guard<CRenderLock> lock(m_lock);
  ReleaseChannelLocked(channel);
}

// The surface is left alone, so callers that rebuild it free it themselves.
void CVideoRender::ReleaseChannelLocked(int channel) {
  ReleaseAndClear(m_pBackBuffer[channel]);
  ReleaseAndClear(m_pSwapChain[channel]);
}

// 0 for an invalid channel. Before SetVideoSize this returns the constructor's 10.
int CVideoRender::GetChannelWidth(int channel) {
  if (!ValidChannel(channel)) return 0;
  std::shared_lock<CRenderLock> lock(m_lock);
  return m_VideoSize[channel].cx;
}

int CVideoRender::GetChannelHeight(int channel) {
  if (!ValidChannel(channel)) return 0;
  std::shared_lock<CRenderLock> lock(m_lock);
  return m_VideoSize[channel].cy;
}
HWND CVideoRender::GetHwnd() { return m_hWnd; }

// m_bDrawing is read without the lock by the drawing entry points. DisableDrawing also waits,
// while StopDrawing does not.
void CVideoRender::EnableDrawing() { m_bDrawing = 1; }
void CVideoRender::StopDrawing() { m_bDrawing = 0; }
void CVideoRender::DisableDrawing(DWORD ms) {
  m_bDrawing = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
