/*
 * Exercises the software Direct3D 9 device with libyuv as the colour and scaling reference. YUY2
 * offscreen surfaces are filled, StretchRect converts and scales them into XRGB back buffers or
 * surfaces, and Present copies a back buffer into a 640 x 360 window whose pixels and dirty
 * rectangles the tests read. Further tests check lock and argument rules, size limits, the
 * simulated lost device, injected creation failures, reference counts across release orders, and
 * several threads presenting into one window. The DeviceTest fixture supplies the device, the
 * Direct3D object, the window and the Surface and Chain helpers.
 */
#include "gfx/d3d9.h"

#include <gtest/gtest.h>
#include <libyuv.h>

#include <thread>
#include <vector>

#include "gfx/faults.h"
#include "gfx_fixture.h"
#include "msg/msg_target.h"

namespace gfx {
namespace {

using testutil::DeviceTest;
using testutil::ReferenceRgb;
using testutil::Within;

// One YUY2 colour: a luma value and the U and V that a pixel pair shares.
struct Yuv {
  uint8_t y, u, v;
};

TEST_F(DeviceTest, StretchRectOfFlatColoursMatchesLibyuvAtTileSizes) {
  // The limited-range luma ends, 16 and 235, with neutral chroma, then four strongly coloured
  // values.
  const Yuv colours[] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {200, 20, 220}};
  struct Sizes {
    UINT sw, sh, tw, th;
  } sizes[] = {{352, 288, 240, 135}, {704, 576, 160, 90}, {352, 288, 352, 288}, {176, 144, 630, 350}, {1920, 1080, 40, 30}};
  // Downscales, an equal size, an upscale from 176 x 144 to 630 x 350, and a 1920 x 1080 source
  // shrunk to 40 x 30.
  for (const Sizes& s : sizes) {
    IDirect3DSurface9* src = Surface(s.sw, s.sh);
    IDirect3DSurface9* back = nullptr;
    IDirect3DSwapChain9* chain = Chain(s.tw, s.th, &back);
    ASSERT_TRUE(src && chain && back);
    for (const Yuv& c : colours) {
      testutil::FillYuy2(src, c.y, c.u, c.v);
      ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
      // The tile starts at (5, 7), so window pixel (4, 6) just above and left of it must stay
      // black; the largest tile ends at 635 x 357, inside the window.
      RECT tile{5, 7, 5 + static_cast<LONG>(s.tw), 7 + static_cast<LONG>(s.th)};
      ASSERT_EQ(D3D_OK, chain->Present(nullptr, &tile, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
      // Every tile pixel must be within 1 per channel of libyuv's conversion of the flat colour.
      const uint32_t want = ReferenceRgb(c.y, c.u, c.v);
      std::vector<uint32_t> px = window->Pixels();
      int bad = 0;
      for (LONG y = tile.top; y < tile.bottom; ++y)
        for (LONG x = tile.left; x < tile.right; ++x) bad += !Within(px[y * 640 + x], want, 1);
      EXPECT_EQ(0, bad) << std::hex << px[(tile.top + 3) * 640 + tile.left + 3] << " want " << want << std::dec << " " << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th << " colour " << int(c.y) << ","
                        << int(c.u) << "," << int(c.v);
      EXPECT_EQ(0u, window->Pixel(4, 6)) << "outside the tile";
    }
    back->Release();
    chain->Release();
    src->Release();
  }
}

// Whole frames trade places with the window's framebuffer instead of being
// copied; each one must still show, and the dirty list covers the client.
TEST_F(DeviceTest, WholeFramePresentsShowEachFrame) {
  // A size of 0 gives a back buffer the size of the window's client, so Present covers the whole
  // window.
  D3DPRESENT_PARAMETERS pp = testutil::ChainParams(0, 0);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&pp, &chain));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  IDirect3DSurface9* src = Surface(352, 288);
  const Yuv frames[] = {{81, 90, 240}, {41, 240, 110}, {235, 128, 128}};
  for (const Yuv& c : frames) {
    testutil::FillYuy2(src, c.y, c.u, c.v);
    ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
    // Drains dirty rectangles left over from the previous frame, so only this Present's rectangles
    // are checked.
    window->TakeDirty();
    ASSERT_EQ(D3D_OK, chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
    int bad = 0;
    // Every window pixel is checked, since the back buffer fills the client.
    for (uint32_t p : window->Pixels()) bad += !Within(p, ReferenceRgb(c.y, c.u, c.v), 1);
    EXPECT_EQ(0, bad) << int(c.y);
    std::vector<RECT> dirty = window->TakeDirty();
    ASSERT_EQ(1u, dirty.size());
    // One dirty rectangle covering the whole 640 x 360 client.
    EXPECT_TRUE((dirty[0] == RECT{0, 0, 640, 360}));
  }
  src->Release();
  back->Release();
  chain->Release();
}

// A grey YUY2 picture whose luma changes steeply along both axes, so that a
// source rectangle off by one pixel shows.
void FillRamp(IDirect3DSurface9* s) {
  // Neighbours differ by 11 luma steps across and 5 down. For example x = 20, row 0 gives phase
  // 220, which folds to 180, so luma 196. Luma stays in 16 to 216, and chroma 128 keeps the
  // picture grey.
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
  for (UINT r = 0; r < s->Height(); ++r) {
    // Rows start at the locked pitch, which can be wider than the 2 bytes per pixel.
    uint8_t* p = static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(r) * lr.Pitch;
    for (UINT x = 0; x < s->Width(); ++x) {
      const UINT phase = (x * 11 + r * 5) % 400;  // a triangle wave: steep, no jumps
      p[2 * x] = static_cast<uint8_t>(16 + (phase < 200 ? phase : 400 - phase));
      p[2 * x + 1] = 128;
    }
  }
  ASSERT_EQ(D3D_OK, s->UnlockRect());
}

// The reference converts the whole picture with libyuv and scales the
// rectangle in RGB; StretchRect scales the 4:2:2 planes, so scaled results
// agree within a few steps (libyuv's RGB bilinear also loses up to 1%).
// Chroma crops are checked with flat halves below.
TEST_F(DeviceTest, SourceRectanglesScaleLikeLibyuv) {
  IDirect3DSurface9* src = Surface(352, 288);
  IDirect3DSurface9* dst = Surface(240, 135, D3DFMT_X8R8G8B8);
  FillRamp(src);
  // The whole picture through libyuv, as the reference to crop and scale.
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, src->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  std::vector<uint8_t> argb(352 * 288 * 4);
  // The whole picture is converted once; each case crops and scales this copy.
  libyuv::YUY2ToARGB(static_cast<uint8_t*>(lr.pBits), lr.Pitch, argb.data(), 352 * 4, 352, 288);
  ASSERT_EQ(D3D_OK, src->UnlockRect());

  struct Case {
    RECT src, dst;
    D3DTEXTUREFILTERTYPE filter;
    libyuv::FilterMode mode;
    int tolerance;
  } cases[] = {
      {{176, 0, 352, 288}, {0, 0, 240, 135}, D3DTEXF_LINEAR, libyuv::kFilterBilinear, 6},
      {{101, 11, 251, 110}, {0, 0, 240, 135}, D3DTEXF_LINEAR, libyuv::kFilterBilinear, 6},
      {{1, 1, 350, 287}, {20, 10, 120, 100}, D3DTEXF_POINT, libyuv::kFilterNone, 6},
      {{32, 40, 152, 130}, {3, 5, 123, 95}, D3DTEXF_NONE, libyuv::kFilterNone, 0},  // same size: a copy
  };
  for (const Case& c : cases) {
    // The four cases: two bilinear downscales, a point-filtered 349 x 286 to 100 x 90, and a 120 x
    // 90 to 120 x 90 copy that must be exact.
    const int sw = RectWidth(c.src), sh = RectHeight(c.src), dw = RectWidth(c.dst), dh = RectHeight(c.dst);
    std::vector<uint8_t> want(static_cast<size_t>(dw) * dh * 4);
    // The reference starts at the source rectangle's top-left inside the 352-wide ARGB picture.
    libyuv::ARGBScale(argb.data() + (c.src.top * 352 + c.src.left) * 4, 352 * 4, sw, sh, want.data(), dw * 4, dw, dh,
                      c.mode);
    ASSERT_EQ(D3D_OK, device->StretchRect(src, &c.src, dst, &c.dst, c.filter));
    // Locking only the destination rectangle makes pBits point at its top-left.
    ASSERT_EQ(D3D_OK, dst->LockRect(&lr, &c.dst, D3DLOCK_READONLY));
    int worst = 0;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw * 4; ++x)
        if (x % 4 != 3)
          worst = std::max(worst, std::abs(static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] - want[y * dw * 4 + x]));
    ASSERT_EQ(D3D_OK, dst->UnlockRect());
    EXPECT_LE(worst, c.tolerance) << "source " << c.src.left << "," << c.src.top << "," << c.src.right << "," << c.src.bottom;
  }
  // Left half red, right half blue: a crop of either half is flat.
  ASSERT_EQ(D3D_OK, src->LockRect(&lr, nullptr, 0));
  // Pixel pairs are written as Y0 U Y1 V, both lumas the same.
  for (int y = 0; y < 288; ++y)
    for (int x = 0; x < 352; x += 2) {
      uint8_t* p = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 2;
      const Yuv c = x < 176 ? Yuv{81, 90, 240} : Yuv{41, 240, 110};
      p[0] = p[2] = c.y;
      p[1] = c.u;
      p[3] = c.v;
    }
  ASSERT_EQ(D3D_OK, src->UnlockRect());
  const struct {
    RECT src;
    Yuv colour;
  } halves[] = {{{0, 0, 176, 288}, {81, 90, 240}}, {{176, 0, 352, 288}, {41, 240, 110}}, {{180, 8, 301, 200}, {41, 240, 110}}};
  for (const auto& h : halves) {
    // A null destination rectangle fills all 240 x 135 of dst.
    ASSERT_EQ(D3D_OK, device->StretchRect(src, &h.src, dst, nullptr, D3DTEXF_LINEAR));
    ASSERT_EQ(D3D_OK, dst->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    int bad = 0;
    for (int y = 0; y < 135; ++y)
      for (int x = 0; x < 240; ++x)
        bad += !Within(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4),
                       ReferenceRgb(h.colour.y, h.colour.u, h.colour.v), 1);
    ASSERT_EQ(D3D_OK, dst->UnlockRect());
    EXPECT_EQ(0, bad) << "half from " << h.src.left;
  }
  dst->Release();
  src->Release();
}

