/*
 * A single Service, never destroyed, owns one presenter thread that makes every SDL call, and the
 * free functions at the end forward to it. Attach, Detach, ReadBack and NativeX11Window queue
 * closures in tasks_ and block until the thread has run them. Resized and Dirty only bump a
 * per-window counter under m_ and wake the thread. The thread runs queued tasks, posts key and
 * close events back to the windows, and, spaced at least a frame period apart, copies each stale
 * window's dirty rectangles from its framebuffer to the SDL surface. Flush waits on the same
 * condition variable until the shown counter reaches the one seen at the call.
 */
#include "gfx/sdl_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "gfx/window.h"

namespace gfx {
namespace sdl {
namespace {

using Clock = std::chrono::steady_clock;
// 1000000 / 60 truncates to 16666 microseconds; flushes start at least this far apart, so a window
// is shown at most about 60 times a second.
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 60);

// A window is stale while shownSeq < dirtySeq. Because these are counters rather than a flag, a
// Dirty arriving during a flush leaves the entry stale, and another flush follows.
struct Entry {
  SDL_Window* sdlWindow = nullptr;
  uint64_t dirtySeq = 0;  // bumped by Dirty
  uint64_t shownSeq = 0;  // the dirtySeq the last flush covered
  // When set, the next flush resizes the SDL window and repaints the whole client rectangle.
  bool resized = false;
};

// All fields are guarded by m_; SDL is touched only by the thread.
class Service {
 public:
  static Service& Get() {
    static Service* s = new Service;  // lives to the end of the process
    return *s;
  }

