/*
 * Window keeps a framebuffer of 32-bit pixels and a capped list of dirty rectangles, and reports
 * changes to the SDL presenter when attached to one. Code that reads or writes the framebuffer
 * first takes a Claim on the rectangle it touches. Claims wait for overlapping ones to end, and a
 * waiting whole-window claim holds back new partial ones. m_ guards the size, the dirty list and
 * the claim list, while the pixels are guarded by claims. Each change records its visible
 * rectangle as dirty, then calls sdl::Dirty once claim and lock are released. The free functions
 * map HWND-style calls onto live windows and keep the screen size GetSystemMetrics reports.
 */
#include "gfx/window.h"

#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gfx/scale.h"
#include "gfx/sdl_presenter.h"

namespace gfx {

// For example, {0,0,10,10} and {5,5,20,20} give {5,5,10,10}. {0,0,10,10} and {10,0,20,10} only
// touch at an exclusive edge and give all zeros.
RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(r)) return RECT{0, 0, 0, 0};
  return r;
}

// Empty inputs are ignored so a zero rectangle does not stretch the union to the origin; {0,0,0,0}
// with {5,5,9,9} gives {5,5,9,9}.
RECT UnionRects(const RECT& a, const RECT& b) {
  if (IsRectEmpty(a)) return b;
  if (IsRectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

namespace {

// With sides clamped to 1..8192, a framebuffer is never empty and holds at most 8192 * 8192
// pixels, which is 256 MiB.
constexpr int kMaxSide = 8192;
constexpr size_t kMaxDirty = 64;

std::atomic<int> g_backend{static_cast<int>(Backend::Default)};
std::atomic<int> g_screenWidth{1920};
std::atomic<int> g_screenHeight{1080};
std::atomic<bool> g_screenSet{false};  // set by SetPrimaryScreenSize

int ClampSide(int v) { return std::min(std::max(v, 1), kMaxSide); }

// Rectangles that only share an edge do not overlap, so claims on neighbouring rectangles proceed
// together.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

void SetVideoBackend(Backend backend) { g_backend = static_cast<int>(backend); }

// An explicit SetVideoBackend choice wins. Next comes QZ_VIDEO set to memory or sdl, with other
// values ignored. Otherwise SDL is chosen when either display variable is non-empty.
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
  // presenter_ becomes Sdl only when Attach succeeds; every sdl:: call below is gated on it.
  if (backend == Backend::Sdl && sdl::Attach(this, title_)) presenter_ = Backend::Sdl;
}

Window::~Window() {
  // Detach returns once the presenter thread no longer uses this window, and that must happen
  // before the framebuffer goes.
  if (presenter_ == Backend::Sdl) sdl::Detach(this);
  Shutdown();
}

// Out-of-class definition of the constexpr member, which Claim binds by reference.
constexpr RECT Window::kEverything;

Window::Claim::Claim(const Window& w, const RECT& r) : w_(w), r_(r) {
  std::unique_lock<std::mutex> lock(w.m_);
  const bool whole = r == kEverything;
  // While any whole-window claim waits, new partial claims wait too, so Resize, Flip and full
  // reads take precedence over partial claims that arrive after them.
  if (whole) ++w.wholeWaiting_;
  w.released_.wait(lock, [&] {
    if (!whole && w.wholeWaiting_ > 0) return false;
    for (const RECT& c : w.claims_)
      if (Overlap(c, r)) return false;
    return true;
  });
  if (whole) --w.wholeWaiting_;
  w.claims_.push_back(r);
}

Window::Claim::~Claim() {
  {
    std::lock_guard<std::mutex> lock(w_.m_);
    // Removes one equal entry only.
    auto it = std::find(w_.claims_.begin(), w_.claims_.end(), r_);
    if (it != w_.claims_.end()) w_.claims_.erase(it);
  }
  // notify_all, because several waiters with different rectangles may now be free.
  w_.released_.notify_all();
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
    Claim whole(*this, kEverything);
    std::lock_guard<std::mutex> lock(m_);
    width_ = ClampSide(width);
    height_ = ClampSide(height);
    // Old contents are dropped: the new framebuffer is all zeros and becomes the only dirty
    // rectangle.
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
  // For example, with 64 rectangles held, a 65th is merged with them all into one bounding
  // rectangle.
  RECT all = r;
  for (const RECT& d : dirty_) all = UnionRects(all, d);
  dirty_.assign(1, all);
}

void Window::Invalidate(const RECT* rect, bool erase) {
  {
    std::unique_ptr<Claim> claim;
    // The erase claim covers the rectangle as given, before clipping, or the whole window for
    // null.
    if (erase) claim = std::make_unique<Claim>(*this, rect ? *rect : kEverything);
    std::lock_guard<std::mutex> lock(m_);
    RECT client{0, 0, width_, height_};
    RECT r = rect ? IntersectRects(*rect, client) : client;
    // Nothing inside the client area: no dirty entry and no wake-up.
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
    Claim whole(*this, kEverything);
    out = fb_;
  }
  // Callers see 0x00RRGGBB whatever the top byte was.
  for (uint32_t& p : out) p &= 0xFFFFFF;
  return out;
}

uint32_t Window::Pixel(int x, int y) const {
  // Checked before claiming so x + 1 and y + 1 stay in range. The size is checked under the claim
  // because Resize changes it only while holding a kEverything claim.
  if (x < 0 || y < 0 || x >= kMaxSide || y >= kMaxSide) return 0;
  Claim one(*this, RECT{x, y, x + 1, y + 1});
  if (x >= width_ || y >= height_) return 0;
  return fb_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
}

bool Window::WritePng(const std::string& path) const {
  std::vector<uint32_t> copy;
  int w, h;
  {
    Claim whole(*this, kEverything);
    copy = fb_;
    w = width_;
    h = height_;
  }
  // Written from the copy after the claim ends, so drawing is not held up by the file write.
  return WritePngFile(path, copy.data(), w, h);
}

bool Window::Flush(DWORD ms) { return presenter_ == Backend::Sdl ? sdl::Flush(this, ms) : true; }

void Window::Blit(const uint8_t* pixels, int pitch, const RECT& src, const RECT& dst) {
  const int sw = RectWidth(src), sh = RectHeight(src);
  const int dw = RectWidth(dst), dh = RectHeight(dst);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // s is src's top-left pixel; pitch is in bytes and each pixel takes 4.
  const uint8_t* s = pixels + static_cast<ptrdiff_t>(src.top) * pitch + static_cast<ptrdiff_t>(src.left) * 4;
  {
    Claim claim(*this, dst);
    RECT vis = IntersectRects(dst, RECT{0, 0, width_, height_});
    if (IsRectEmpty(vis)) return;
    const int stride = width_ * 4;
    uint8_t* fb = reinterpret_cast<uint8_t*>(fb_.data());
    uint8_t* at = fb + static_cast<ptrdiff_t>(vis.top) * stride + vis.left * 4;
    if (sw == dw && sh == dh) {
      // The source start is offset by the amount dst was clipped. For example, dst {-10,0,90,50}
      // in a 640x480 window gives vis {0,0,90,50}; copying starts 40 bytes into each source row
      // and copies 360 bytes per row.
      libyuv::CopyPlane(s + static_cast<ptrdiff_t>(vis.top - dst.top) * pitch + (vis.left - dst.left) * 4, pitch, at,
                        stride, RectWidth(vis) * 4, RectHeight(vis));
    } else if (vis == dst) {
      detail::ScaleArgb(s, pitch, sw, sh, at, stride, dw, dh, true);
    } else {
      // Scaled and clipped: the whole scaled picture, then its visible part.
      thread_local std::vector<uint8_t> scaled;
      scaled.resize(static_cast<size_t>(dw) * dh * 4);
      detail::ScaleArgb(s, pitch, sw, sh, scaled.data(), dw * 4, dw, dh, true);
      libyuv::ARGBCopy(scaled.data() + static_cast<ptrdiff_t>(vis.top - dst.top) * dw * 4 + (vis.left - dst.left) * 4,
                       dw * 4, at, stride, RectWidth(vis), RectHeight(vis));
    }
    std::lock_guard<std::mutex> lock(m_);
    // Only the visible part is marked dirty.
    AddDirtyLocked(vis);
  }
  if (presenter_ == Backend::Sdl) sdl::Dirty(this);
}

bool Window::Flip(std::vector<uint32_t>& pixels, UINT width, UINT height) {
  {
    Claim whole(*this, kEverything);
    std::lock_guard<std::mutex> lock(m_);
    // The size must match exactly; on a mismatch nothing changes.
    if (width != static_cast<UINT>(width_) || height != static_cast<UINT>(height_) || pixels.size() != fb_.size())
      return false;
    // The caller gets the previous framebuffer back in pixels.
    fb_.swap(pixels);
    AddDirtyLocked(RECT{0, 0, width_, height_});
  }
  if (presenter_ == Backend::Sdl) sdl::Dirty(this);
  return true;
}

// Null when hwnd names no live target, or a target that is not a Window.
Window* WindowFromHandle(HWND hwnd) { return dynamic_cast<Window*>(msg::LiveTarget(hwnd)); }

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
  // 1920x1080 until set or noted; other indexes give 0.
  if (index == SM_CXSCREEN) return g_screenWidth;
  if (index == SM_CYSCREEN) return g_screenHeight;
  return 0;
}

void SetPrimaryScreenSize(int width, int height) {
  // Marks the size as chosen even for non-positive arguments. SetPrimaryScreenSize(0, 768) keeps
  // the current width yet still stops NoteDesktopSize from changing either side.
  g_screenSet = true;
  if (width > 0) g_screenWidth = width;
  if (height > 0) g_screenHeight = height;
}

namespace detail {

void NoteDesktopSize(int width, int height) {
  // Called from the presenter thread at start-up; ignored once SetPrimaryScreenSize has run.
  if (g_screenSet || width <= 0 || height <= 0) return;
  g_screenWidth = width;
  g_screenHeight = height;
}

}  // namespace detail

}  // namespace gfx
