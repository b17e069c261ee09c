/*
 * Implements the software Direct3D 9 objects in memory. A surface keeps its pixels in a vector of
 * 32-bit words and guards them with its own mutex. A swap chain holds one reference to its back
 * buffer and on Present either exchanges that buffer with the window's framebuffer or blits it.
 * The device checks arguments, converts and scales between surfaces with libyuv and the scale
 * helpers, and keeps the render target and scene flag under its own mutex. Device loss lives in a
 * DeviceState shared by the device and every object it creates, and comparing that pointer tells
 * which device a surface belongs to.
 */
#include "gfx/d3d9.h"

#include <libyuv.h>

#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

#include "gfx/faults.h"
#include "gfx/scale.h"
#include "gfx/window.h"

namespace gfx {

// What a device shares with its surfaces and swap chains.
struct DeviceState {
  // Atomic so that any object sharing the state can read it without taking a lock.
  std::atomic<bool> lost{false};
};

namespace {

// Per-side limit for surfaces and back buffers; at 4 bytes a pixel a 4096 x 4096 surface holds 64
// MiB before padding.
constexpr UINT kMaxSide = 4096;
constexpr LONG kMaxPresentSide = 16384;

// Only these two 32-bit formats can be back buffers, render targets or StretchRect destinations.
bool IsRgb(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

bool SizeOk(UINT w, UINT h, D3DFORMAT f) {
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
  // YUY2 stores pixel pairs that share U and V, so the width must be even.
  return f != D3DFMT_YUY2 || (w % 2) == 0;
}

// True when `r` lies inside a w x h surface and is not empty.
bool RectInside(const RECT& r, UINT w, UINT h) {
  // Right and bottom are exclusive, so {0, 0, w, h} is the whole surface. The casts follow the
  // checks 0 <= left < right and 0 <= top < bottom, so the values being cast are positive.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= w &&
         static_cast<UINT>(r.bottom) <= h;
}

// Stores the object in `out`. The reference the caller receives is the one a new object starts
// with, or one the caller added.
template <typename T>
HRESULT Hand(T* object, T** out) {
  *out = object;
  return D3D_OK;
}

}  // namespace

ULONG Unknown::AddRef() { return ++refs_; }

// The decremented value decides the delete, so only one releasing thread sees zero. The object
// must not be used after the Release that frees it.
ULONG Unknown::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- surfaces

IDirect3DSurface9::IDirect3DSurface9(std::shared_ptr<DeviceState> device, UINT width, UINT height, D3DFORMAT format)
    : device_(std::move(device)), width_(width), height_(height), format_(format) {}

// Pitch examples: 100 XRGB pixels make a 400-byte row, padded to (400 + 63) / 64 * 64 + 64 = 512,
// or 400 when packed. 100 YUY2 pixels make 200 bytes, padded to 320. Every pitch is a multiple of
// 4, so dividing by 4 gives the count of 32-bit words.
bool IDirect3DSurface9::Allocate(bool packed) {
  const UINT row = width_ * (format_ == D3DFMT_YUY2 ? 2 : 4);
  pitch_ = static_cast<INT>(packed ? row : (row + 63) / 64 * 64 + 64);
  // A failed allocation makes the creating call report D3DERR_OUTOFVIDEOMEMORY.
  try {
    store_.resize(static_cast<size_t>(pitch_) * height_ / 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bits_ = reinterpret_cast<uint8_t*>(store_.data());
  if (format_ == D3DFMT_YUY2) {
    for (UINT y = 0; y < height_; ++y) {
      uint8_t* p = bits_ + static_cast<size_t>(y) * pitch_;
      for (UINT x = 0; x < width_; ++x) {
        // Y 16 with U and V 128 is black in video range; resize has already zeroed the padding
        // past each row.
        p[2 * x] = 16;
        p[2 * x + 1] = 128;
      }
    }
  } else {
    std::memset(bits_, 0, static_cast<size_t>(pitch_) * height_);
  }
  return true;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
  if (!RectInside(r, width_, height_)) return D3DERR_INVALIDCALL;
  const int bpp = format_ == D3DFMT_YUY2 ? 2 : 4;
  // The bitwise OR is odd when either edge is odd, so a YUY2 lock must start and end on a
  // pixel-pair boundary.
  if (format_ == D3DFMT_YUY2 && ((r.left | r.right) & 1)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(m_);
  // The flag, not the mutex, stays set from LockRect to UnlockRect, so a second LockRect fails at
  // once instead of waiting.
  if (locked_) return D3DERR_INVALIDCALL;
  locked_ = true;
  locked->Pitch = pitch_;
  // pBits points at the rectangle's top-left pixel, but rows still advance by the whole surface's
  // pitch.
  locked->pBits = bits_ + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * bpp;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  std::lock_guard<std::mutex> lock(m_);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, 0, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width_, height_};
  return D3D_OK;
}

// ---- swap chains

IDirect3DSwapChain9::IDirect3DSwapChain9(std::shared_ptr<DeviceState> device, const D3DPRESENT_PARAMETERS& params,
                                         Window* window, IDirect3DSurface9* backBuffer)
    : device_(std::move(device)), params_(params), window_(window), backBuffer_(backBuffer) {}

// Drops the creation reference; the surface lives on while references handed out by GetBackBuffer
// remain.
IDirect3DSwapChain9::~IDirect3DSwapChain9() { backBuffer_->Release(); }

HRESULT IDirect3DSwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  if (!surface || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  return Hand(backBuffer_, surface);
}

HRESULT IDirect3DSwapChain9::Present(const RECT* source, const RECT* dest, HWND destWindow,
                                     const RGNDATA* dirtyRegion, DWORD flags) {
  // Device loss is checked before the arguments, so a lost device gives D3DERR_DEVICELOST even for
  // a bad call.
  if (device_->lost) return D3DERR_DEVICELOST;
  if (dirtyRegion) return D3DERR_INVALIDCALL;
  Window* window = window_;
  if (destWindow && !(window = WindowFromHandle(destWindow))) return D3DERR_INVALIDCALL;
  IDirect3DSurface9& bb = *backBuffer_;
  RECT src = source ? *source : RECT{0, 0, static_cast<LONG>(bb.width_), static_cast<LONG>(bb.height_)};
  if (!RectInside(src, bb.width_, bb.height_)) return D3DERR_INVALIDCALL;
  RECT dst = dest ? *dest : window->ClientRect();
  if (IsRectEmpty(dst) || RectWidth(dst) > kMaxPresentSide || RectHeight(dst) > kMaxPresentSide)
    return D3DERR_INVALIDCALL;
  // The back buffer's mutex is held through the copy, so StretchRect and DrawOnTarget cannot write
  // it meanwhile.
  std::lock_guard<std::mutex> lock(bb.m_);
  if (bb.locked_) return D3DERR_INVALIDCALL;
  const RECT whole{0, 0, static_cast<LONG>(bb.width_), static_cast<LONG>(bb.height_)};
  // The exchange path needs a discard chain, whole rectangles and packed rows. If Flip returns
  // false, the frame is copied by Blit instead.
  if (params_.SwapEffect == D3DSWAPEFFECT_DISCARD && src == whole && dst == whole &&
      bb.pitch_ == static_cast<INT>(bb.width_) * 4 && window->Flip(bb.store_, bb.width_, bb.height_)) {
    // After Flip, store_ may hold a different buffer, so bits_ is taken from it again.
    bb.bits_ = reinterpret_cast<uint8_t*>(bb.store_.data());
    return D3D_OK;
  }
  window->Blit(bb.bits_, bb.pitch_, src, dst);
  return D3D_OK;
}

HRESULT IDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = params_;
  return D3D_OK;
}

// ---- device

IDirect3DDevice9::IDirect3DDevice9(Window* window) : state_(std::make_shared<DeviceState>()), window_(window) {}

IDirect3DDevice9::~IDirect3DDevice9() {
  // Releases the reference that SetRenderTarget took.
  if (target_) target_->Release();
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (format != D3DFMT_YUY2 && !IsRgb(format)) return D3DERR_INVALIDCALL;
  if (!SizeOk(width, height, format)) return D3DERR_INVALIDCALL;
  // Argument errors come first, so a lost device still reports D3DERR_INVALIDCALL for a malformed
  // call.
  if (state_->lost) return D3DERR_DEVICELOST;
  if (detail::ShouldFail(testing::Create::Surface)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* s = new IDirect3DSurface9(state_, width, height, format);
  // A new surface has count 1, so Release on a failed allocation deletes it.
  if (!s->Allocate(false)) {
    s->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return Hand(s, surface);
}

HRESULT IDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) {
  if (!params || !swapChain) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  Window* window = params->hDeviceWindow ? WindowFromHandle(params->hDeviceWindow) : window_;
  if (!window || !params->Windowed || params->BackBufferCount > 1) return D3DERR_INVALIDCALL;
  D3DFORMAT format = params->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : params->BackBufferFormat;
  if (!IsRgb(format)) return D3DERR_INVALIDCALL;
  RECT client = window->ClientRect();
  // A zero width or height takes the client size: a 640 x 480 client area with both fields 0 gives
  // a 640 x 480 back buffer.
  UINT w = params->BackBufferWidth ? params->BackBufferWidth : static_cast<UINT>(RectWidth(client));
  UINT h = params->BackBufferHeight ? params->BackBufferHeight : static_cast<UINT>(RectHeight(client));
  if (!SizeOk(w, h, format)) return D3DERR_INVALIDCALL;
  if (state_->lost) return D3DERR_DEVICELOST;
  if (detail::ShouldFail(testing::Create::SwapChain)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* bb = new IDirect3DSurface9(state_, w, h, format);
  // Packed rows let the back buffer qualify for the exchange path in Present.
  if (!bb->Allocate(true)) {
    bb->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  params->BackBufferWidth = w;
  params->BackBufferHeight = h;
  // The chain keeps the resolved format and a count of 1; only the sizes are written back to the
  // caller's parameters.
  D3DPRESENT_PARAMETERS kept = *params;
  kept.BackBufferFormat = format;
  kept.BackBufferCount = 1;
  // nothrow lets an allocation failure release the back buffer and return E_OUTOFMEMORY.
  auto* chain = new (std::nothrow) IDirect3DSwapChain9(state_, kept, window, bb);
  if (chain == nullptr) {
    bb->Release();
    return E_OUTOFMEMORY;
  }
  return Hand(chain, swapChain);
}

namespace {

// Conversion scratch, one per thread so that channels convert in parallel.
uint8_t* Scratch(size_t size) {
  // Grows only, so the returned pointer stays valid until this thread asks for a larger size.
  thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

}  // namespace

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  // The shared state pointer identifies the owning device; surfaces of another device are refused.
  if (source->device_ != state_ || dest->device_ != state_) return D3DERR_INVALIDCALL;
  if (!IsRgb(dest->format_)) return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  RECT sr = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(source->width_), static_cast<LONG>(source->height_)};
  RECT dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dest->width_), static_cast<LONG>(dest->height_)};
  if (!RectInside(sr, source->width_, source->height_) || !RectInside(dr, dest->width_, dest->height_))
    return D3DERR_INVALIDCALL;
  if (state_->lost) return D3DERR_DEVICELOST;

  // std::lock takes both mutexes without deadlock in whatever order other threads name the pair.
  // The earlier source != dest check keeps the same mutex from being locked twice.
  std::unique_lock<std::mutex> ls(source->m_, std::defer_lock), ld(dest->m_, std::defer_lock);
  std::lock(ls, ld);
  if (source->locked_ || dest->locked_) return D3DERR_INVALIDCALL;

  const int sw = RectWidth(sr), sh = RectHeight(sr), dw = RectWidth(dr), dh = RectHeight(dr);
  uint8_t* d = dest->bits_ + static_cast<size_t>(dr.top) * dest->pitch_ + static_cast<size_t>(dr.left) * 4;
  const bool bilinear = filter == D3DTEXF_LINEAR;
  const uint8_t* argb;
  int argbPitch;
  if (source->format_ == D3DFMT_YUY2) {
    // The pixel pairs that hold the source rectangle.
    const LONG left = sr.left & ~1, right = (sr.right + 1) & ~1;
    const uint8_t* s = source->bits_ + static_cast<size_t>(sr.top) * source->pitch_ + static_cast<size_t>(left) * 2;
    // A pair-aligned rectangle converts and scales in one step, without the scratch buffer.
    if (left == sr.left && right == sr.right) {
      detail::Yuy2ToArgbScaled(s, source->pitch_, sw, sh, d, dest->pitch_, dw, dh, bilinear);
      return D3D_OK;
    }
    // Otherwise the whole pairs are converted into scratch, and `argb` skips the extra leading
    // pixel: with left 3 widened to 2, it starts 4 bytes in.
    argbPitch = (right - left) * 4;
    uint8_t* tmp = Scratch(static_cast<size_t>(argbPitch) * sh);
    libyuv::YUY2ToARGB(s, source->pitch_, tmp, argbPitch, right - left, sh);
    argb = tmp + (sr.left - left) * 4;
  } else {
    argb = source->bits_ + static_cast<size_t>(sr.top) * source->pitch_ + static_cast<size_t>(sr.left) * 4;
    argbPitch = source->pitch_;
  }
  if (sw == dw && sh == dh)
    libyuv::ARGBCopy(argb, argbPitch, d, dest->pitch_, dw, dh);
  else
    detail::ScaleArgb(argb, argbPitch, sw, sh, d, dest->pitch_, dw, dh, bilinear);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index != 0 || !surface || surface->device_ != state_ || !IsRgb(surface->format_)) return D3DERR_INVALIDCALL;
  // The reference is added before the lock and the old target released after it, so a Release that
  // deletes runs outside m_.
  surface->AddRef();
  IDirect3DSurface9* old;
  {
    std::lock_guard<std::mutex> lock(m_);
    old = target_;
    target_ = surface;
  }
  if (old) old->Release();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (index != 0 || !surface) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(m_);
  *surface = target_;
  if (!target_) return D3DERR_NOTAVAILABLE;
  target_->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  std::lock_guard<std::mutex> lock(m_);
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  std::lock_guard<std::mutex> lock(m_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() { return state_->lost ? D3DERR_DEVICELOST : D3D_OK; }

void IDirect3DDevice9::SimulateDeviceLost(bool lost) { state_->lost = lost; }

// The target gets its own reference under the device lock, so it survives if SetRenderTarget
// replaces it during the draw. The device lock is dropped first, so `draw` runs holding only the
// target's lock.
bool IDirect3DDevice9::DrawOnTarget(const std::function<void(uint8_t*, int, int, int)>& draw) {
  IDirect3DSurface9* target;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!inScene_ || !target_) return false;
    target = target_;
    target->AddRef();
  }
  bool drawn = false;
  {
    std::lock_guard<std::mutex> lock(target->m_);
    if (!target->locked_) {
      draw(target->bits_, target->pitch_, static_cast<int>(target->width_), static_cast<int>(target->height_));
      drawn = true;
    }
  }
  target->Release();
  return drawn;
}

// ---- Direct3D object

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (!params || !device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter != D3DADAPTER_DEFAULT || !params->Windowed) return D3DERR_INVALIDCALL;
  // focusWindow takes precedence over hDeviceWindow.
  Window* window = WindowFromHandle(focusWindow ? focusWindow : params->hDeviceWindow);
  if (!window) return D3DERR_INVALIDCALL;
  if (params->BackBufferFormat != D3DFMT_UNKNOWN && !IsRgb(params->BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (detail::ShouldFail(testing::Create::Device)) return D3DERR_NOTAVAILABLE;
  RECT client = window->ClientRect();
  // Zero sizes are written back into `params`; the device itself keeps only the window.
  if (params->BackBufferWidth == 0) params->BackBufferWidth = static_cast<UINT>(RectWidth(client));
  if (params->BackBufferHeight == 0) params->BackBufferHeight = static_cast<UINT>(RectHeight(client));
  return Hand(new IDirect3DDevice9(window), device);
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // Accepts 32 as well as D3D_SDK_VERSION.
  if (sdkVersion != D3D_SDK_VERSION && sdkVersion != 32) return nullptr;
  if (detail::ShouldFail(testing::Create::Direct3D)) return nullptr;
  return new IDirect3D9;
}

}  // namespace gfx