// Writes a pattern into an XRGB surface and returns it (tightly packed).
std::vector<uint8_t> Pattern(IDirect3DSurface9* s) {
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
  // The copy is tightly packed, 4 bytes a pixel, unlike the pitched surface.
  std::vector<uint8_t> copy(s->Width() * s->Height() * 4);
  for (UINT y = 0; y < s->Height(); ++y)
    for (UINT x = 0; x < s->Width(); ++x) {
      uint8_t* p = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
      // Blue is 2x, green 9y and red x + y, each wrapping at 256, so positions tell apart.
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 9);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = 0xFF;
      std::memcpy(&copy[(y * s->Width() + x) * 4], p, 4);
    }
  EXPECT_EQ(D3D_OK, s->UnlockRect());
  return copy;
}

TEST_F(DeviceTest, PresentClipsADestinationPartlyOutsideTheWindow) {
  IDirect3DSurface9* back = nullptr;
  // A 100 x 50 back buffer in a 640 x 360 window.
  IDirect3DSwapChain9* chain = Chain(100, 50, &back);
  std::vector<uint8_t> pat = Pattern(back);
  // libyuv's scaler is the reference; scaled cases agree within a few steps.
  struct Case {
    RECT dst;
    int tolerance;
  } cases[] = {{{-30, 340, 70, 390}, 0}, {{600, -20, 800, 80}, 3}, {{-50, -50, 700, 400}, 3}};
  for (const Case& c : cases) {
    // The erase and the TakeDirty that follows must leave a black window with no pending
    // rectangles, since pixels outside the visible part must read 0 afterwards.
    window->Invalidate(nullptr, true);
    window->TakeDirty();
    ASSERT_EQ(D3D_OK, chain->Present(nullptr, &c.dst, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
    const int dw = RectWidth(c.dst), dh = RectHeight(c.dst);
    std::vector<uint8_t> want(static_cast<size_t>(dw) * dh * 4);
    // The whole back buffer is scaled to the full, unclipped destination size.
    libyuv::ARGBScale(pat.data(), 400, 100, 50, want.data(), dw * 4, dw, dh, libyuv::kFilterBilinear);
    RECT vis = IntersectRects(c.dst, RECT{0, 0, 640, 360});
    std::vector<uint32_t> px = window->Pixels();
    int bad = 0, outside = 0;
    for (LONG y = 0; y < 360; ++y)
      for (LONG x = 0; x < 640; ++x) {
        bool in = x >= vis.left && x < vis.right && y >= vis.top && y < vis.bottom;
        if (!in) {
          outside += px[y * 640 + x] != 0;
          continue;
        }
        uint32_t w;
        // Visible pixels index the unclipped reference by their offset from the destination's
        // origin, so clipping must not change the scale.
        std::memcpy(&w, &want[((y - c.dst.top) * dw + (x - c.dst.left)) * 4], 4);
        bad += !Within(px[y * 640 + x], w & 0xFFFFFF, c.tolerance);
      }
    EXPECT_EQ(0, bad) << "dest left " << c.dst.left;
    EXPECT_EQ(0, outside);
    std::vector<RECT> dirty = window->TakeDirty();
    ASSERT_EQ(1u, dirty.size());
    // The dirty rectangle is only the clipped, visible part.
    EXPECT_TRUE(dirty[0] == vis);
  }
  // A zoom: part of the back buffer into the whole window.
  RECT zoom{10, 5, 30, 25};
  // A 20 x 20 source rectangle into the whole window, since the destination is null.
  ASSERT_EQ(D3D_OK, chain->Present(&zoom, nullptr, nullptr, nullptr, 0));
  uint32_t corner;
  // The zoom's top-left source pixel, (10, 5), must land at window (0, 0).
  std::memcpy(&corner, &pat[(5 * 100 + 10) * 4], 4);
  EXPECT_TRUE(Within(window->Pixel(0, 0), corner & 0xFFFFFF, 1));
  back->Release();
  chain->Release();
}

TEST_F(DeviceTest, LockMisuseIsAnInvalidCall) {
  IDirect3DSurface9* src = Surface(352, 288);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSwapChain9* chain = Chain(240, 135, &back);
  D3DLOCKED_RECT lr;
  // outside is 354 wide on a 352-wide surface, odd starts at an odd column, and empty has zero
  // width.
  RECT outside{0, 0, 354, 10}, odd{1, 0, 11, 10}, empty{4, 4, 4, 8};
  EXPECT_EQ(D3DERR_INVALIDCALL, src->UnlockRect()) << "unlock without lock";
  EXPECT_EQ(D3DERR_INVALIDCALL, src->LockRect(nullptr, nullptr, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, src->LockRect(&lr, &outside, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, src->LockRect(&lr, &odd, 0)) << "YUY2 rectangles hold whole pixel pairs";
  EXPECT_EQ(D3DERR_INVALIDCALL, src->LockRect(&lr, &empty, 0));
  ASSERT_EQ(D3D_OK, src->LockRect(&lr, nullptr, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, src->LockRect(&lr, nullptr, 0)) << "second lock";
  // A locked source cannot be drawn from.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  ASSERT_EQ(D3D_OK, src->UnlockRect());
  EXPECT_EQ(D3DERR_INVALIDCALL, src->UnlockRect()) << "second unlock";
  ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, 0));
  // A locked back buffer can be neither a StretchRect target nor presented.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  EXPECT_EQ(D3DERR_INVALIDCALL, chain->Present(nullptr, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(D3D_OK, back->UnlockRect());
  EXPECT_EQ(D3D_OK, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  // Rectangles and surfaces StretchRect refuses.
  RECT big{0, 0, 241, 135};
  // One pixel wider than the 240 x 135 back buffer.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, back, &big, D3DTEXF_LINEAR));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(back, nullptr, src, nullptr, D3DTEXF_LINEAR)) << "into YUY2";
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(back, nullptr, back, nullptr, D3DTEXF_LINEAR));
  // A filter value outside those StretchRect takes.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, back, nullptr, static_cast<D3DTEXTUREFILTERTYPE>(7)));
  RECT srcOutside{0, 0, 100, 289};
  // Taller than the back buffer's 135 rows.
  EXPECT_EQ(D3DERR_INVALIDCALL, chain->Present(&srcOutside, nullptr, nullptr, nullptr, 0));
  back->Release();
  chain->Release();
  src->Release();
}

TEST_F(DeviceTest, SurfaceAndSwapChainSizesAreChecked) {
  struct Case {
    UINT w, h;
    D3DFORMAT format;
    HRESULT want;
  } cases[] = {
      {4096, 16, D3DFMT_YUY2, D3D_OK},           {4098, 16, D3DFMT_YUY2, D3DERR_INVALIDCALL},
      {16, 4097, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL}, {353, 288, D3DFMT_YUY2, D3DERR_INVALIDCALL},
      {353, 288, D3DFMT_X8R8G8B8, D3D_OK},      {0, 288, D3DFMT_YUY2, D3DERR_INVALIDCALL},
      {16, 16, static_cast<D3DFORMAT>(50), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // A non-null marker, so the test sees a failed call write nullptr.
    IDirect3DSurface9* s = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(c.want, device->CreateOffscreenPlainSurface(c.w, c.h, c.format, D3DPOOL_DEFAULT, &s, nullptr))
        << c.w << "x" << c.h;
    if (c.want == D3D_OK)
      s->Release();
    else
      EXPECT_EQ(nullptr, s);
  }
  D3DPRESENT_PARAMETERS pp = testutil::ChainParams(4097, 10);
  IDirect3DSwapChain9* sc = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateAdditionalSwapChain(&pp, &sc));
  // A size of 0 takes the window's client size.
  pp = testutil::ChainParams(0, 0);
  ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&pp, &sc));
  // The size taken from the window is written back into the parameters.
  EXPECT_EQ(640u, pp.BackBufferWidth);
  EXPECT_EQ(360u, pp.BackBufferHeight);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, sc->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
  EXPECT_EQ(640u, back->Width());
  // A chain has only back buffer 0.
  EXPECT_EQ(D3DERR_INVALIDCALL, sc->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &back));
  back->Release();
  sc->Release();
}

