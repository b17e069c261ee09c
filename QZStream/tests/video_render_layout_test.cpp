// Tile layouts of every split mode, the 16:9 band and channel swaps.
#include <gtest/gtest.h>

#include <set>

#include "video_render_fixture.h"

using gfx::RECT;
using vrtest::ScopedScreenWidth;
using vrtest::Screen;

namespace {

// Both rects are half-open, so tiles that only share an edge (a.right == b.left) do not count as
// overlapping.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// Right and bottom are excluded, matching the half-open rects used by Overlap.
bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// On a mismatch, the message prints the rect that was actually produced, labelled by `what`.
void ExpectRect(const RECT& expected, const RECT& actual, const char* what) {
  EXPECT_TRUE(expected == actual) << what << ": (" << actual.left << ", " << actual.top << ", " << actual.right
                                  << ", " << actual.bottom << ")";
}

}  // namespace

// On a 1000 x 750 window with 16 tiles, tile 5 is tile 0 shifted by 250 and 187. With 8 tiles,
// tile 0 spans three of those cells each way, 3 x 250 − 1 = 749 by 3 x 187 − 1 = 560. With 1 tile
// the inset is a single pixel. With 6 and 13 tiles, tile 0 starts at 0, 0 with no inset.
TEST(VideoRenderLayout, WorkedExamples) {
  struct Case {
    int width, height, count, tile;
    RECT expected;
  } cases[] = {
      {1000, 750, 16, 0, {2, 2, 249, 186}},   {1000, 750, 16, 5, {252, 189, 499, 373}},
      {1000, 750, 8, 0, {2, 2, 749, 560}},    {1000, 750, 8, 4, {2, 563, 249, 747}},
      {1000, 750, 1, 0, {1, 1, 999, 749}},    {1000, 750, 6, 0, {0, 0, 666, 500}},
      {1000, 750, 13, 0, {0, 0, 499, 373}},   {1000, 750, 13, 4, {752, 189, 999, 373}},
  };
  for (const Case& c : cases) {
    Screen s(c.width, c.height, c.count);
    ExpectRect(c.expected, s.render->m_rcTile[c.tile], "tile");
  }
  // The band is 1000 x 9 / 16 = 562 rows tall and centred vertically. In a 750-row window its top
  // is (750 − 562) / 2 = 94. In a 500-row window it overhangs by 31 rows on each side, from −31 to
  // 531.
  struct Band {
    int width, height;
    RECT expected;
  } bands[] = {{1000, 750, {0, 94, 1000, 656}}, {1000, 500, {0, -31, 1000, 531}}};
  for (const Band& b : bands) {
    Screen s(b.width, b.height, 4);
    ExpectRect(b.expected, s.render->m_rcBand, "band");
    // m_rcFull is always the whole window, whatever the band works out to.
    ExpectRect(RECT{0, 0, b.width, b.height}, s.render->m_rcFull, "full");
  }
}

// For every count on single- and double-width desktops: the named counts give
// tiles that do not overlap and stay inside the window (the last
// double-width column reaches one pixel past it); every other count keeps
// the tiles it found.
TEST(VideoRenderLayout, EveryCountOnEveryDesktop) {
  // The screen field is the primary width set through ScopedScreenWidth. Widths 2048 and 3840 are
  // expected to report two halves from GetScreenHalves.
  struct Desktop {
    int width, height, screen;
    bool doubleWidth;
  } desktops[] = {{1024, 768, 1024, false}, {1920, 1080, 1920, false}, {2048, 768, 2048, true},
                  {3840, 1080, 3840, true}};
  const std::set<int> named = {1, 4, 6, 8, 9, 13, 16, 18, 25, 30, 32, 36, 49, 64};
  for (const Desktop& d : desktops) {
    // The width must be set before Screen is built so that the render sees it. It is restored to
    // 1920 x 1080 at the end of each pass.
    ScopedScreenWidth screen(d.screen);
    Screen s(d.width, d.height, 9);
    CVideoRender& r = *s.render;
    EXPECT_EQ(d.doubleWidth ? 2 : 1, r.GetScreenHalves());
    for (int count = 1; count <= 64; ++count) {
      SCOPED_TRACE(testing::Message() << d.width << "x" << d.height << " count " << count);
      // The snapshot lets the test prove that a count without a layout leaves all 64 rects
      // unchanged.
      RECT before[64];
      std::copy(r.m_rcTile, r.m_rcTile + 64, before);
      r.SetSplitMode(count);
      // m_nChannelCount takes the count even when no layout follows.
      EXPECT_EQ(count, r.m_nChannelCount);
      const bool laidOut = named.count(count) && (d.doubleWidth || (count != 18 && count != 32));
      if (!laidOut) {
        for (int t = 0; t < 64; ++t) EXPECT_TRUE(before[t] == r.m_rcTile[t]) << "tile " << t << " moved";
        continue;
      }
      // On double-width desktops the last column may reach one pixel past the window's right edge.
      const int overreach = d.doubleWidth ? 1 : 0;
      for (int t = 0; t < count; ++t) {
        const RECT& a = r.m_rcTile[t];
        EXPECT_FALSE(gfx::IsRectEmpty(a)) << "tile " << t;
        EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= d.width + overreach && a.bottom <= d.height)
            << "tile " << t << " leaves the window";
        // Each pair of tiles is checked once: u starts after t.
        for (int u = t + 1; u < count; ++u) EXPECT_FALSE(Overlap(a, r.m_rcTile[u])) << t << " and " << u;
      }
    }
  }
}

