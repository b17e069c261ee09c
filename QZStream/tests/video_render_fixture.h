// Screens for the display tests: a memory-presented window with a
// CVideoRender on it, flat YUY2 pictures and libyuv's reading of them.
#pragma once

#include <gtest/gtest.h>
#include <libyuv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VideoRender.h"
#include "gfx/d3d9.h"
#include "gfx/window.h"

namespace vrtest {

struct Yuv {
  uint8_t y, u, v;
};

// A distinct flat colour for every channel.
inline Yuv ChannelColour(int channel) {
  return Yuv{static_cast<uint8_t>(40 + (channel * 37) % 170), static_cast<uint8_t>(70 + (channel * 53) % 116),
             static_cast<uint8_t>(70 + (channel * 29) % 116)};
}

// libyuv's BT.601 conversion of one colour, as 0x00RRGGBB.
inline uint32_t ReferenceRgb(Yuv c) {
  uint8_t ys[2] = {c.y, c.y}, us[1] = {c.u}, vs[1] = {c.v}, argb[8];
  libyuv::I422ToARGB(ys, 2, us, 1, vs, 1, argb, 8, 2, 1);
  return static_cast<uint32_t>(argb[0]) | (static_cast<uint32_t>(argb[1]) << 8) |
         (static_cast<uint32_t>(argb[2]) << 16);
}

inline int Red(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int Green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int Blue(uint32_t p) { return static_cast<int>(p & 0xFF); }

inline bool Within(uint32_t a, uint32_t b, int tolerance = 2) {
  return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
         std::abs(Blue(a) - Blue(b)) <= tolerance;
}

// A YUY2 picture of one colour; with `right` the right half has that one.
inline std::vector<unsigned char> FlatPicture(int width, int height, Yuv c, const Yuv* right = nullptr) {
  std::vector<unsigned char> p(static_cast<size_t>(width) * height * 2);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; x += 2) {
      const Yuv k = (right && x >= width / 2) ? *right : c;
      unsigned char* q = &p[(static_cast<size_t>(row) * width + x) * 2];
      q[0] = k.y;
      q[1] = k.u;
      q[2] = k.y;
      q[3] = k.v;
    }
  return p;
}

// The YUY2 rows of a surface, packed (width * 2 bytes a row); empty when the
// surface is null or cannot be locked.
inline std::vector<unsigned char> ReadSurface(gfx::IDirect3DSurface9* surface, int width, int height) {
  gfx::D3DLOCKED_RECT locked{};
  if (surface == nullptr || FAILED(surface->LockRect(&locked, nullptr, 0))) return {};
  const size_t row = static_cast<size_t>(width) * 2;
  std::vector<unsigned char> picture(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(&picture[y * row], static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                row);
  surface->UnlockRect();
  return picture;
}

inline gfx::POINT Centre(const gfx::RECT& r) { return gfx::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A window and its display, laid out for `count` channels of one picture
// size, surfaces made.
struct Screen {
  std::unique_ptr<gfx::Window> window;
  std::unique_ptr<CVideoRender> render;

  Screen(int width, int height, int count, int videoWidth = 352, int videoHeight = 288)
      : window(new gfx::Window(width, height, nullptr, gfx::Backend::Memory)),
        render(new CVideoRender(window.get(), 0)) {
    for (int ch = 0; ch < 64; ++ch) render->SetVideoSize(videoWidth, videoHeight, ch);
    render->SetSplitMode(count);
    created = render->CreateSurfaces();
  }
  HRESULT created;

  uint32_t At(const gfx::POINT& p) const { return window->Pixel(p.x, p.y); }
  uint32_t TileCentre(int channel) const { return At(Centre(render->m_rcTile[channel])); }
  void Erase() { window->Invalidate(nullptr, true); }
};

// Runs the body with the current directory set to `dir`.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) previous_ = buffer;
    EXPECT_EQ(0, chdir(dir.c_str()));
  }
  ~ScopedCurrentDir() {
    if (!previous_.empty()) {
      EXPECT_EQ(0, chdir(previous_.c_str()));
    }
  }

 private:
  std::string previous_;
};

// Sets the primary screen's width for a scope.
class ScopedScreenWidth {
 public:
  explicit ScopedScreenWidth(int width) { gfx::SetPrimaryScreenSize(width, 0); }
  ~ScopedScreenWidth() { gfx::SetPrimaryScreenSize(1920, 1080); }
};

}  // namespace vrtest