TEST_F(DeviceTest, NewYuy2SurfaceIsBlackWithAPitchWiderThanItsRows) {
  IDirect3DSurface9* src = Surface(352, 288);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, src->LockRect(&lr, nullptr, 0));
  // Padding after each row, so readers must step by Pitch rather than by width.
  EXPECT_GT(lr.Pitch, 352 * 2);
  ASSERT_EQ(D3D_OK, src->UnlockRect());
  IDirect3DSurface9* dst = Surface(352, 288, D3DFMT_X8R8G8B8);
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR));
  ASSERT_EQ(D3D_OK, dst->LockRect(&lr, nullptr, 0));
  int lit = 0;
  for (int y = 0; y < 288; ++y)
    for (int x = 0; x < 352; ++x) lit += (*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4) & 0xFFFFFF) != 0;
  EXPECT_EQ(0, lit);
  ASSERT_EQ(D3D_OK, dst->UnlockRect());
  dst->Release();
  src->Release();
}

TEST_F(DeviceTest, ALostDeviceFailsDrawingButStillLocks) {
  IDirect3DSurface9* src = Surface(64, 32);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSwapChain9* chain = Chain(64, 32, &back);
  // While lost, drawing, presenting and creating report the loss, but locking still works.
  device->SimulateDeviceLost(true);
  EXPECT_EQ(D3DERR_DEVICELOST, device->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICELOST, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  EXPECT_EQ(D3DERR_DEVICELOST, chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(D3DERR_DEVICELOST, device->CreateOffscreenPlainSurface(64, 32, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr));
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3D_OK, src->LockRect(&lr, nullptr, 0));
  EXPECT_EQ(D3D_OK, src->UnlockRect());
  device->SimulateDeviceLost(false);
  // Clearing the simulated loss restores normal results without recreating anything.
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR));
  back->Release();
  chain->Release();
  src->Release();
}

