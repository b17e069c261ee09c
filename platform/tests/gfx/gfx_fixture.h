// A memory-presented window with a device on it, for the display tests.
#pragma once

#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstring>
#include <memory>

#include "gfx/d3d9.h"
#include "gfx/window.h"

namespace gfx {
namespace testutil {

// Present parameters for an additional windowed swap chain of w x h with one X8R8G8B8 back buffer,
// presented immediately.
inline D3DPRESENT_PARAMETERS ChainParams(UINT w, UINT h) {
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Flags = D3DPRESENTFLAG_VIDEO;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  return pp;
}

// Fills a YUY2 surface with one colour.
inline void FillYuy2(IDirect3DSurface9* s, uint8_t y, uint8_t u, uint8_t v) {
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
  for (UINT r = 0; r < s->Height(); ++r) {
    uint8_t* p = static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(r) * lr.Pitch;
    // YUY2 packs two pixels into four bytes, Y0 U Y1 V, so x steps by pixel pairs and the pair
    // starting at pixel x begins at byte 2*x; e.g. x = 2 writes bytes 4 to 7.
    for (UINT x = 0; x < s->Width(); x += 2) {
      p[2 * x] = y;
      p[2 * x + 1] = u;
      p[2 * x + 2] = y;
      p[2 * x + 3] = v;
    }
  }
  ASSERT_EQ(D3D_OK, s->UnlockRect());
}

// libyuv's BT.601 conversion of one colour, through its planar 4:2:2 path,
// as 0x00RRGGBB.
inline uint32_t ReferenceRgb(uint8_t y, uint8_t u, uint8_t v) {
  uint8_t ys[2] = {y, y}, us[1] = {u}, vs[1] = {v}, argb[8];
  // Converts a 2 x 1 image, two luma samples sharing one U and one V, with strides of 2, 1, 1 and
  // 8 bytes.
  libyuv::I422ToARGB(ys, 2, us, 1, vs, 1, argb, 8, 2, 1);
  // libyuv stores ARGB as B, G, R, A bytes in memory, so bytes 0 to 2 of the first pixel become
  // the blue, green and red fields of 0x00RRGGBB.
  return static_cast<uint32_t>(argb[0]) | (static_cast<uint32_t>(argb[1]) << 8) | (static_cast<uint32_t>(argb[2]) << 16);
}

// True when each of the low three bytes of a and b differ by at most tolerance; the top byte is
// ignored, e.g. 0x102030 and 0x121E30 are within 2.
inline bool Within(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int da = static_cast<int>((a >> shift) & 0xFF), db = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(da - db) > tolerance) return false;
  }
  return true;
}

// Gives each test a 640 x 360 memory-backed window with a device on it; a test may call Close and
// Open to reopen at another size.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(640, 360); }
  void TearDown() override { Close(); }

  void Open(int w, int h) {
    window = std::make_unique<Window>(w, h, nullptr, Backend::Memory);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.get(),
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                        &device));
  }
  // Releases the device before the Direct3D object and the window last, and nulls both pointers so
  // a second Close does nothing.
  void Close() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    device = nullptr;
    d3d = nullptr;
    window.reset();
  }

  // Plain surfaces default to YUY2; the caller owns the result, which is null if creation failed.
  IDirect3DSurface9* Surface(UINT w, UINT h, D3DFORMAT f = D3DFMT_YUY2) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(w, h, f, D3DPOOL_DEFAULT, &s, nullptr));
    return s;
  }
  // A swap chain of w x h with its back buffer.
  IDirect3DSwapChain9* Chain(UINT w, UINT h, IDirect3DSurface9** back) {
    D3DPRESENT_PARAMETERS pp = ChainParams(w, h);
    IDirect3DSwapChain9* sc = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&pp, &sc));
    // The back buffer is fetched only when the chain was made; the caller releases both.
    if (sc) {
      EXPECT_EQ(D3D_OK, sc->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back));
    }
    return sc;
  }

  std::unique_ptr<Window> window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

}  // namespace testutil
}  // namespace gfx