// The width 999 does not divide evenly, yet the six tile areas sum to exactly 999 x 750, and tile
// 0's area is four times tile 1's.
TEST(VideoRenderLayout, SixCoversTheWindowWithTileZeroOverFourCells) {
  Screen s(999, 750, 6);
  long area = 0;
  for (int t = 0; t < 6; ++t) area += gfx::RectWidth(s.render->m_rcTile[t]) * gfx::RectHeight(s.render->m_rcTile[t]);
  EXPECT_EQ(999L * 750, area);
  EXPECT_EQ(4 * gfx::RectWidth(s.render->m_rcTile[1]) * gfx::RectHeight(s.render->m_rcTile[1]),
            gfx::RectWidth(s.render->m_rcTile[0]) * gfx::RectHeight(s.render->m_rcTile[0]));
}

// Channels 0–31 stay in the left 1024 pixels and channels 32–63 in the right. Each half is a 6 x 6
// grid of cells 2048 / 12 = 170 wide and 768 / 6 = 128 tall.
TEST(VideoRenderLayout, SixtyFourOnADoubleWidthDesktopSplitsAtItsMiddle) {
  ScopedScreenWidth screen(2048);
  Screen s(2048, 768, 64);
  const RECT* tiles = s.render->m_rcTile;
  for (int t = 0; t < 32; ++t) EXPECT_LE(tiles[t].right, 1024) << t;
  for (int t = 32; t < 64; ++t) EXPECT_GE(tiles[t].left, 1024) << t;
  // The bottom-right cell of each half stays empty.
  const int ch = 768 / 6;
  // Each point lies 20 pixels inside the cell at column 5, row 5 of its half: x = 870 on the left
  // and 1894 on the right, with y = 660.
  const int cells[][2] = {{5 * (2048 / 12) + 20, 5 * ch + 20}, {1024 + 5 * (1024 / 6) + 20, 5 * ch + 20}};
  for (const auto& cell : cells)
    for (int t = 0; t < 64; ++t) EXPECT_FALSE(Contains(tiles[t], cell[0], cell[1])) << t;
}

// The count is clamped to 0..64, so 100 becomes 64 and −3 becomes 0. Neither call moves any tile.
TEST(VideoRenderLayout, CountIsKeptWithinTheChannels) {
  Screen s(1024, 768, 16);
  RECT before[64];
  std::copy(s.render->m_rcTile, s.render->m_rcTile + 64, before);
  s.render->SetSplitMode(100);
  EXPECT_EQ(64, s.render->m_nChannelCount);
  s.render->SetSplitMode(-3);
  EXPECT_EQ(0, s.render->m_nChannelCount);
  for (int t = 0; t < 64; ++t) EXPECT_TRUE(before[t] == s.render->m_rcTile[t]);
}

// Channel 5 is not shown with 4 tiles, and −1 is out of range, so both swaps change nothing and
// invalidate nothing.
TEST(VideoRenderLayout, SwapExchangesTilesOfShownChannelsOnly) {
  Screen s(1000, 750, 4);
  CVideoRender& r = *s.render;
  const RECT t0 = r.m_rcTile[0], t3 = r.m_rcTile[3], t5 = r.m_rcTile[5];
  s.window->TakeDirty();
  r.SwapChannels(0, 5);
  r.SwapChannels(-1, 0);
  EXPECT_TRUE(r.m_rcTile[0] == t0 && r.m_rcTile[5] == t5);
  EXPECT_TRUE(s.window->TakeDirty().empty());
  // Swapping two shown channels exchanges their rects and marks part of the window dirty.
  r.SwapChannels(0, 3);
  EXPECT_TRUE(r.m_rcTile[0] == t3 && r.m_rcTile[3] == t0);
  EXPECT_FALSE(s.window->TakeDirty().empty());
}