TEST_F(DeviceTest, InjectedFailuresOfCreatingCalls) {
  {
    testing::FailCreate fail(testing::Create::Direct3D);
    EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  }
  {
    testing::FailCreate fail(testing::Create::Device);
    D3DPRESENT_PARAMETERS pp = testutil::ChainParams(0, 0);
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), 0, &pp, &dev));
    EXPECT_EQ(nullptr, dev);
  }
  {
    // Only the second creation fails, and the counter has seen both calls.
    testing::FailCreate fail(testing::Create::Surface, 2);
    IDirect3DSurface9 *a = nullptr, *b = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(16, 16, D3DFMT_YUY2, D3DPOOL_DEFAULT, &a, nullptr));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateOffscreenPlainSurface(16, 16, D3DFMT_YUY2, D3DPOOL_DEFAULT, &b, nullptr));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(2, fail.Calls());
    a->Release();
  }
  {
    testing::FailCreate fail(testing::Create::SwapChain);
    D3DPRESENT_PARAMETERS pp = testutil::ChainParams(16, 16);
    IDirect3DSwapChain9* sc = nullptr;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateAdditionalSwapChain(&pp, &sc));
    EXPECT_EQ(nullptr, sc);
  }
  // Failures end with the injection.
  IDirect3D9* again = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(0u, again->Release());
  // A wrong SDK version is refused.
  EXPECT_EQ(nullptr, Direct3DCreate9(9));
}

