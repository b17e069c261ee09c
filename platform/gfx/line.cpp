// The D3DX line: one-pixel polylines, clipped to the render target.
#include <cmath>

#include "gfx/d3dx9.h"
#include "gfx/faults.h"

namespace gfx {
namespace {

// Clips the segment to [lo, hi] on both axes (Liang-Barsky). False when
// nothing is left.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double lox, double loy, double hix, double hiy) {
  // t0 and t1 bound the kept part as fractions of the segment from its start.
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  // Each pair (p, q) is one edge, left, right, top, bottom; p < 0 means the segment enters across
  // that edge, p > 0 that it leaves.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lox, hix - x0, y0 - loy, hiy - y0};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to an edge is dropped when it lies outside it; otherwise that edge does
    // not limit it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    // The entry point has passed the exit point, so the segment misses the box.
    if (t0 > t1) return false;
  }
  // The new start goes into temporaries because x1 and y1 are computed from the original x0 and
  // y0.
  const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = nx0;
  y0 = ny0;
  return true;
}

void DrawSegment(uint8_t* bits, int pitch, int w, int h, D3DXVECTOR2 a, D3DXVECTOR2 b, D3DCOLOR color) {
  double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  // A non-finite endpoint skips only this segment; the rest of the polyline still draws.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  // Pixel centres are integers, so the box runs half a pixel beyond them; 0.5001 keeps the far
  // edge rounding to w − 1: with w 100, 99.4999 rounds to 99.
  if (!ClipSegment(x0, y0, x1, y1, -0.5, -0.5, w - 0.5001, h - 0.5001)) return;
  // floor(v + 0.5) rounds halves up, so −0.5 becomes pixel 0.
  int ix0 = static_cast<int>(std::floor(x0 + 0.5)), iy0 = static_cast<int>(std::floor(y0 + 0.5));
  const int ix1 = static_cast<int>(std::floor(x1 + 0.5)), iy1 = static_cast<int>(std::floor(y1 + 0.5));
  // Bresenham's line in every direction, with dy negative and err = dx + dy stepping x, y or both
  // each pixel.
  const int dx = std::abs(ix1 - ix0), dy = -std::abs(iy1 - iy0);
  const int sx = ix0 < ix1 ? 1 : -1, sy = iy0 < iy1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (ix0 >= 0 && iy0 >= 0 && ix0 < w && iy0 < h)
      detail::BlendPixel(bits + static_cast<ptrdiff_t>(iy0) * pitch + ix0 * 4, color, 255);
    // The end pixel is drawn before the loop stops.
    if (ix0 == ix1 && iy0 == iy1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      ix0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      iy0 += sy;
    }
  }
}

}  // namespace

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // An injected failure reports E_OUTOFMEMORY with *out null.
  if (detail::ShouldFail(testing::Create::Line)) return E_OUTOFMEMORY;
  *out = new ID3DXLine(device);
  return D3D_OK;
}

ID3DXLine::ID3DXLine(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }
ID3DXLine::~ID3DXLine() { device_->Release(); }

HRESULT ID3DXLine::SetWidth(float width) {
  // Written as !(width > 0) so NaN is refused along with zero and negatives.
  if (!(width > 0)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(m_);
  width_ = width;
  return D3D_OK;
}

float ID3DXLine::GetWidth() {
  std::lock_guard<std::mutex> lock(m_);
  return width_;
}

HRESULT ID3DXLine::SetPattern(DWORD pattern) {
  std::lock_guard<std::mutex> lock(m_);
  pattern_ = pattern;
  return D3D_OK;
}

DWORD ID3DXLine::GetPattern() {
  std::lock_guard<std::mutex> lock(m_);
  return pattern_;
}

HRESULT ID3DXLine::Begin() {
  std::lock_guard<std::mutex> lock(m_);
  // Begin and End only pair up with each other; Draw does not check begun_.
  if (begun_) return D3DERR_INVALIDCALL;
  begun_ = true;
  return D3D_OK;
}

HRESULT ID3DXLine::End() {
  std::lock_guard<std::mutex> lock(m_);
  if (!begun_) return D3DERR_INVALIDCALL;
  begun_ = false;
  return D3D_OK;
}

HRESULT ID3DXLine::Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR color) {
  if (!vertices || count < 2) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(m_);
  // Holding m_ across drawing keeps two calls on one line object from interleaving.
  bool drawn = device_->DrawOnTarget([&](uint8_t* bits, int pitch, int w, int h) {
    for (DWORD i = 0; i + 1 < count; ++i) DrawSegment(bits, pitch, w, h, vertices[i], vertices[i + 1], color);
  });
  // A target that could not be drawn on, as outside a scene, gives D3DERR_INVALIDCALL.
  return drawn ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace gfx
