// CVideoRender: drawing a channel into its tile or the whole window, with
// its caption, the regions and the line rectangle; the drawing settings.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "VideoRender.h"
#include "gfx/d3d9.h"
#include "gfx/d3dx9.h"
#include "gfx/scale.h"
#include "gfx/window.h"

using namespace gfx;

namespace {

// Opaque red (ARGB) for the regions and the line rectangle.
constexpr D3DCOLOR kLineColour = 0xFFFF0000;
// Where a caption goes, in the coordinates of the back buffer drawn into.
constexpr RECT kCaptionRect{1, 0, 150, 50};

// Same 0..63 range as the device file.
bool ValidChannel(int channel) { return channel >= 0 && channel < 64; }

// The fifth point repeats the first, so a 5-point line strip closes the rectangle.
void SetClosedRect(D3DXVECTOR2* points, float left, float top, float right, float bottom) {
  points[0] = {left, top};
  points[1] = {right, top};
  points[2] = {right, bottom};
  points[3] = {left, bottom};
  points[4] = {left, top};
}

// Converts a YUY2 picture of `target`'s size into it with the conversion
// StretchRect uses. False (nothing done) when the target cannot be locked.
bool ConvertIntoTarget(const unsigned char* picture, IDirect3DSurface9* target) {
  // The picture's pitch is taken as width x 2, and its size must equal the target's.
  D3DLOCKED_RECT locked{};
  if (FAILED(target->LockRect(&locked, nullptr, 0))) return false;
  const int w = static_cast<int>(target->Width()), h = static_cast<int>(target->Height());
  if (locked.pBits)
    detail::Yuy2ToArgbScaled(picture, w * 2, w, h, static_cast<uint8_t*>(locked.pBits), locked.Pitch, w, h, false);
  // Unlocks and reports true even when pBits was null and nothing was converted.
  target->UnlockRect();
  return true;
}

void Pause(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The size comes from SetVideoSize. m_bDrawing is checked before the lock so a draw does not wait
// behind a rebuild when drawing is off.
void CVideoRender::DrawFrame(unsigned char* picture, int channel, bool alarm, const char* text, bool fillWindow) {
  if (!m_bDrawing || !ValidChannel(channel)) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  const VIDEO_SIZE size = m_VideoSize[channel];
  DrawFrameLocked(picture, size.cx, size.cy, channel, alarm, text, fillWindow);
}

// Draws at the caller's size instead of the channel's stored size. The channel is checked later in
// DrawFrameLocked.
void CVideoRender::DrawPicture(unsigned char* picture, int width, int height, int channel, bool alarm,
                               const char* text, bool fillWindow) {
  if (!m_bDrawing) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  DrawFrameLocked(picture, width, height, channel, alarm, text, fillWindow);
}

// The caller holds m_lock at least shared. In full window only m_nFullChannel is drawn, and
// channels at or beyond m_nChannelCount have no surfaces.
void CVideoRender::DrawFrameLocked(unsigned char* picture, int width, int height, int channel, bool alarm,
                                   const char* text, bool fillWindow) {
  if (!picture || width <= 0 || height <= 0 || !ValidChannel(channel) || channel >= m_nChannelCount ||
      !m_bDrawing)
    return;
  if (m_bFullWindow && channel != m_nFullChannel) return;
  IDirect3DSurface9* surface = m_pSurface[channel];
  if (!surface) return;
  // A normal frame: caption, overlays and zoom on, no centred text.
  Scene scene{channel, surface, text, alarm, nullptr, true, fillWindow, IsWideVideo(channel), true};
  // A picture of the surface's and the back buffer's size would be stretched
  // 1:1: it skips the surface and is converted straight into the back buffer.
  IDirect3DSurface9* target = m_bFullWindow ? m_pFullBackBuffer : m_pBackBuffer[channel];
  // For example, a 704 x 576 picture, surface and back buffer skip the upload. A 352 x 288 picture
  // on a 704 x 576 surface is copied into the surface and stretched.
  if (target && static_cast<int>(surface->Width()) == width &&
      static_cast<int>(surface->Height()) == height && target->Width() == surface->Width() &&
      target->Height() == surface->Height())
    scene.picture = picture;
  else
    UploadFrameLocked(picture, width, height, channel);
  DrawChannelLocked(scene);
}

// Presents into the channel's tile, or in full window into the band or whole window, possibly
// zoomed.
void CVideoRender::DrawChannelLocked(const Scene& s) {
  const int channel = s.channel;
  if (!ValidChannel(channel) || channel >= m_nChannelCount || !m_bDrawing || !m_pDevice || !s.source) return;
  const bool full = m_bFullWindow;
  if (full && channel != m_nFullChannel) return;
  IDirect3DSurface9* target = full ? m_pFullBackBuffer : m_pBackBuffer[channel];
  IDirect3DSwapChain9* chain = full ? m_pFullSwapChain : m_pSwapChain[channel];
  if (!target || !chain) return;

  // Stays unset if the scene block is skipped; it is read only in full window.
  RECT zoom{-1, -1, -1, -1};
  // The stretch touches only this channel's surfaces, so channels convert in
  // parallel; m_cs covers the device's render target and scene.
  // A picture converts straight only into a back buffer of its size (full
  // window may have been entered since it was chosen) on a working device.
  const bool straight = s.picture && target->Width() == s.source->Width() &&
                        target->Height() == s.source->Height() && m_pDevice->TestCooperativeLevel() == D3D_OK;
  // If the conversion is skipped or the lock fails, the surface is filled and then stretched with
  // linear filtering to the back buffer's size.
  if (!straight || !ConvertIntoTarget(s.picture, target)) {
    // A back buffer that another thread is converting into: the picture
    // goes the whole way through the surface.
    // A straight picture has the surface's size.
    if (s.picture)
      UploadFrameLocked(const_cast<unsigned char*>(s.picture), static_cast<int>(s.source->Width()),
                        static_cast<int>(s.source->Height()), channel);
    m_pDevice->StretchRect(s.source, nullptr, target, nullptr, D3DTEXF_LINEAR);
  }
  {
    // The device has one render target and scene at a time, so this part runs one thread at a time
    // even though conversions run in parallel.
    core::CsLock scene(m_cs);
    m_pDevice->SetRenderTarget(0, target);
    m_pDevice->BeginScene();
    const D3DCOLOR colour = s.alarm ? m_crAlarm : m_crText;
    if (s.caption && m_pFont) {
      RECT rc = kCaptionRect;
      m_pFont->DrawTextA(nullptr, s.caption, -1, &rc, DT_TOP | DT_LEFT, colour);
    }
    if (s.centreText && m_pBigFont) {
      const int w = static_cast<int>(target->Width()), h = static_cast<int>(target->Height());
      // The centred text gets a 50-pixel band starting at half the target's height.
      RECT rc{0, h / 2, w, h / 2 + 50};
      m_pBigFont->DrawTextA(nullptr, s.centreText, -1, &rc, DT_CENTER, m_crText);
    }
    if (s.overlays && m_pLine) {
      // Regions show only on the chosen channel. The line rectangle shows only in tile mode.
      if (m_bShowRegions && m_nRegionChannel == channel) DrawRegionsLocked();
      if (!full && m_bShowLineRect) {
        m_pLine->Begin();
        m_pLine->Draw(m_LineRect, 5, kLineColour);
        m_pLine->End();
      }
    }
    m_pDevice->EndScene();
    // Copied under m_cs because SetZoomRect writes it under the same lock.
    zoom = m_rcZoom[channel];
  }

  if (!full) {
    // DONOTWAIT returns at once when the presentation cannot be queued, rather than stalling the
    // decode thread.
    chain->Present(nullptr, &m_rcTile[channel], nullptr, nullptr, D3DPRESENT_DONOTWAIT);
    return;
  }
  // Wide video keeps its shape in the band unless the caller asked to fill the window.
  const RECT dest = (!s.fillWindow && s.wide && m_bLetterbox) ? m_rcBand : m_rcFull;
  // A zoom rectangle that is unset or leaves the back buffer shows it whole.
  const bool zoomInside = zoom.left >= 0 && zoom.top >= 0 && zoom.right <= static_cast<LONG>(target->Width()) &&
                          zoom.bottom <= static_cast<LONG>(target->Height()) && !IsRectEmpty(zoom);
  // A zoomed source is stretched over the destination, enlarging that part of the picture.
  const RECT* source = (s.zoom && m_bZoom && zoomInside) ? &zoom : nullptr;
  chain->Present(source, &dest, nullptr, nullptr, D3DPRESENT_DONOTWAIT);
}

// Called inside DrawChannelLocked's m_cs block with m_pLine checked, so the region points cannot
// change mid-draw.
void CVideoRender::DrawRegionsLocked() {
  m_pLine->Begin();
  for (auto& region : m_Region) m_pLine->Draw(region, 5, kLineColour);
  m_pLine->End();
}

// Uses the stored size, as DrawFrame does.
void CVideoRender::UploadFrame(unsigned char* picture, int channel) {
  if (!ValidChannel(channel)) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  const VIDEO_SIZE size = m_VideoSize[channel];
  UploadFrameLocked(picture, size.cx, size.cy, channel);
}

void CVideoRender::UploadFrameLocked(unsigned char* picture, int width, int height, int channel) {
  if (!picture || width <= 0 || height <= 0 || !ValidChannel(channel)) return;
  IDirect3DSurface9* surface = m_pSurface[channel];
  if (!surface) return;
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, 0))) return;
  if (locked.pBits) {
    // Only what both the picture and the surface have: a surface made for
    // another size (another client's on the same screen) takes part of it.
    const int rows = std::min(static_cast<int>(surface->Height()), height);
    // For example, a 352 x 288 picture on a 704 x 576 surface copies 288 rows of 704 bytes, and
    // the rest of the surface keeps its earlier content.
    const size_t rowBytes = static_cast<size_t>(std::min(static_cast<int>(surface->Width()), width)) * 2;
    const size_t sourcePitch = static_cast<size_t>(width) * 2;
    auto* bits = static_cast<unsigned char*>(locked.pBits);
    for (int row = 0; row < rows; ++row)
      std::memcpy(bits + static_cast<size_t>(row) * locked.Pitch, picture + row * sourcePitch, rowBytes);
  }
  surface->UnlockRect();
}