TEST_F(DeviceTest, ReferencesKeepObjectsAliveInAnyReleaseOrder) {
  IDirect3DSurface9* back = nullptr;
  IDirect3DSwapChain9* chain = Chain(32, 16, &back);
  // Releasing the chain returns 0, yet the back buffer from GetBackBuffer stays usable.
  EXPECT_EQ(0u, chain->Release());  // the back buffer outlives its chain
  IDirect3DSurface9* src = Surface(32, 16);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, back));
  // 3 is the test's reference, the device's render-target reference and this AddRef.
  EXPECT_EQ(3u, back->AddRef());
  EXPECT_EQ(2u, back->Release());
  // The device's last reference goes first and takes its render-target reference with it, leaving
  // the test's one. Nulling the pointer keeps the fixture from touching it again.
  EXPECT_EQ(0u, device->Release());  // the device goes first; its render target reference with it
  device = nullptr;
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3D_OK, back->LockRect(&lr, nullptr, 0));
  EXPECT_EQ(D3D_OK, back->UnlockRect());
  EXPECT_EQ(0u, back->Release());
  EXPECT_EQ(0u, src->Release());
}

TEST_F(DeviceTest, SceneAndRenderTargetRules) {
  IDirect3DSurface9* yuy2 = Surface(32, 16);
  // EndScene without a BeginScene, and a nested BeginScene, are both refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->EndScene());
  EXPECT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());
  EXPECT_EQ(D3D_OK, device->EndScene());
  // A YUY2 surface cannot be a render target, and index 1 is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(0, yuy2));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(1, yuy2));
  IDirect3DSurface9* rt = nullptr;
  // With no render target set, GetRenderTarget reports none.
  EXPECT_EQ(D3DERR_NOTAVAILABLE, device->GetRenderTarget(0, &rt));
  yuy2->Release();
  // A message target that is not a display window cannot carry a device.
  msg::RecordingTarget plain;
  D3DPRESENT_PARAMETERS pp = testutil::ChainParams(0, 0);
  IDirect3DDevice9* dev = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &plain, 0, &pp, &dev));
}

