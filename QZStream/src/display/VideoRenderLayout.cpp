// CVideoRender: the tile layouts of every split mode.
//
// All divisions truncate. Grid tiles keep a margin of 2 pixels at their top
// and left and 1 at their right and bottom. The right half of a double-width
// layout starts at half the screen's width; its last column reaches one
// pixel past the window, which presenting clips.
#include <mutex>

#include "VideoRender.h"
#include "gfx/window.h"

using namespace gfx;

namespace {

// Cell (c, r) of a grid with cells of cw x ch from the window's left edge.
RECT GridCell(int c, int r, int cw, int ch) {
  return RECT{c * cw + 2, r * ch + 2, (c + 1) * cw - 1, (r + 1) * ch - 1};
}

// Cell (c, r) of the right half of a double-width layout, which starts at x0.
RECT RightCell(int x0, int c, int r, int cw, int ch) {
  return RECT{x0 + 2 + c * cw, r * ch + 2, x0 + 1 + (c + 1) * cw, (r + 1) * ch - 1};
}

// Tiles first.. of a cols x rows grid, row by row.
int LayGrid(RECT* tiles, int first, int cols, int rows, int cw, int ch) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) tiles[first++] = GridCell(c, r, cw, ch);
  return first;
}

int LayRightGrid(RECT* tiles, int first, int x0, int cols, int rows, int cw, int ch) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) tiles[first++] = RightCell(x0, c, r, cw, ch);
  return first;
}

// One half of the double-width 64 layout: a 6 x 6 grid whose top-left 2 x 2
// cells hold one large tile, the bottom-right cell left empty.
template <typename Cell>
void LayHalf64(RECT* tiles, const RECT& large, Cell cell) {
  int next = 0;
  tiles[next++] = large;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      if ((r < 2 && c < 2) || (r == 5 && c == 5)) continue;
      tiles[next++] = cell(c, r);
    }
}

}  // namespace

void CVideoRender::SetSplitMode(int count) { LayoutTiles(count); }

void CVideoRender::LayoutTiles(int count) {
  std::lock_guard<CRenderLock> lock(m_lock);
  LayoutTilesLocked(count);
}

void CVideoRender::LayoutTilesLocked(int count) {
  m_nChannelCount = count < 0 ? 0 : (count > 64 ? 64 : count);
  RECT client{};
  if (!GetClientRect(m_hWnd, &client)) client = RECT{};
  const int W = RectWidth(client), H = RectHeight(client);
  m_rcFull = RECT{0, 0, W, H};
  const int S = GetSystemMetrics(SM_CXSCREEN);
  const int B = 9 * W / 16, T = (H - B) / 2;
  m_rcBand = RECT{0, T, W, T + B};
  const bool doubleWidth = GetScreenHalves() == 2;
  const int x0 = S / 2;
  RECT* tiles = m_rcTile;

  // The counts that are plain grids over the window: count, columns, rows.
  static const int kGrids[][3] = {{4, 2, 2}, {9, 3, 3}, {16, 4, 4}, {25, 5, 5}, {30, 6, 5}, {36, 6, 6}, {49, 7, 7}};
  for (const auto& grid : kGrids)
    if (grid[0] == count) {
      LayGrid(tiles, 0, grid[1], grid[2], W / grid[1], H / grid[2]);
      return;
    }

  switch (count) {
    case 1:
      tiles[0] = RECT{1, 1, W - 1, H - 1};
      break;
    case 6: {
      const int t = W / 3, h = H / 3;
      tiles[0] = RECT{0, 0, 2 * t, 2 * h};
      tiles[1] = RECT{2 * t, 0, 3 * t, h};
      tiles[2] = RECT{0, 2 * h, t, 3 * h};
      tiles[3] = RECT{t, 2 * h, 2 * t, 3 * h};
      tiles[4] = RECT{2 * t, h, 3 * t, 2 * h};
      tiles[5] = RECT{2 * t, 2 * h, 3 * t, 3 * h};
      break;
    }
    case 8: {
      const int cw = W / 4, ch = H / 4;
      tiles[0] = RECT{2, 2, 3 * cw - 1, 3 * ch - 1};
      for (int r = 0; r < 3; ++r) tiles[1 + r] = RECT{3 * cw + 2, r * ch + 2, 4 * cw - 1, (r + 1) * ch - 1};
      for (int c = 0; c < 4; ++c) tiles[4 + c] = GridCell(c, 3, cw, ch);
      break;
    }
    case 13: {
      const int cw = W / 4, ch = H / 4;
      tiles[0] = RECT{0, 0, 2 * cw - 1, 2 * ch - 1};
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
          tiles[1 + 2 * r + c] = RECT{2 * cw + 2 + c * cw, r * ch + 2, 3 * cw - 1 + c * cw, (r + 1) * ch - 1};
      for (int r = 2; r < 4; ++r)
        for (int c = 0; c < 4; ++c) tiles[5 + 4 * (r - 2) + c] = GridCell(c, r, cw, ch);
      break;
    }
    case 18:
      if (!doubleWidth) break;
      LayRightGrid(tiles, LayGrid(tiles, 0, 3, 3, S / 6, H / 3), x0, 3, 3, (W - x0) / 3, H / 3);
      break;
    case 32:
      if (!doubleWidth) break;
      LayRightGrid(tiles, LayGrid(tiles, 0, 4, 4, S / 8, H / 4), x0, 4, 4, (W - x0) / 4, H / 4);
      break;
    case 64:
      if (!doubleWidth) {
        LayGrid(tiles, 0, 8, 8, W / 8, H / 8);
      } else {
        const int ch = H / 6;
        const int lw = S / 12;
        LayHalf64(tiles, RECT{2, 2, 2 * lw - 1, 2 * ch - 1},
                  [&](int c, int r) { return GridCell(c, r, lw, ch); });
        const int rw = (W - x0) / 6;
        LayHalf64(tiles + 32, RECT{x0 + 2, 2, x0 + 2 * rw - 1, 2 * ch - 1},
                  [&](int c, int r) { return RightCell(x0, c, r, rw, ch); });
      }
      break;
    default:
      break;  // not a split mode: the tiles stay as they are
  }
}

int CVideoRender::GetScreenHalves() {
  switch (GetSystemMetrics(SM_CXSCREEN)) {
    case 1600: case 2048: case 2304: case 2560: case 2720: case 2880: case 3360: case 3840:
      return 2;
    default:
      return 1;
  }
}

void CVideoRender::SwapChannels(int a, int b) {
  std::lock_guard<CRenderLock> lock(m_lock);
  const int count = m_nChannelCount;
  if (a < 0 || b < 0 || a >= count || b >= count) return;
  const RECT ra = m_rcTile[a], rb = m_rcTile[b];
  m_rcTile[a] = rb;
  m_rcTile[b] = ra;
  InvalidateRect(m_hWnd, &ra, TRUE);
  InvalidateRect(m_hWnd, &rb, TRUE);
}
