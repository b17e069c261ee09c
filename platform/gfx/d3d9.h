// A software Direct3D 9 subset: the Direct3D object, a device on a display
// window, offscreen plain surfaces, additional swap chains, StretchRect with
// colour conversion and scaling, render targets and scenes.
//
// Objects and ownership. Every object is reference counted the COM way:
// the creating call hands out one reference, AddRef adds one, Release drops
// one and destroys the object at zero, returning the count left. A surface
// or swap chain keeps its device's shared state alive, so the release order
// does not matter; a swap chain keeps a plain pointer to its window (the
// window must outlive it). A swap chain's back buffer is an ordinary surface
// that GetBackBuffer hands out with a new reference.
//
// Formats. D3DFMT_YUY2 surfaces hold packed 4:2:2 pictures (Y0 U Y1 V, width
// even) and start black (Y 16, U and V 128). D3DFMT_X8R8G8B8 (and A8R8G8B8)
// surfaces hold one little-endian word a pixel, B G R X in memory, and start
// black. An offscreen surface's pitch is larger than its row (rounded up to
// 64 bytes and 64 more); a back buffer's rows are packed. Copy rows at the
// pitch that LockRect gives.
//
// Sizes. Surfaces and swap chains are 1..4096 a side; a swap chain or
// device whose width or height is 0 takes the window's client size. Other
// sizes, odd YUY2 widths and unknown formats give D3DERR_INVALIDCALL.
//
// Presenting a whole back buffer of the client's size into the whole client
// area of a discard swap chain exchanges the back buffer with the window's
// framebuffer (no copy); the back buffer then holds an older frame, as
// discard allows.
//
// Threads. A device is always multithreaded. Each surface has its own lock:
// StretchRect holds only its two surfaces' locks, so different surface pairs
// convert in parallel; LockRect/UnlockRect mark a surface as locked without
// holding anything. The render target and the scene are device state: a
// caller that draws from several threads serialises SetRenderTarget ..
// EndScene itself. Present copies the back buffer into the window's
// framebuffer under the window's lock and never waits for the display.
//
// Device loss (SimulateDeviceLost): TestCooperativeLevel gives
// D3DERR_DEVICELOST, and so do StretchRect, Present and the creating calls;
// locking and unlocking surfaces still works.
//
// Typical use for one tile of a display window (every call returns D3D_OK
// or the failure result named at the method):
//
//   IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
//   d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, flags, &pp, &device);
//   device->CreateOffscreenPlainSurface(w, h, D3DFMT_YUY2, D3DPOOL_DEFAULT, &surface, nullptr);
//   device->CreateAdditionalSwapChain(&tileParams, &chain);
//   chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
//   per frame: surface->LockRect / copy rows at the pitch / UnlockRect;
//              device->StretchRect(surface, nullptr, back, nullptr, D3DTEXF_LINEAR);
//              device->SetRenderTarget(0, back); BeginScene; font and line; EndScene;
//              chain->Present(nullptr, &tile, nullptr, nullptr, D3DPRESENT_DONOTWAIT);
//   Release everything (any order).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/compat.h"
#include "gfx/types.h"

namespace gfx {

class Window;
class IDirect3DDevice9;
struct DeviceState;

// The reference count every object shares.
class Unknown {
 public:
  ULONG AddRef();
  ULONG Release();

 protected:
  Unknown() = default;
  virtual ~Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

 private:
  std::atomic<ULONG> refs_{1};
};

class IDirect3DSurface9 : public Unknown {
 public:
  // Whole surface (rect null) or a rectangle inside it (YUY2: even left and
  // right). D3DERR_INVALIDCALL when already locked, when the rectangle is
  // empty or outside, or `locked` is null.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  // D3DERR_INVALIDCALL when not locked.
  HRESULT UnlockRect();
  HRESULT GetDesc(D3DSURFACE_DESC* desc);

  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  D3DFORMAT Format() const { return format_; }

 private:
  friend class IDirect3DDevice9;
  friend class IDirect3DSwapChain9;
  IDirect3DSurface9(std::shared_ptr<DeviceState> device, UINT width, UINT height, D3DFORMAT format);
  ~IDirect3DSurface9() override = default;
  // `packed`: rows without padding (back buffers, which trade places with
  // the window's framebuffer when a whole frame is presented).
  bool Allocate(bool packed);

