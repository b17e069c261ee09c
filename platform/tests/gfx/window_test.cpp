/*
 * Tests the memory-backed display window without a real display. They cover painting with Blit,
 * reading pixels, invalidating with and without erasing, and collecting dirty rectangles. They
 * also check client-rect queries through handles, PNG output against an external decoder,
 * presenter choice, screen metrics, and concurrent copies against whole-frame reads. Paint is the
 * shared setup: it fills the whole client area with nonzero pixels, so the later checks can tell
 * erased pixels (0) from painted ones.
 */
#include "gfx/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "msg/msg_target.h"

namespace gfx {
namespace {

// Puts an XRGB pattern into the window's framebuffer.
void Paint(Window& w) {
  // One uint32 per pixel; the width is widened to size_t before the multiply so the product is not
  // computed in int.
  std::vector<uint32_t> pic(static_cast<size_t>(w.Width()) * w.Height());
  // Each pixel packs x*3 into red, y*5 into green and x^y into blue; at (20,20) that is red 60,
  // green 100, blue 0, which is the nonzero value the first test relies on.
  for (int y = 0; y < w.Height(); ++y)
    for (int x = 0; x < w.Width(); ++x) pic[y * w.Width() + x] = static_cast<uint32_t>((x * 3) << 16 | (y * 5) << 8 | (x ^ y));
  RECT all = w.ClientRect();
  // The source and destination are the same full rectangle, and the stride is Width*4 because the
  // pixels are tightly packed.
  w.Blit(reinterpret_cast<const uint8_t*>(pic.data()), w.Width() * 4, all, all);
}

TEST(Window, InvalidateErasesOnlyWhenAskedAndCollectsDirtyRectangles) {
  Window w(100, 80, nullptr, Backend::Memory);
  EXPECT_EQ(Backend::Memory, w.Presenter());
  Paint(w);
  // Drains the rectangles that Paint left behind, so the later list holds only the two
  // invalidations below.
  w.TakeDirty();
  const uint32_t before = w.Pixel(20, 20);
  ASSERT_NE(0u, before);
  RECT keep{10, 10, 30, 30};
  EXPECT_TRUE(InvalidateRect(&w, &keep, FALSE));
  EXPECT_EQ(before, w.Pixel(20, 20));
  // This rectangle reaches past the left and bottom edges and is clipped to {0,60,40,80}; column
  // 39 is erased and column 40 is not, so the right edge is exclusive.
  RECT erase{-5, 60, 40, 200};
  EXPECT_TRUE(InvalidateRect(&w, &erase, TRUE));
  EXPECT_EQ(0u, w.Pixel(0, 79));
  EXPECT_EQ(0u, w.Pixel(39, 60));
  EXPECT_NE(0u, w.Pixel(40, 60));
  std::vector<RECT> dirty = w.TakeDirty();
  ASSERT_EQ(2u, dirty.size());
  EXPECT_TRUE(dirty[0] == keep);
  EXPECT_TRUE((dirty[1] == RECT{0, 60, 40, 80}));
  // TakeDirty empties the list, so a second call right away gets nothing.
  EXPECT_TRUE(w.TakeDirty().empty());
  // Many small rectangles merge into one that holds them all.
  for (int i = 0; i < 100; ++i) {
    // The largest corners come from i=89 (x up to 91) and i=69 (y up to 71), so the union of all
    // inputs is {0,0,91,71}.
    RECT r{i % 90, i % 70, i % 90 + 2, i % 70 + 2};
    w.Invalidate(&r, false);
  }
  dirty = w.TakeDirty();
  EXPECT_LE(dirty.size(), 64u);
  RECT all{0, 0, 0, 0};
  for (const RECT& r : dirty) all = UnionRects(all, r);
  EXPECT_TRUE((all == RECT{0, 0, 91, 71}));
}

TEST(Window, HandlesThatAreNotDisplayWindowsAreRefused) {
  msg::RecordingTarget plain;
  RECT r;
  // A recording target is a message target but not a Window, so each call here refuses it.
  EXPECT_FALSE(GetClientRect(&plain, &r));
  EXPECT_FALSE(InvalidateRect(&plain, nullptr, TRUE));
  EXPECT_EQ(nullptr, WindowFromHandle(&plain));
  Window w(64, 32, nullptr, Backend::Memory);
  ASSERT_TRUE(GetClientRect(&w, &r));
  EXPECT_TRUE((r == RECT{0, 0, 64, 32}));
  w.Resize(80, 40);
  ASSERT_TRUE(GetClientRect(&w, &r));
  EXPECT_TRUE((r == RECT{0, 0, 80, 40}));
}

TEST(Window, PngFileDecodesToTheFramebuffer) {
  Window w(37, 23, nullptr, Backend::Memory);
  Paint(w);
  const std::string path = ::testing::TempDir() + "/window_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(w.WritePng(path));
  // ffmpeg's PNG decoder is the reference.
  const std::string cmd = "ffmpeg -loglevel error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  // One byte more than expected, so surplus output would show up as a wrong count at the read.
  std::vector<uint8_t> rgb(37 * 23 * 3 + 1);
  size_t n = fread(rgb.data(), 1, rgb.size(), p);
  pclose(p);
  std::remove(path.c_str());
  ASSERT_EQ(37u * 23 * 3, n);
  std::vector<uint32_t> px = w.Pixels();
  int bad = 0;
  // Every framebuffer pixel must equal R<<16|G<<8|B of its decoded triple, which checks that
  // channel order is kept.
  for (size_t i = 0; i < px.size(); ++i)
    bad += px[i] != (static_cast<uint32_t>(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  EXPECT_EQ(0, bad);
  EXPECT_FALSE(w.WritePng("/nonexistent/dir/x.png"));
}

// Saves and restores the variables the presenter choice reads.
class EnvGuard {
 public:
  // Records each variable's value and whether it was set at all, then unsets it so the test starts
  // with none of them.
  explicit EnvGuard(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved_.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
      unsetenv(n);
    }
  }
  // Restores each variable, unsetting those that were absent; the stored names are the caller's
  // pointers, here string literals.
  ~EnvGuard() {
    for (auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST(Window, PresenterChoiceFollowsCallThenEnvironmentThenDisplay) {
  EnvGuard env{"QZ_VIDEO", "DISPLAY", "WAYLAND_DISPLAY"};
  // With no call, no QZ_VIDEO and no display variable, the memory presenter is chosen.
  EXPECT_EQ(Backend::Memory, DefaultBackend()) << "no display";
  setenv("DISPLAY", ":77", 1);
  EXPECT_EQ(Backend::Sdl, DefaultBackend());
  // QZ_VIDEO outranks DISPLAY; a SetVideoBackend call then outranks both, and Backend::Default
  // clears that call.
  setenv("QZ_VIDEO", "memory", 1);
  EXPECT_EQ(Backend::Memory, DefaultBackend());
  unsetenv("DISPLAY");
  setenv("QZ_VIDEO", "sdl", 1);
  EXPECT_EQ(Backend::Sdl, DefaultBackend());
  SetVideoBackend(Backend::Memory);
  EXPECT_EQ(Backend::Memory, DefaultBackend());
  SetVideoBackend(Backend::Default);
  EXPECT_EQ(Backend::Sdl, DefaultBackend());
}

TEST(Window, PrimaryScreenSizeIsSettable) {
  SetPrimaryScreenSize(1920, 1080);
  EXPECT_EQ(1920, GetSystemMetrics(SM_CXSCREEN));
  // A zero height keeps the previous height, giving 2048 by 1080; an unknown index such as 99
  // gives 0.
  SetPrimaryScreenSize(2048, 0);
  EXPECT_EQ(2048, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(1080, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(0, GetSystemMetrics(99));
  SetPrimaryScreenSize(1920, 1080);
}

// Copies into one rectangle from several threads take turns, copies into
// another run beside them, and a reader of the whole framebuffer sees only
// finished copies: every snapshot shows each rectangle in one colour.
TEST(WindowThreads, OverlappingCopiesAndWholeReadsNeverMix) {
  constexpr int kSide = 64, kWriters = 4;
  Window w(kSide * 2, kSide, nullptr, Backend::Memory);
  const RECT whole{0, 0, kSide, kSide};
  std::vector<std::vector<uint32_t>> pictures;
  // Picture t is solid 0x102030*(t+1), so all five colours differ.
  for (int t = 0; t <= kWriters; ++t) pictures.emplace_back(kSide * kSide, 0x102030u * (t + 1));
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::vector<std::thread> writers;
  for (int t = 0; t <= kWriters; ++t)
    writers.emplace_back([&, t] {
      // The last writer has the right half to itself.
      const RECT dst = t == kWriters ? RECT{kSide, 0, 2 * kSide, kSide} : whole;
      while (!stop) {
        w.Blit(reinterpret_cast<const uint8_t*>(pictures[t].data()), kSide * 4, whole, dst);
        if (t == kWriters) ++copies;
      }
    });
  int mixed = 0;
  for (int snap = 0; snap < 200; ++snap) {
    const std::vector<uint32_t> px = w.Pixels();
    // Every pixel of each half must equal that half's top-left pixel; any difference means a
    // snapshot caught a copy half done.
    for (int half = 0; half < 2; ++half)
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) mixed += px[y * 2 * kSide + half * kSide + x] != px[half * kSide];
  }
  // Waits up to about ten seconds for the right-half writer to finish one copy, so the final check
  // has a colour to find.
  for (int wait = 0; copies == 0 && wait < 10000; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(0, mixed);
  EXPECT_EQ(pictures[kWriters][0], w.Pixel(kSide + 5, 5));
}

}  // namespace
}  // namespace gfx
