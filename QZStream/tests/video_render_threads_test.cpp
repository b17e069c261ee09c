// The display moved to another window and switched in and out of
// full-window mode while eight threads draw into it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "video_render_fixture.h"

using vrtest::ChannelColour;
using vrtest::FlatPicture;
using vrtest::ReferenceRgb;
using vrtest::Within;

// Thread t draws channels t and t + 8, passing true as the third argument only for channel t.
// Meanwhile the main thread moves the render between two windows and toggles full-window mode.
TEST(VideoRenderThreads, ResetWindowAndFullWindowWhileEightThreadsDraw) {
  constexpr int kChannels = 16, kThreads = 8;
  gfx::Window first(800, 600, nullptr, gfx::Backend::Memory);
  gfx::Window second(640, 360, nullptr, gfx::Backend::Memory);
  CVideoRender render(&first, 0);
  for (int ch = 0; ch < kChannels; ++ch) render.SetVideoSize(352, 288, ch);
  render.SetSplitMode(kChannels);
  ASSERT_EQ(S_OK, render.CreateSurfaces());

  std::vector<std::vector<unsigned char>> pictures;
  for (int ch = 0; ch < kChannels; ++ch) pictures.push_back(FlatPicture(352, 288, ChannelColour(ch)));
  // Both atomics are shared with every drawing thread: stop ends their loops, and frames counts
  // each DrawFrame call.
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!stop) {
        for (int ch = t; ch < kChannels; ch += kThreads) {
          render.DrawFrame(pictures[ch].data(), ch, ch == t, "CAM", false);
          ++frames;
        }
        std::this_thread::yield();
      }
    });

  gfx::Window* windows[] = {&second, &first};
  for (int round = 0; round < 4; ++round) {
    EXPECT_NE(nullptr, render.ResetWindow(windows[round % 2]));
    EXPECT_NE(0, render.ToggleFullWindow(round));
    EXPECT_NE(0, render.ToggleFullWindow(round));
  }
  // All threads are joined before the final pass, so no concurrent draw can overwrite the pixels
  // being checked.
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_GT(frames.load(), 0);

  // Back on the first window, every tile still draws.
  ASSERT_EQ(&first, render.GetHwnd());
  EXPECT_EQ(0, render.m_bFullWindow);
  // This serial redraw leaves each tile centre holding its channel's flat colour. That colour is
  // compared with libyuv's conversion within the default tolerance of 2.
  for (int ch = 0; ch < kChannels; ++ch) render.DrawFrame(pictures[ch].data(), ch, false, nullptr, false);
  for (int ch = 0; ch < kChannels; ++ch)
    EXPECT_TRUE(Within(ReferenceRgb(ChannelColour(ch)), first.Pixel(vrtest::Centre(render.m_rcTile[ch]).x,
                                                                  vrtest::Centre(render.m_rcTile[ch]).y)))
        << "channel " << ch;
}