  std::shared_ptr<DeviceState> device_;
  const UINT width_, height_;
  const D3DFORMAT format_;
  INT pitch_ = 0;
  std::vector<uint32_t> store_;  // the pixels, pitch_ * height_ bytes; guarded by m_
  uint8_t* bits_ = nullptr;      // store_.data(); guarded by m_
  std::mutex m_;                 // held while the pixels are read or written
  bool locked_ = false;      // guarded by m_
};

class IDirect3DSwapChain9 : public Unknown {
 public:
  // Only back buffer 0 exists.
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  // Copies `source` of the back buffer (null: all of it) scaled into `dest`
  // of the window's client area (null: all of it), clipped to the client
  // area. `destWindow` (non-null) presents into that window instead; the
  // dirty region must be null. D3DERR_INVALIDCALL for a source outside the
  // back buffer, an empty rectangle or one above 16384 a side, a locked back
  // buffer or a window that is not a display window; D3DERR_DEVICELOST on a lost device. The flags
  // (D3DPRESENT_DONOTWAIT) are accepted: presenting never waits.
  HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const RGNDATA* dirtyRegion,
                  DWORD flags);
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params);

 private:
  friend class IDirect3DDevice9;
  IDirect3DSwapChain9(std::shared_ptr<DeviceState> device, const D3DPRESENT_PARAMETERS& params, Window* window,
                      IDirect3DSurface9* backBuffer);
  ~IDirect3DSwapChain9() override;

  std::shared_ptr<DeviceState> device_;
  D3DPRESENT_PARAMETERS params_;
  Window* window_;
  IDirect3DSurface9* backBuffer_;  // one reference held
};

class IDirect3DDevice9 : public Unknown {
 public:
  // YUY2, X8R8G8B8 or A8R8G8B8; any pool; `sharedHandle` must be null.
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle);
  // Windowed, one back buffer (count 0 or 1) of format X8R8G8B8 or unknown
  // (taken as X8R8G8B8); a 0 size takes the window's (hDeviceWindow, else the
  // device's) client size and is written back into `params`.
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain);
  // Converts (YUY2 to XRGB, BT.601 video range) and scales `sourceRect` of
  // `source` (null: all) into `destRect` of `dest` (null: all). The
  // destination must be an XRGB surface; D3DTEXF_LINEAR scales bilinearly,
  // D3DTEXF_POINT and D3DTEXF_NONE take the nearest pixel.
  // D3DERR_INVALIDCALL for a locked, foreign or identical surface pair or a
  // rectangle outside its surface.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
  // Only target 0; an XRGB surface of this device. The device holds a
  // reference to its render target.
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  // D3DERR_INVALIDCALL for a nested BeginScene or an EndScene without one.
  HRESULT BeginScene();
  HRESULT EndScene();
  // D3D_OK, or D3DERR_DEVICELOST after SimulateDeviceLost(true).
  HRESULT TestCooperativeLevel();

  // Loses (true) or restores (false) the device, for tests.
  void SimulateDeviceLost(bool lost);

  // For the D3DX font and line: runs `draw(bits, pitch, width, height)` on
  // the render target's pixels under its lock. False (nothing run) when no
  // scene is open, there is no render target or it is locked.
  bool DrawOnTarget(const std::function<void(uint8_t* bits, int pitch, int width, int height)>& draw);

 private:
  friend class IDirect3D9;
  IDirect3DDevice9(Window* window);
  ~IDirect3DDevice9() override;

  std::shared_ptr<DeviceState> state_;
  Window* window_;
  std::mutex m_;
  IDirect3DSurface9* target_ = nullptr;  // guarded by m_; one reference held
  bool inScene_ = false;                 // guarded by m_
};

class IDirect3D9 : public Unknown {
 public:
  // Adapter 0 only; `focusWindow` (or params->hDeviceWindow) must be a
  // display window; windowed only. A 0 back-buffer size is replaced by the
  // window's client size in `params`. D3DERR_INVALIDCALL for bad arguments,
  // D3DERR_NOTAVAILABLE when the device cannot be made.
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

 private:
  friend IDirect3D9* Direct3DCreate9(UINT sdkVersion);
  IDirect3D9() = default;
  ~IDirect3D9() override = default;
};

// The Direct3D object, or null (an SDK version other than D3D_SDK_VERSION or
// 32, or an injected failure).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

}  // namespace gfx
