/*
 * Checks that the SDL presenter shows exactly the window's framebuffer: once with SDL's dummy
 * video driver, reading the presented image back through sdl::ReadBack, and once under a private
 * Xvfb server, comparing an X11 screenshot. Both tests draw the same picture with DrawTiles, which
 * scales a YUY2 pattern into a swap chain and presents it into two window rectangles, then Flush
 * the window and count differing pixels with Differences. ScopedEnv selects the SDL driver and
 * display for a test and restores the environment afterwards, and Xvfb owns the server process for
 * the test's lifetime.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gfx/d3d9.h"
#include "gfx/sdl_presenter.h"
#include "gfx/window.h"
#include "gfx/x11_screenshot.h"
#include "gfx_fixture.h"

// posix_spawnp passes this to Xvfb so it inherits the test's environment.
extern char** environ;

namespace gfx {
namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  // Remembers whether the variable existed and its value before overwriting it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if it had none.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Held as a pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::string old_;
  bool had_;
};

// Presents a YUY2 test picture into two tiles of the window through a
// device, the way the display does.
void DrawTiles(Window& window) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = testutil::ChainParams(0, 0);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_MULTITHREADED, &pp, &device));
  IDirect3DSurface9* src = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(176, 144, D3DFMT_YUY2, D3DPOOL_DEFAULT, &src, nullptr));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, src->LockRect(&lr, nullptr, 0));
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 176; ++x) {
      uint8_t* p = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 2;
      // Each pixel owns two bytes: a luma ramp 16 to 235 along the diagonals, then U at even x and
      // V at odd x, both varying by row, e.g. row 10 has U 195 and V 70.
      p[0] = static_cast<uint8_t>(16 + (x + y) % 220);
      p[1] = static_cast<uint8_t>((x % 2) ? 60 + y : 200 - y / 2);
    }
  ASSERT_EQ(D3D_OK, src->UnlockRect());
  D3DPRESENT_PARAMETERS cp = testutil::ChainParams(150, 100);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&cp, &chain));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  // Scales the 176 x 144 picture to the 150 x 100 back buffer, which is then presented twice.
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  // a is exactly 150 x 100; b is 180 x 140 and ends past the 320 x 180 window on both axes.
  RECT a{2, 2, 152, 102}, b{160, 50, 340, 190};  // the second one runs off the window
  ASSERT_EQ(D3D_OK, chain->Present(nullptr, &a, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  ASSERT_EQ(D3D_OK, chain->Present(nullptr, &b, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  back->Release();
  chain->Release();
  src->Release();
  device->Release();
  d3d->Release();
}

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // -1 marks frames of different sizes; otherwise the result counts pixels whose low three bytes
  // differ.
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return n;
}

// The window leaves the process's handling of SIGINT and SIGTERM as it was.
TEST(SdlPresenter, ShowsWhatTheFramebufferHolds) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  struct sigaction before[2], after[2];
  // Handlers are sampled before and after creating the window.
  sigaction(SIGINT, nullptr, &before[0]);
  sigaction(SIGTERM, nullptr, &before[1]);
  Window window(320, 180, nullptr, Backend::Sdl);
  ASSERT_EQ(Backend::Sdl, window.Presenter());
  sigaction(SIGINT, nullptr, &after[0]);
  sigaction(SIGTERM, nullptr, &after[1]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << (i ? "SIGTERM" : "SIGINT");
  DrawTiles(window);
  ASSERT_TRUE(window.Flush());
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(sdl::ReadBack(&window, &shown, &w, &h));
  ASSERT_EQ(320, w);
  ASSERT_EQ(180, h);
  EXPECT_EQ(0, Differences(shown, window.Pixels()));
  // A resize shows the cleared, larger framebuffer.
  window.Resize(400, 200);
  RECT r{0, 0, 10, 10};
  window.Invalidate(&r, true);
  ASSERT_TRUE(window.Flush());
  ASSERT_TRUE(sdl::ReadBack(&window, &shown, &w, &h));
  EXPECT_EQ(400, w);
  // After the resize the read-back must be 400 wide and still match the framebuffer.
  EXPECT_EQ(0, Differences(shown, window.Pixels()));
}

// Starts Xvfb on a free display for the life of the object.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    // If the pipe cannot be made, pid_ stays 0 and display_ empty.
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    // -displayfd makes Xvfb pick a free display and write its number to the inherited write end of
    // the pipe.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
    // A failed spawn leaves pid_ 0, which skips the wait loop and the kill.
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    // The parent closes its write end so a read hits end of file if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    char c;
    // Xvfb writes the display number and a newline once it accepts clients.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{fds[0], POLLIN, 0};
      // Waits at most the time left before the 20-second deadline; a timeout or poll error ends
      // the wait.
      if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) != 1) break;
      // Digits are read one byte at a time up to the newline, e.g. 99 then a newline gives
      // display_ :99.
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      // Stops and reaps the server so no child is left behind.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

TEST(SlowSdlPresenter, ScreenshotUnderXvfbEqualsTheFramebuffer) {
  Xvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  ScopedEnv display("DISPLAY", server.Display());
  ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  Window window(320, 180, nullptr, Backend::Sdl);
  ASSERT_EQ(Backend::Sdl, window.Presenter());
  DrawTiles(window);
  ASSERT_TRUE(window.Flush());
  const unsigned long xid = sdl::NativeX11Window(&window);
  ASSERT_NE(0u, xid);
  // The window is mapped asynchronously: wait (bounded) for the server to
  // show what the presenter drew.
  std::vector<uint32_t> shot;
  int diff = -1;
  // Up to 50 tries 100 ms apart, about five seconds; each forces a full redraw and takes a new
  // screenshot, and a failed screenshot leaves diff as it was.
  for (int i = 0; i < 50 && diff != 0; ++i) {
    window.Invalidate(nullptr, false);
    window.Flush();
    if (testing::X11Screenshot(server.Display(), xid, 320, 180, &shot)) diff = Differences(shot, window.Pixels());
    if (diff != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(0, diff);
}

}  // namespace
}  // namespace gfx