// The integer ratio x 10 must exceed 14. For example, 1920 x 1080 gives 17 (wide), 704 x 576 gives
// 12, and 640 x 480 gives 13.
bool CVideoRender::IsWideVideo(int channel) {
  if (!ValidChannel(channel)) return false;
  const VIDEO_SIZE size = m_VideoSize[channel];
  return size.cy > 0 && size.cx * 10 / size.cy > 14;
}

void CVideoRender::ClearChannel(int channel) {
  if (!m_bDrawing) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  ClearChannelLocked(channel);
}

// The byte count is always even, so the pair loop stays in bounds. If the allocation fails,
// nothing is drawn.
void CVideoRender::ClearChannelLocked(int channel) {
  if (!ValidChannel(channel)) return;
  const VIDEO_SIZE size = m_VideoSize[channel];
  if (size.cx <= 0 || size.cy <= 0) return;
  const size_t bytes = static_cast<size_t>(size.cx) * size.cy * 2;
  std::unique_ptr<unsigned char[]> black(new (std::nothrow) unsigned char[bytes]);
  if (!black) return;
  for (size_t i = 0; i < bytes; i += 2) {
    black[i] = 0;
    black[i + 1] = 128;
  }
  // Drawn with fillWindow on, so in full window the black covers the whole window rather than the
  // band.
  DrawFrameLocked(black.get(), size.cx, size.cy, channel, false, nullptr, true);
}