  bool Attach(Window* w, const std::string& title) {
    std::unique_lock<std::mutex> lock(m_);
    ++attaching_;  // keeps the thread from ending before the window is made
    struct Done {
      int& n;
      ~Done() { --n; }
    } done_attaching{attaching_};
    // running_ is false both before the first window and after the thread has left its loop or
    // failed to start. A new thread is then made, and started_ is reset so that the wait below
    // sees this thread's result.
    if (!running_) {
      if (thread_.joinable()) thread_.join();  // a thread that has just ended
      running_ = true;
      started_ = false;
      startOk_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    // Waits for Run to report SDL video initialisation; false after 10 seconds or when it failed.
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; }) || !startOk_) return false;
    bool ok = false;
    bool done = false;
    std::string name = title;
    int width = w->Width(), height = w->Height();
    // Title and size are copied so the task does not read the Window. ok and done live on this
    // stack frame, which stays alive because this call waits for done.
    tasks_.push_back([this, w, name, width, height, &ok, &done] {
      SDL_Window* sw = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                        height, SDL_WINDOW_SHOWN);
      std::lock_guard<std::mutex> l(m_);
      if (sw) {
        Entry e;
        e.sdlWindow = sw;
        // dirtySeq 1 against shownSeq 0, with resized set, makes the first flush size the window
        // and show the whole framebuffer.
        e.dirtySeq = 1;
        e.resized = true;
        entries_[w] = e;
        ok = true;
      }
      done = true;
    });
    cv_.notify_all();
    // The thread ends only when it has no windows and no tasks, so it runs
    // this task.
    cv_.wait(lock, [&] { return done; });
    return ok;
  }

  void Detach(Window* w) {
    // Removal runs on the presenter thread itself, so it cannot fall inside a flush that uses the
    // window without m_. Once RunTask returns, no flush or input pass refers to w.
    RunTask([this, w] {
      SDL_Window* sw = nullptr;
      {
        std::lock_guard<std::mutex> l(m_);
        auto it = entries_.find(w);
        if (it == entries_.end()) return;
        sw = it->second.sdlWindow;
        entries_.erase(it);
      }
      SDL_DestroyWindow(sw);
    });
  }

  void Resized(Window* w) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = entries_.find(w);
    if (it == entries_.end()) return;
    it->second.resized = true;
    ++it->second.dirtySeq;
    cv_.notify_all();
  }

  void Dirty(Window* w) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = entries_.find(w);
    if (it == entries_.end()) return;
    ++it->second.dirtySeq;
    cv_.notify_all();
  }

  // dirtySeq is read once at the call, so later Dirty calls do not extend the wait. For example,
  // with dirtySeq 5, this returns after a flush that snapshotted 5 or more. True for an unknown
  // window, or one detached while waiting; false when ms runs out first.
  bool Flush(Window* w, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_);
    auto it = entries_.find(w);
    if (it == entries_.end()) return true;
    uint64_t want = it->second.dirtySeq;
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      auto e = entries_.find(w);
      return e == entries_.end() || e->second.shownSeq >= want;
    });
  }

  bool ReadBack(Window* w, std::vector<uint32_t>* pixels, int* width, int* height) {
    bool ok = false;
    RunTask([&] {
      SDL_Window* sw = Find(w);
      SDL_Surface* s = sw ? SDL_GetWindowSurface(sw) : nullptr;
      if (!s) return;
      pixels->assign(static_cast<size_t>(s->w) * s->h, 0);
      *width = s->w;
      *height = s->h;
      // RGB888 is SDL's 32-bit format with the top byte unused, packed here with pitch s->w * 4.
      ok = SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB888,
                             pixels->data(), s->w * 4) == 0;
    });
    return ok;
  }

  unsigned long NativeX11Window(Window* w) {
    unsigned long id = 0;
    RunTask([&] {
      SDL_Window* sw = Find(w);
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      // id stays 0 for an unknown window, when the WM info cannot be had, or under a driver other
      // than x11.
      if (sw && SDL_GetWindowWMInfo(sw, &info) && info.subsystem == SDL_SYSWM_X11)
        id = static_cast<unsigned long>(info.info.x11.window);
    });
    return id;
  }

 private:
  SDL_Window* Find(Window* w) {
    std::lock_guard<std::mutex> l(m_);
    auto it = entries_.find(w);
    return it == entries_.end() ? nullptr : it->second.sdlWindow;
  }

  // Runs `task` on the presenter thread and waits for it; nothing when the
  // thread is not running.
  void RunTask(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(m_);
    if (!running_ || !startOk_) return;
    bool done = false;
    // task and done are captured by reference; the frame holding them lasts until done is set,
    // because of the wait below.
    tasks_.push_back([&] {
      task();
      // done is written under m_, and the waiter reads it under m_, so the notify the thread sends
      // after each task is not missed.
      std::lock_guard<std::mutex> l(m_);
      done = true;
    });
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
  }

  void Run() {
    // SDL would otherwise take SIGINT and SIGTERM for its event queue, and the
    // process would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    std::unique_lock<std::mutex> lock(m_);
    // Reported before any early return, so Attach's wait ends whether or not SDL started.
    started_ = true;
    startOk_ = ok;
    cv_.notify_all();
    // On failure the thread ends with running_ false but stays joinable; the next Attach joins it
    // and starts a new one.
    if (!ok) {
      SDL_TLSCleanup();
      running_ = false;
      return;
    }
    // Only x11 and wayland feed the desktop mode to NoteDesktopSize; other drivers leave the
    // reported screen size as it was.
    const char* driver = SDL_GetCurrentVideoDriver();
    SDL_DisplayMode mode;
    if (driver && (std::string(driver) == "x11" || std::string(driver) == "wayland") &&
        SDL_GetDesktopDisplayMode(0, &mode) == 0)
      gfx::detail::NoteDesktopSize(mode.w, mode.h);
    // Back-dated by one period so the first dirty frame is shown without waiting.
    Clock::time_point lastFlush = Clock::now() - kFramePeriod;
    for (;;) {
      // The 50 ms limit lets ForwardInput keep polling SDL events while nothing changes.
      cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !tasks_.empty() || AnyDirtyLocked(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Tasks run without m_ because they take it themselves, through Find or their own lock.
        lock.unlock();
        task();
        lock.lock();
        cv_.notify_all();
      }
      // attaching_ counts Attach calls in progress. Without it, the thread could stop between an
      // Attach seeing running_ true and queueing its task, and that task would never run.
      if (entries_.empty() && tasks_.empty() && attaching_ == 0) break;
      lock.unlock();
      ForwardInput();
      auto next = lastFlush + kFramePeriod;
      // Sleeping here, and not in the wait, spaces flushes: with lastFlush at t, nothing is shown
      // before t plus 16.666 ms, however early Dirty arrives.
      if (Clock::now() < next) std::this_thread::sleep_until(next);
      lock.lock();
      if (AnyDirtyLocked()) {
        lastFlush = Clock::now();
        FlushAllLocked(lock);
        cv_.notify_all();
      }
    }
    // m_ is held from the exit test to the end of Run, so an Attach sees running_ false only once
    // SDL has quit; it then joins this thread before starting the next.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_TLSCleanup();  // SDL's per-thread data (error texts) of this thread
    running_ = false;
    cv_.notify_all();
  }

  // Keys and close requests go to their window as posted messages; windows
  // are detached only by tasks of this thread, so none goes away meanwhile.
  void ForwardInput() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      UINT message = 0;
      WPARAM code = 0;
      Uint32 id = 0;
      if (e.type == SDL_KEYDOWN) {
        message = WM_KEYDOWN;
        code = VirtualKey(e.key.keysym.sym);
        id = e.key.windowID;
      } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        message = WM_CLOSE;
        id = e.window.windowID;
      }
      // Events other than key-down and close, and keys VirtualKey maps to 0, are dropped.
      if (message == 0 || (message == WM_KEYDOWN && code == 0)) continue;
      Window* target = nullptr;
      {
        std::lock_guard<std::mutex> l(m_);
        // Matched by SDL window id; an id without an entry gives no message.
        for (auto& kv : entries_)
          if (SDL_GetWindowID(kv.second.sdlWindow) == id) target = kv.first;
      }
      if (target) target->Post(message, code, 0);
    }
  }

  static WPARAM VirtualKey(SDL_Keycode k) {
    // For example, SDLK_c is 2 past SDLK_a and gives 'A' + 2 = 'C'. SDL's digit keycodes are the
    // ASCII digits, which are also the virtual-key codes, so they pass unchanged. Unlisted keys
    // give 0.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<WPARAM>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<WPARAM>(k);
    switch (k) {
      case SDLK_ESCAPE: return VK_ESCAPE;
      case SDLK_SPACE: return VK_SPACE;
      case SDLK_RIGHT: return VK_RIGHT;
      case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return VK_OEM_PLUS;
      case SDLK_MINUS: case SDLK_KP_MINUS: return VK_OEM_MINUS;
      default: return 0;
    }
  }

  // Called with m_ held.
  bool AnyDirtyLocked() const {
    for (const auto& kv : entries_)
      if (kv.second.shownSeq < kv.second.dirtySeq) return true;
    return false;
  }

  // Shows the dirty rectangles of every window. Called with m_ held; drops
  // it around the SDL calls.
  void FlushAllLocked(std::unique_lock<std::mutex>& lock) {
    std::vector<std::pair<Window*, Entry>> work;
    for (auto& kv : entries_)
      if (kv.second.shownSeq < kv.second.dirtySeq) {
        // The copy carries dirtySeq as of now; this snapshot, not the live value, is what gets
        // marked shown at the end.
        work.push_back(kv);
        // Cleared before m_ is dropped, so a Resized arriving during the flush sets it again for
        // the next one.
        kv.second.resized = false;
      }
    lock.unlock();
    for (auto& item : work) {
      Window* w = item.first;
      SDL_Window* sw = item.second.sdlWindow;
      // Empties the window's list; rectangles added after this call wait for the next flush.
      std::vector<RECT> dirty = w->TakeDirty();
      if (item.second.resized) {
        SDL_SetWindowSize(sw, w->Width(), w->Height());
        dirty.push_back(w->ClientRect());
      }
      SDL_Surface* target = SDL_GetWindowSurface(sw);
      if (!target) continue;
      std::vector<SDL_Rect> rects;
      w->WithFramebuffer([&](const uint32_t* fb, int width, int height) {
        // Wraps the framebuffer in place, used only inside the WithFramebuffer callback.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(fb), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGB888);
        if (!src) return;
        for (const RECT& r : dirty) {
          // Clipped to what both the framebuffer and the window surface cover. For example, with
          // an 800x600 framebuffer and a 640x480 surface, {600,0,800,100} becomes {600,0,640,100}.
          RECT c = IntersectRects(r, RECT{0, 0, std::min(width, target->w), std::min(height, target->h)});
          if (IsRectEmpty(c)) continue;
          SDL_Rect sr{c.left, c.top, RectWidth(c), RectHeight(c)};
          // The same position in both surfaces; dr is a separate copy because SDL_BlitSurface
          // writes the clipped rectangle back into it.
          SDL_Rect dr = sr;
          SDL_BlitSurface(src, &sr, target, &dr);
          rects.push_back(sr);
        }
        SDL_FreeSurface(src);
      });
      if (!rects.empty()) SDL_UpdateWindowSurfaceRects(sw, rects.data(), static_cast<int>(rects.size()));
    }
    lock.lock();
    for (auto& item : work) {
      auto it = entries_.find(item.first);
      // max keeps shownSeq from going back. If a Dirty raised dirtySeq past the snapshot
      // meanwhile, the window stays stale and is flushed again.
      if (it != entries_.end()) it->second.shownSeq = std::max(it->second.shownSeq, item.second.dirtySeq);
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  // True from thread creation until Run leaves its loop or fails to start.
  bool running_ = false;
  // started_ is set once Run has tried SDL initialisation; startOk_ holds the result and gates
  // RunTask.
  bool started_ = false;
  bool startOk_ = false;
  int attaching_ = 0;
  std::deque<std::function<void()>> tasks_;
  std::map<Window*, Entry> entries_;
};

}  // namespace

bool Attach(Window* window, const std::string& title) { return Service::Get().Attach(window, title); }
void Detach(Window* window) { Service::Get().Detach(window); }
void Resized(Window* window) { Service::Get().Resized(window); }
void Dirty(Window* window) { Service::Get().Dirty(window); }
bool Flush(Window* window, DWORD ms) { return Service::Get().Flush(window, ms); }
bool ReadBack(Window* window, std::vector<uint32_t>* pixels, int* width, int* height) {
  return Service::Get().ReadBack(window, pixels, width, height);
}
unsigned long NativeX11Window(Window* window) { return Service::Get().NativeX11Window(window); }

}  // namespace sdl
}  // namespace gfx