class DeviceThreads : public DeviceTest {};

// Channels convert and present on their own threads into one window.
TEST_F(DeviceThreads, ChannelsConvertAndPresentInParallel) {
  constexpr int kChannels = 6;
  std::vector<std::thread> threads;
  for (int ch = 0; ch < kChannels; ++ch) {
    threads.emplace_back([this, ch] {
      IDirect3DSurface9* src = nullptr;
      device->CreateOffscreenPlainSurface(352, 288, D3DFMT_YUY2, D3DPOOL_DEFAULT, &src, nullptr);
      D3DPRESENT_PARAMETERS pp = testutil::ChainParams(200, 120);
      IDirect3DSwapChain9* chain = nullptr;
      device->CreateAdditionalSwapChain(&pp, &chain);
      IDirect3DSurface9* back = nullptr;
      chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
      // Tiles of 200 x 120 in three columns 210 apart and two rows 130 apart; channel 5's tile
      // spans 420 to 620 across and 130 to 250 down, inside the window without overlap.
      const RECT tile{(ch % 3) * 210, (ch / 3) * 130, (ch % 3) * 210 + 200, (ch / 3) * 130 + 120};
      for (int i = 0; i < 20; ++i) {
        // Each channel has its own grey, from luma 40 to 190 in steps of 30.
        testutil::FillYuy2(src, static_cast<uint8_t>(40 + ch * 30), 128, 128);
        device->StretchRect(src, nullptr, back, nullptr, D3DTEXF_LINEAR);
        chain->Present(nullptr, &tile, nullptr, nullptr, D3DPRESENT_DONOTWAIT);
      }
      back->Release();
      chain->Release();
      src->Release();
    });
  }
  for (auto& t : threads) t.join();
  for (int ch = 0; ch < kChannels; ++ch) {
    uint8_t y = static_cast<uint8_t>(40 + ch * 30);
    // The centre of each tile must show its own channel's grey once all threads have finished.
    EXPECT_TRUE(Within(window->Pixel((ch % 3) * 210 + 100, (ch / 3) * 130 + 60), ReferenceRgb(y, 128, 128), 1)) << ch;
  }
}

}  // namespace
}  // namespace gfx