// The channel's surface is filled with 128 in every byte, luma as well as chroma. It is drawn with
// text1 as the caption and text2 centred, with no overlays or zoom.
void CVideoRender::DrawPlaceholder(int reserved, int channel, bool alarm, const char* text1, const char* text2,
                                   int reserved2) {
  if (!m_bDrawing) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  if (!ValidChannel(channel) || channel >= m_nChannelCount) return;
  if (m_bFullWindow && channel != m_nFullChannel) return;
  IDirect3DSurface9* surface = m_pSurface[channel];
  if (!surface) return;
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, 0))) return;
  if (locked.pBits) {
    for (UINT row = 0; row < surface->Height(); ++row)
      std::memset(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch, 128,
                  static_cast<size_t>(surface->Width()) * 2);
  }
  surface->UnlockRect();
  DrawChannelLocked(Scene{channel, surface, text1, alarm, text2, false, true, false, false});
}

// Drawing pauses for 50 ms so draws in flight finish against the old channel. Drawing is enabled
// again before the channel changes.
void CVideoRender::SetFullChannel(int channel) {
  if (!ValidChannel(channel)) return;
  m_bDrawing = 0;
  Pause(50);
  m_bDrawing = 1;
  m_nFullChannel = channel;
}

// When already in full window, any valid channel leaves it. The result is 1 for every valid
// channel.
int CVideoRender::ToggleFullWindow(int channel) {
  if (!ValidChannel(channel)) return 0;
  m_bDrawing = 0;
  Pause(100);
  if (m_bFullWindow) {
    m_bFullWindow = 0;
  } else {
    m_nFullChannel = channel;
    m_bFullWindow = 1;
  }
  m_bDrawing = 1;
  return 1;
}

