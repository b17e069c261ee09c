// Display windows: what a window handle that is drawn into stands for.
//
// A Window is a host message target (so its address converts to an HWND
// like any other) with a client area of its own: an XRGB framebuffer (one 32-bit word
// a pixel, 0xXXRRGGBB with the top byte undefined, rows top first, no
// padding), a list of dirty
// rectangles and a presenter that shows the framebuffer somewhere:
//
//   memory  the framebuffer is all there is; tests read its pixels and may
//           write it to a PNG file. Dirty rectangles collect until taken.
//   sdl     an SDL2 window of the client size. A presenter thread shared by
//           every SDL window copies the dirty rectangles to the screen, at
//           most 60 times a second, so drawing never waits for the display.
//
// Which presenter a window gets: the one passed to its constructor; else the
// one set by SetVideoBackend; else the environment variable QZ_VIDEO
// ("memory" or "sdl"); else sdl when DISPLAY or WAYLAND_DISPLAY is set and SDL
// starts, memory otherwise. A window that asked for sdl but could not get it
// falls back to memory (Presenter() tells which it has).
//
// Input: an SDL window posts WM_KEYDOWN to itself for every key pressed
// (wParam the virtual-key code below; letters and digits as their upper-case
// ASCII code) and WM_CLOSE when the user closes it. Other input is dropped.
//
// Threads: every method may be called from any thread. Copies into
// rectangles that do not overlap run in parallel: each claims its
// rectangle of the framebuffer (waiting while an overlapping claim is held)
// and copies without the window's lock; whatever reads or replaces the whole
// framebuffer claims all of it, and waiting whole claims go first. Swap chains
// and devices made for a window keep a plain pointer to it: the window must
// outlive them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/compat.h"
#include "gfx/types.h"
#include "msg/msg_target.h"

namespace gfx {

enum class Backend { Default, Memory, Sdl };

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_OEM_PLUS = 0xBB;
constexpr WPARAM VK_OEM_MINUS = 0xBD;

// Sets the presenter kind that windows made with Backend::Default get
// (Backend::Default restores the environment/display rule). Process-wide.
void SetVideoBackend(Backend backend);
// The kind a window made now with Backend::Default would ask for.
Backend DefaultBackend();

class SdlPresenter;

class Window : public msg::MsgTarget {
 public:
  // `width` x `height` is the client size (each 1..8192, else clamped to
  // it); the framebuffer starts black. `handler` receives the messages sent
  // or posted to the window (none: they are answered with 0).
  Window(int width, int height, msg::Handler handler = nullptr, Backend backend = Backend::Default,
         const std::string& title = "qzdvr");
  ~Window() override;

  // The presenter the window has: Backend::Memory or Backend::Sdl.
  Backend Presenter() const { return presenter_; }

  int Width() const;
  int Height() const;
  RECT ClientRect() const;
  // Changes the client size: the framebuffer is cleared to black and the
  // whole client area becomes dirty.
  void Resize(int width, int height);

  // Marks `rect` (null: the whole client area) dirty; with `erase` it is
  // first filled with the background colour (black). Clipped to the client
  // area.
  void Invalidate(const RECT* rect, bool erase);
  // Takes the dirty rectangles collected so far (at most 64 are kept: beyond
  // that they merge into their bounding rectangle).
  std::vector<RECT> TakeDirty();

  // A copy of the framebuffer, Width() * Height() words of 0x00RRGGBB.
  std::vector<uint32_t> Pixels() const;
  // One pixel as 0x00RRGGBB; 0 outside the client area.
  uint32_t Pixel(int x, int y) const;
  // Writes the framebuffer as an 8-bit RGB PNG file. False on any failure.
  bool WritePng(const std::string& path) const;

  // Waits until everything dirty so far has reached the screen (sdl), or
  // returns at once (memory). False on time-out.
  bool Flush(DWORD ms = 2000);

  // Copies `rect` of an XRGB picture (`pitch` bytes a row) scaled into the
  // destination rectangle `dst` of the client area, clipped to the client
  // area, and marks what changed dirty. Bilinear scaling when the sizes
  // differ. Used by swap chains.
  void Blit(const uint8_t* pixels, int pitch, const RECT& src, const RECT& dst);

  // Takes `pixels` (exactly Width() x Height() words) as the new
  // framebuffer and hands the old one back in it; false (nothing changed)
  // when the size differs. The whole client area becomes dirty.
  bool Flip(std::vector<uint32_t>& pixels, UINT width, UINT height);

  // For presenters: runs `fn(pixels, width, height)` with the whole
  // framebuffer claimed. `fn` must not call the window.
  template <typename Fn>
  void WithFramebuffer(Fn fn) const {
    Claim whole(*this, kEverything);
    fn(static_cast<const uint32_t*>(fb_.data()), width_, height_);
  }

 private:
  static constexpr RECT kEverything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

  // Holds a rectangle of the framebuffer for its lifetime. While it is held
  // the framebuffer's size and storage stay as they are, and no other claim
  // overlaps it, so its pixels may be touched without m_.
  class Claim {
   public:
    Claim(const Window& w, const RECT& r);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

   private:
    const Window& w_;
    const RECT r_;
  };

  void AddDirtyLocked(const RECT& r);

  mutable std::mutex m_;
  mutable std::condition_variable released_;  // a claim was given back
  mutable std::vector<RECT> claims_;          // guarded by m_
  mutable int wholeWaiting_ = 0;              // whole claims waiting; guarded by m_
  // The size is written under m_ with the whole framebuffer claimed, so a
  // claim holder may read it without m_; the pixels belong to the claims.
  int width_, height_;
  std::vector<uint32_t> fb_;
  std::vector<RECT> dirty_;           // guarded by m_
  Backend presenter_ = Backend::Memory;
  std::string title_;
};

// The display window that `hwnd` names, or null when it is not one.
Window* WindowFromHandle(HWND hwnd);

// Windows-shaped calls on a window handle. Each fails (FALSE or 0) for a
// handle that is not a display window.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);

// SM_CXSCREEN / SM_CYSCREEN: the primary screen's size: what
// SetPrimaryScreenSize set (a 0 keeps that dimension); else the desktop's
// once an SDL window has opened on a real display (x11, wayland); else
// 1920 x 1080. Other indexes give 0.
int GetSystemMetrics(int index);
void SetPrimaryScreenSize(int width, int height);

namespace detail {
// The SDL presenter reports the desktop's size here.
void NoteDesktopSize(int width, int height);
}  // namespace detail

// Writes XRGB pixels as an 8-bit RGB PNG file (zlib-compressed). False on any
// failure.
bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace gfx
