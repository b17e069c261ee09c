#include "gfx/window.h"

#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gfx/sdl_presenter.h"

namespace gfx {

RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(r)) return RECT{0, 0, 0, 0};
  return r;
}

RECT UnionRects(const RECT& a, const RECT& b) {
  if (IsRectEmpty(a)) return b;
  if (IsRectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

namespace {

constexpr int kMaxSide = 8192;
constexpr size_t kMaxDirty = 64;

std::atomic<int> g_backend{static_cast<int>(Backend::Default)};
std::atomic<int> g_screenWidth{1920};
std::atomic<int> g_screenHeight{1080};

int ClampSide(int v) { return std::min(std::max(v, 1), kMaxSide); }

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

void SetVideoBackend(Backend backend) { g_backend = static_cast<int>(backend); }

Backend DefaultBackend() {
  Backend set = static_cast<Backend>(g_backend.load());
  if (set != Backend::Default) return set;
  if (const char* env = std::getenv("QZ_VIDEO")) {
    if (std::strcmp(env, "memory") == 0) return Backend::Memory;
    if (std::strcmp(env, "sdl") == 0) return Backend::Sdl;
  }
  return HasDisplay() ? Backend::Sdl : Backend::Memory;
}

Window::Window(int width, int height, msg::Handler handler, Backend backend, const std::string& title)
    : msg::MsgTarget(handler ? std::move(handler)
                             : msg::Handler([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; })),
      width_(ClampSide(width)),
      height_(ClampSide(height)),
      fb_(static_cast<size_t>(width_) * height_, 0u),
      title_(title) {
  if (backend == Backend::Default) backend = DefaultBackend();
  if (backend == Backend::Sdl && sdl::Attach(this, title_)) presenter_ = Backend::Sdl;
}

Window::~Window() {
  if (presenter_ == Backend::Sdl) sdl::Detach(this);
  Shutdown();
}

int Window::Width() const {
  std::lock_guard<std::mutex> lock(m_);
  return width_;
}

int Window::Height() const {
  std::lock_guard<std::mutex> lock(m_);
  return height_;
}

RECT Window::ClientRect() const {
  std::lock_guard<std::mutex> lock(m_);
  return RECT{0, 0, width_, height_};
}

void Window::Resize(int width, int height) {
  {
    std::lock_guard<std::mutex> lock(m_);
    width_ = ClampSide(width);
    height_ = ClampSide(height);
    fb_.assign(static_cast<size_t>(width_) * height_, 0u);
    dirty_.clear();
    dirty_.push_back(RECT{0, 0, width_, height_});
  }
  if (presenter_ == Backend::Sdl) sdl::Resized(this);
}

void Window::AddDirtyLocked(const RECT& r) {
  if (IsRectEmpty(r)) return;
  if (dirty_.size() < kMaxDirty) {
    dirty_.push_back(r);
    return;
  }
  RECT all = r;
  for (const RECT& d : dirty_) all = UnionRects(all, d);
  dirty_.assign(1, all);
}

void Window::Invalidate(const RECT* rect, bool erase) {
  {
    std::lock_guard<std::mutex> lock(m_);
    RECT client{0, 0, width_, height_};
    RECT r = rect ? IntersectRects(*rect, client) : client;
    if (IsRectEmpty(r)) return;
    if (erase) {
      for (LONG y = r.top; y < r.bottom; ++y)
        std::fill_n(&fb_[static_cast<size_t>(y) * width_ + r.left], RectWidth(r), 0u);
    }
    AddDirtyLocked(r);
  }
  if (presenter_ == Backend::Sdl) sdl::Dirty(this);
}

std::vector<RECT> Window::TakeDirty() {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<RECT> out;
  out.swap(dirty_);
  return out;
}

std::vector<uint32_t> Window::Pixels() const {
  std::vector<uint32_t> out;
  {
    std::lock_guard<std::mutex> lock(m_);
    out = fb_;
  }
  for (uint32_t& p : out) p &= 0xFFFFFF;
  return out;
}

uint32_t Window::Pixel(int x, int y) const {
  std::lock_guard<std::mutex> lock(m_);
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return fb_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
}

bool Window::WritePng(const std::string& path) const {
  std::vector<uint32_t> copy;
  int w, h;
  {
    std::lock_guard<std::mutex> lock(m_);
    copy = fb_;
    w = width_;
    h = height_;
  }
  return WritePngFile(path, copy.data(), w, h);
}

bool Window::Flush(DWORD ms) { return presenter_ == Backend::Sdl ? sdl::Flush(this, ms) : true; }

void Window::Blit(const uint8_t* pixels, int pitch, const RECT& src, const RECT& dst) {
  const int sw = RectWidth(src), sh = RectHeight(src);
  const int dw = RectWidth(dst), dh = RectHeight(dst);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const uint8_t* s = pixels + static_cast<ptrdiff_t>(src.top) * pitch + static_cast<ptrdiff_t>(src.left) * 4;
  {
    std::lock_guard<std::mutex> lock(m_);
    RECT vis = IntersectRects(dst, RECT{0, 0, width_, height_});
    if (IsRectEmpty(vis)) return;
    const int stride = width_ * 4;
    uint8_t* fb = reinterpret_cast<uint8_t*>(fb_.data());
    if (sw == dw && sh == dh) {
      libyuv::ARGBCopy(s + static_cast<ptrdiff_t>(vis.top - dst.top) * pitch + (vis.left - dst.left) * 4, pitch,
                       fb + static_cast<ptrdiff_t>(vis.top) * stride + vis.left * 4, stride, RectWidth(vis),
                       RectHeight(vis));
    } else {
      // The scaler writes only the clip rectangle of a destination whose
      // origin is the (possibly off-screen) corner of `dst`.
      uintptr_t origin = reinterpret_cast<uintptr_t>(fb) + static_cast<intptr_t>(dst.top) * stride +
                         static_cast<intptr_t>(dst.left) * 4;
      libyuv::ARGBScaleClip(s, pitch, sw, sh, reinterpret_cast<uint8_t*>(origin), stride, dw, dh,
                            vis.left - dst.left, vis.top - dst.top, RectWidth(vis), RectHeight(vis),
                            libyuv::kFilterBilinear);
    }
    AddDirtyLocked(vis);
  }
  if (presenter_ == Backend::Sdl) sdl::Dirty(this);
}

Window* WindowFromHandle(HWND hwnd) { return hwnd ? dynamic_cast<Window*>(hwnd) : nullptr; }

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = WindowFromHandle(hwnd);
  if (!w || !rect) return FALSE;
  *rect = w->ClientRect();
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Window* w = WindowFromHandle(hwnd);
  if (!w) return FALSE;
  w->Invalidate(rect, erase != FALSE);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return g_screenWidth;
  if (index == SM_CYSCREEN) return g_screenHeight;
  return 0;
}

void SetPrimaryScreenSize(int width, int height) {
  if (width > 0) g_screenWidth = width;
  if (height > 0) g_screenHeight = height;
}

}  // namespace gfx