void CVideoRender::LeaveFullWindow() { m_bFullWindow = 0; }
void CVideoRender::ExitFullWindow() { m_bFullWindow = 0; }
void CVideoRender::SetLetterbox(int on) { m_bLetterbox = on; }

// Sets the one letterbox flag shared by all channels. For wide video it invalidates the strips
// above and below the band, so the window erases what the band no longer covers.
void CVideoRender::SetChannelLetterbox(int channel, int on) {
  if (!ValidChannel(channel)) return;
  m_bLetterbox = on;
  if (!on || !IsWideVideo(channel)) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  const RECT above{0, 0, m_rcBand.right, m_rcBand.top};
  const RECT below{0, m_rcBand.bottom, m_rcBand.right, m_rcFull.bottom};
  InvalidateRect(m_hWnd, &above, TRUE);
  InvalidateRect(m_hWnd, &below, TRUE);
}

void CVideoRender::SetZoomEnabled(bool on) { m_bZoom = on; }
bool CVideoRender::GetZoomEnabled() { return m_bZoom; }

// Corners may come in any order. For example, (100, 80, 20, 10) stores {20, 10, 100, 80}.
void CVideoRender::SetZoomRect(int channel, int x1, int y1, int x2, int y2) {
  if (!ValidChannel(channel)) return;
  core::CsLock lock(m_cs);
  m_rcZoom[channel] = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Index 0..3; any other index is ignored.
void CVideoRender::SetRegion(int x1, int y1, int x2, int y2, int index) {
  if (index < 0 || index >= 4) return;
  core::CsLock lock(m_cs);
  SetClosedRect(m_Region[index], static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                static_cast<float>(y2));
}
void CVideoRender::SetRegion0(int x1, int y1, int x2, int y2) { SetRegion(x1, y1, x2, y2, 0); }
void CVideoRender::SetRegion1(int x1, int y1, int x2, int y2) { SetRegion(x1, y1, x2, y2, 1); }
void CVideoRender::SetRegion2(int x1, int y1, int x2, int y2) { SetRegion(x1, y1, x2, y2, 2); }
void CVideoRender::SetRegion3(int x1, int y1, int x2, int y2) { SetRegion(x1, y1, x2, y2, 3); }

void CVideoRender::ClearRegion(int index) {
  if (index < 0 || index >= 4) return;
  core::CsLock lock(m_cs);
  // All points at the origin, so drawing the region leaves nothing visible.
  for (auto& point : m_Region[index]) point = {0.0f, 0.0f};
}

void CVideoRender::ClearRegions() {
  for (int index = 0; index < 4; ++index) ClearRegion(index);
}

void CVideoRender::SetRegionChannel(int channel) { m_nRegionChannel = channel; }
void CVideoRender::SetShowRegions(bool on) { m_bShowRegions = on; }

// Each corner packs x in the low 16 bits and y in the high 16 bits, both signed. For example,
// 0x00500020 gives x 32 and y 80, and a low half of 0xFFFF gives x -1.
void CVideoRender::SetLineRect(int corner1, int corner2) {
  auto x = [](int corner) { return static_cast<float>(static_cast<int16_t>(corner & 0xFFFF)); };
  auto y = [](int corner) { return static_cast<float>(static_cast<int16_t>((corner >> 16) & 0xFFFF)); };
  core::CsLock lock(m_cs);
  SetClosedRect(m_LineRect, x(corner1), y(corner1), x(corner2), y(corner2));
}

void CVideoRender::SetShowLineRect(int on) { m_bShowLineRect = on != 0; }
