// Drawing: composition of many channels from many threads, captions,
// overlays, full-window mode with its band and zoom, placeholders, the fixed
// pictures and what happens when something is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gfx/d3dx9.h"
#include "gfx/faults.h"
#include "gfx/gdi.h"
#include "video_render_fixture.h"

using gfx::POINT;
using gfx::RECT;
using vrtest::ChannelColour;
using vrtest::FlatPicture;
using vrtest::ReferenceRgb;
using vrtest::Screen;
using vrtest::Within;
using vrtest::Yuv;

namespace {

constexpr int kThreads = 8;

std::string Caption(int channel) { return "CAM " + std::to_string(channel + 1); }
bool Alarmed(int channel) { return channel % 3 == 1; }

// Every channel of the screen draws its flat colour with its caption, the
// channels shared out over 8 threads.
void DrawAllFromThreads(Screen& s, int count, int frames) {
  std::vector<std::vector<unsigned char>> pictures;
  for (int ch = 0; ch < count; ++ch) pictures.push_back(FlatPicture(352, 288, ChannelColour(ch)));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int frame = 0; frame < frames; ++frame)
        for (int ch = t; ch < count; ch += kThreads) {
          const std::string text = Caption(ch);
          s.render->DrawFrame(pictures[ch].data(), ch, Alarmed(ch), text.c_str(), false);
        }
    });
  for (auto& th : threads) th.join();
}

// Whether `p` is the colour `caption` blended over `background` (each channel
// between the two, within 2).
bool BlendOf(uint32_t p, uint32_t background, uint32_t caption) {
  auto between = [](int v, int a, int b) { return v >= std::min(a, b) - 2 && v <= std::max(a, b) + 2; };
  return between(vrtest::Red(p), vrtest::Red(background), vrtest::Red(caption)) &&
         between(vrtest::Green(p), vrtest::Green(background), vrtest::Green(caption)) &&
         between(vrtest::Blue(p), vrtest::Blue(background), vrtest::Blue(caption));
}

}  // namespace

// Each tile shows its channel's colour as libyuv converts it; the caption is
// green (red with the alarm flag) and stays in the tile's caption rectangle;
// the margins between tiles stay background.
TEST(VideoRenderDraw, ChannelsComposeIntoTheirTilesFromEightThreads) {
  vrtest::ScopedScreenWidth screen(1920);  // one screen wide: 64 is the 8 x 8 grid
  for (int count : {1, 6, 16, 64}) {
    SCOPED_TRACE(testing::Message() << count << " channels");
    Screen s(1024, 768, count);
    ASSERT_EQ(S_OK, s.created);
    DrawAllFromThreads(s, count, 2);

    const int W = s.window->Width(), H = s.window->Height();
    const std::vector<uint32_t> pixels = s.window->Pixels();
    std::vector<bool> covered(static_cast<size_t>(W) * H, false);
    for (int ch = 0; ch < count; ++ch) {
      const RECT tile = gfx::IntersectRects(s.render->m_rcTile[ch], RECT{0, 0, W, H});
      const uint32_t expected = ReferenceRgb(ChannelColour(ch));
      const uint32_t caption = Alarmed(ch) ? 0xFF0000 : 0x00FF00;
      const RECT captionRect{tile.left + 1, tile.top, tile.left + 150, tile.top + 50};
      EXPECT_TRUE(Within(expected, s.TileCentre(ch))) << "channel " << ch << ": " << std::hex << s.TileCentre(ch);
      bool pureCaption = false;
      int strays = 0;
      for (int y = tile.top; y < tile.bottom; ++y)
        for (int x = tile.left; x < tile.right; ++x) {
          covered[static_cast<size_t>(y) * W + x] = true;
          const uint32_t p = pixels[static_cast<size_t>(y) * W + x];
          if (Within(p, expected)) continue;
          const bool inCaption = x >= captionRect.left && x < captionRect.right && y < captionRect.bottom;
          if (!inCaption || !BlendOf(p, expected, caption)) ++strays;
          if (Within(p, caption)) pureCaption = true;
        }
      EXPECT_EQ(0, strays) << "channel " << ch;
      EXPECT_TRUE(pureCaption) << "channel " << ch;
    }
    int margin = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (!covered[i] && pixels[i] != 0) ++margin;
    EXPECT_EQ(0, margin);
  }
}

TEST(VideoRenderDraw, LineRectangleOnEveryTileRegionsOnlyOnTheirChannel) {
  Screen s(1024, 768, 4);
  CVideoRender& r = *s.render;
  r.SetLineRect((20 << 16) | 16, (100 << 16) | 80);
  const float expected[5][2] = {{16, 20}, {80, 20}, {80, 100}, {16, 100}, {16, 20}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i][0], r.m_LineRect[i].x);
    EXPECT_EQ(expected[i][1], r.m_LineRect[i].y);
  }
  r.SetShowLineRect(1);
  r.SetRegion(200, 150, 300, 200, 2);
  r.SetRegion(1, 1, 2, 2, 4);  // no such region
  r.SetRegionChannel(1);
  r.SetShowRegions(true);
  const Yuv grey{120, 128, 128};
  const std::vector<unsigned char> picture = FlatPicture(352, 288, grey);
  for (int ch = 0; ch < 4; ++ch) r.DrawFrame(const_cast<unsigned char*>(picture.data()), ch, false, nullptr, false);

  for (int ch = 0; ch < 4; ++ch) {
    const RECT& t = r.m_rcTile[ch];
    auto at = [&](int x, int y) { return s.window->Pixel(t.left + x, t.top + y); };
    for (const POINT& edge : {POINT{48, 20}, POINT{80, 60}, POINT{48, 100}, POINT{16, 60}, POINT{16, 20}})
      EXPECT_EQ(0xFF0000u, at(edge.x, edge.y)) << "channel " << ch << " at " << edge.x << "," << edge.y;
    EXPECT_TRUE(Within(ReferenceRgb(grey), at(48, 60)));
    EXPECT_EQ(ch == 1, at(250, 150) == 0xFF0000u) << "region edge on channel " << ch;
  }
}

TEST(VideoRenderDraw, FullWindowShowsOnlyItsChannelInWindowOrBand) {
  struct Case {
    int width, height;
    bool fillWindow, letterbox, inBand;
  } cases[] = {
      {704, 576, false, true, false},   // ratio 12: the whole window
      {1280, 720, false, true, true},   // ratio 17: the band
      {1280, 720, true, true, false},   // asked to fill the window
      {1280, 720, false, false, false}, // no letterbox
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fill " << c.fillWindow);
    Screen s(1024, 768, 4);
    CVideoRender& r = *s.render;
    r.SetVideoSize(c.width, c.height, 2);
    ASSERT_EQ(S_OK, r.RecreateChannel(2));
    r.SetLetterbox(c.letterbox);
    EXPECT_NE(0, r.ToggleFullWindow(2));
    s.Erase();
    const std::vector<unsigned char> other = FlatPicture(352, 288, ChannelColour(0));
    r.DrawFrame(const_cast<unsigned char*>(other.data()), 0, false, nullptr, c.fillWindow);
    EXPECT_EQ(0u, s.At(POINT{512, 384})) << "another channel drew in full-window mode";

    const Yuv colour = ChannelColour(5);
    std::vector<unsigned char> picture = FlatPicture(c.width, c.height, colour);
    r.DrawFrame(picture.data(), 2, false, nullptr, c.fillWindow);
    const RECT band = r.m_rcBand;  // (0, 96, 1024, 672)
    EXPECT_TRUE(Within(ReferenceRgb(colour), s.At(POINT{512, 384})));
    EXPECT_TRUE(Within(ReferenceRgb(colour), s.At(POINT{512, band.top + 1})));
    EXPECT_EQ(!c.inBand, Within(ReferenceRgb(colour), s.At(POINT{512, band.top - 2})));
    EXPECT_EQ(!c.inBand, Within(ReferenceRgb(colour), s.At(POINT{512, band.bottom + 1})));

    EXPECT_NE(0, r.ToggleFullWindow(2));
    EXPECT_EQ(0, r.m_bFullWindow);
  }
}

// The zoom rectangle is the source of the full-window picture while zoom is
// on; unset or outside the back buffer, the whole back buffer is shown.
TEST(VideoRenderDraw, ZoomPresentsItsRectangleOrTheWholePicture) {
  const Yuv left = ChannelColour(3), right = ChannelColour(9);
  struct Case {
    bool zoom;
    RECT rect;  // -1s: unset
    bool onlyRight;
  } cases[] = {
      {true, {600, 100, 900, 600}, true},   {true, {-1, -1, -1, -1}, false},
      {true, {600, 100, 2000, 600}, false}, {false, {600, 100, 900, 600}, false},
  };
  for (const Case& c : cases) {
    Screen s(1024, 768, 1);
    CVideoRender& r = *s.render;
    r.ToggleFullWindow(0);
    r.SetZoomEnabled(c.zoom);
    EXPECT_EQ(c.zoom, r.GetZoomEnabled());
    if (c.rect.left >= 0) r.SetZoomRect(0, c.rect.right, c.rect.bottom, c.rect.left, c.rect.top);
    std::vector<unsigned char> picture = FlatPicture(352, 288, left, &right);
    r.DrawFrame(picture.data(), 0, false, nullptr, true);
    EXPECT_TRUE(Within(ReferenceRgb(right), s.At(POINT{1000, 700})));
    EXPECT_EQ(c.onlyRight, Within(ReferenceRgb(right), s.At(POINT{20, 20})));
  }
  Screen s(640, 480, 1);
  s.render->SetZoomRect(0, 300, 200, 100, 50);
  EXPECT_TRUE(s.render->m_rcZoom[0] == (RECT{100, 50, 300, 200}));
}

TEST(VideoRenderDraw, ClearAndPlaceholderReplaceThePicture) {
  Screen s(1024, 768, 4);
  CVideoRender& r = *s.render;
  std::vector<unsigned char> picture = FlatPicture(352, 288, ChannelColour(7));
  r.DrawFrame(picture.data(), 0, false, nullptr, false);
  r.DrawFrame(picture.data(), 1, false, nullptr, false);
  r.ClearChannel(0);
  EXPECT_TRUE(Within(ReferenceRgb(Yuv{0, 128, 128}), s.TileCentre(0)));

  r.DrawPlaceholder(0, 1, false, "CAM 2", "NO VIDEO", 0);
  const RECT t = r.m_rcTile[1];
  EXPECT_TRUE(Within(ReferenceRgb(Yuv{128, 128, 128}), s.At(POINT{t.left + 20, t.bottom - 20})));
  // The centred text sits in the row band below the middle of the tile.
  const int h = gfx::RectHeight(t);
  int green = 0;
  for (int y = t.top + h / 2; y < t.top + h / 2 + 50; ++y)
    for (int x = t.left; x < t.right; ++x) green += Within(s.window->Pixel(x, y), 0x00FF00) ? 1 : 0;
  EXPECT_GT(green, 20);
}

TEST(VideoRenderDraw, BgrxToYuy2) {
  struct Case {
    unsigned char bgrx[8];
    unsigned char yuy2[4];
  } cases[] = {
      {{255, 255, 255, 0, 255, 255, 255, 0}, {255, 128, 255, 128}},  // white
      {{0, 0, 255, 0, 0, 0, 255, 0}, {76, 91, 76, 255}},             // red
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 128, 0, 128}},                  // black
      {{0, 0, 255, 0, 255, 255, 255, 0}, {76, 109, 255, 191}},       // red, white: chroma halved
  };
  for (const Case& c : cases) {
    unsigned char out[4] = {};
    CVideoRender::ConvertBgrxToYuy2(out, c.bgrx, 2, 1);
    EXPECT_EQ(std::vector<int>(c.yuy2, c.yuy2 + 4), std::vector<int>(out, out + 4));
  }
}

// The fixed pictures come from the bmp folder of the current directory and
// are stretched into a channel of any picture size.
TEST(VideoRenderDraw, FixedPicturesFillTheTileOfAnyChannel) {
  std::unique_ptr<Screen> s;
  {
    vrtest::ScopedCurrentDir dir(QZ_FIXTURES_DIR);
    s.reset(new Screen(1024, 768, 4, 704, 576));
  }
  CVideoRender& r = *s->render;
  for (unsigned char* picture : r.m_pPicture) ASSERT_NE(nullptr, picture);
  struct Case {
    int kind;
    unsigned char bgrx[4];  // what make_bmps.py wrote
  } cases[] = {{1, {40, 40, 200, 0}}, {2, {60, 160, 40, 0}}, {0, {0, 0, 0, 0}}, {7, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    unsigned char pair[8], yuy2[4];
    for (int i = 0; i < 8; ++i) pair[i] = c.bgrx[i % 4];
    CVideoRender::ConvertBgrxToYuy2(yuy2, pair, 2, 1);
    s->Erase();
    r.ShowPicture(3, c.kind);
    const RECT t = r.m_rcTile[3];
    for (const POINT& p : {vrtest::Centre(t), POINT{t.left + 1, t.top + 1}, POINT{t.right - 1, t.bottom - 1}})
      EXPECT_TRUE(Within(ReferenceRgb(Yuv{yuy2[0], yuy2[1], yuy2[3]}), s->At(p))) << "kind " << c.kind;
  }
  // Without the files nothing is loaded and nothing is shown.
  Screen bare(640, 480, 1);
  for (unsigned char* picture : bare.render->m_pPicture) EXPECT_EQ(nullptr, picture);
  bare.render->ShowPicture(0, 1);
  EXPECT_EQ(0u, bare.TileCentre(0));
}

// Channels outside the split mode or 0..63, missing pictures and missing
// resources draw nothing and give the operation's failure.
TEST(VideoRenderDraw, BadChannelsAndMissingResourcesDrawNothing) {
  Screen s(640, 480, 4);
  CVideoRender& r = *s.render;
  std::vector<unsigned char> picture = FlatPicture(352, 288, ChannelColour(2));
  s.window->TakeDirty();
  for (int ch : {-1, 4, 63, 64, 1000}) r.DrawFrame(picture.data(), ch, false, "x", false);
  r.DrawFrame(nullptr, 0, false, "x", false);
  EXPECT_TRUE(s.window->TakeDirty().empty());
  EXPECT_EQ(-1, r.SetVideoSize(352, 288, 64));
  EXPECT_EQ(3, r.SetVideoSize(352, 288, 3));
  EXPECT_EQ(E_FAIL, r.RecreateChannel(-1));
  EXPECT_EQ(E_FAIL, r.RecreateChannel(64));
  EXPECT_EQ(0, r.GetChannelWidth(64));
  EXPECT_EQ(0, r.ToggleFullWindow(64));
  EXPECT_EQ(nullptr, r.ResetWindow(nullptr));

  // A picture size changed without new surfaces: only what both sizes have
  // is copied.
  r.SetVideoSize(704, 576, 1);
  std::vector<unsigned char> big = FlatPicture(704, 576, ChannelColour(2));
  r.DrawFrame(big.data(), 1, false, nullptr, false);
  EXPECT_TRUE(Within(ReferenceRgb(ChannelColour(2)), s.TileCentre(1)));

  // A released channel has no swap chain: it is skipped, the others draw.
  r.ReleaseChannel(0);
  s.Erase();
  r.DrawFrame(picture.data(), 0, false, nullptr, false);
  EXPECT_EQ(0u, s.TileCentre(0));
  r.DrawFrame(picture.data(), 2, false, nullptr, false);
  EXPECT_TRUE(Within(ReferenceRgb(ChannelColour(2)), s.TileCentre(2)));

  // Full-window mode without the full-window chain.
  r.ReleaseSurfaces();
  ASSERT_EQ(S_OK, r.RecreateChannel(2));
  r.ToggleFullWindow(2);
  s.Erase();
  r.DrawFrame(picture.data(), 2, false, nullptr, false);
  EXPECT_EQ(0u, s.At(POINT{320, 240}));
}

TEST(VideoRenderDraw, FailedCreationsLeaveTheDisplayInert) {
  gfx::Window window(640, 480, nullptr, gfx::Backend::Memory);
  std::vector<unsigned char> picture = FlatPicture(352, 288, ChannelColour(2));
  {
    gfx::testing::FailCreate fail(gfx::testing::Create::Device);
    CVideoRender r(&window, 0);
    EXPECT_EQ(nullptr, r.m_pDevice);
    r.SetSplitMode(4);
    EXPECT_EQ(E_FAIL, r.CreateSurfaces());
    EXPECT_EQ(E_FAIL, r.RecreateChannel(0));
    r.DrawFrame(picture.data(), 0, false, "x", false);
    r.ClearChannel(0);
    r.DrawPlaceholder(0, 0, false, "a", "b", 0);
  }
  CVideoRender r(&window, 0);
  r.SetSplitMode(4);
  {
    gfx::testing::FailCreate fail(gfx::testing::Create::SwapChain, 3);
    EXPECT_EQ(E_FAIL, r.CreateSurfaces());
  }
  EXPECT_NE(nullptr, r.m_pSwapChain[1]);
  EXPECT_EQ(nullptr, r.m_pSwapChain[2]);
  r.DrawFrame(picture.data(), 2, false, nullptr, false);
  EXPECT_EQ(0u, window.Pixel(160, 360));
  r.DrawFrame(picture.data(), 1, false, nullptr, false);
  EXPECT_TRUE(Within(ReferenceRgb(ChannelColour(2)), window.Pixel(480, 120)));
  // No filter graph exists on this platform.
  EXPECT_EQ(nullptr, r.m_pGraph);
  EXPECT_EQ(nullptr, r.m_pMediaControl);
}

// A picture for a person to look at: 16 channels with captions, one with
// the alarm colour and the line rectangle. Written under the build folder.
TEST(VideoRenderDraw, WritesSixteenChannelScreenshot) {
  Screen s(1280, 720, 16);
  s.render->SetLineRect((30 << 16) | 20, (150 << 16) | 200);
  s.render->SetShowLineRect(1);
  DrawAllFromThreads(s, 16, 1);
  const std::string path = "video_render_16_channels.png";
  ASSERT_TRUE(s.window->WritePng(path));
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) std::printf("screenshot: %s/%s\n", cwd, path.c_str());
}

// fontconfig keeps one configuration block for the life of the process and
// never frees it; the leak checker is told so, for this test program only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// A picture of its tile's size goes straight into the back buffer: the tile
// shows what uploading it into a surface, stretching that 1:1, captioning and
// presenting shows, pixel for pixel, for a picture with detail in every
// sample.
TEST(VideoRenderDraw, PictureOfTheTileSizeShowsWhatTheStretchShows) {
  using namespace gfx;
  constexpr int kW = 352, kH = 288;
  Screen s(kW + 2, kH + 2, 1, kW, kH);
  ASSERT_EQ(S_OK, s.created);
  const RECT tile = s.render->m_rcTile[0];
  ASSERT_EQ(kW, gfx::RectWidth(tile));
  ASSERT_EQ(kH, gfx::RectHeight(tile));
  std::vector<unsigned char> picture(static_cast<size_t>(kW) * kH * 2);
  uint32_t state = 12345;
  for (unsigned char& b : picture) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 23);
  s.render->DrawFrame(picture.data(), 0, false, "CAM 1", false);

  // The same through the device by hand, into a second window.
  gfx::Window window(kW + 2, kH + 2, nullptr, gfx::Backend::Memory);
  gfx::IDirect3D9* d3d = gfx::Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  gfx::D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = gfx::D3DSWAPEFFECT_DISCARD;
  gfx::IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, &window, 0, &pp, &device));
  gfx::IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(kW, kH, gfx::D3DFMT_YUY2, gfx::D3DPOOL_DEFAULT, &surface,
                                                        nullptr));
  gfx::D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, 0));
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                &picture[static_cast<size_t>(y) * kW * 2], kW * 2);
  surface->UnlockRect();
  gfx::D3DPRESENT_PARAMETERS chainParams{};
  chainParams.Windowed = TRUE;
  chainParams.SwapEffect = gfx::D3DSWAPEFFECT_DISCARD;
  chainParams.BackBufferWidth = kW;
  chainParams.BackBufferHeight = kH;
  gfx::IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&chainParams, &chain));
  gfx::IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, chain->GetBackBuffer(0, gfx::D3DBACKBUFFER_TYPE_MONO, &back));
  ASSERT_EQ(D3D_OK, device->StretchRect(surface, nullptr, back, nullptr, gfx::D3DTEXF_LINEAR));
  gfx::HFONT gdiFont = gfx::CreateFontA(18, 0, 0, 0, gfx::FW_BOLD, 0, 0, 0, 0, 0, 0, 0, gfx::FF_SWISS, "Tahoma");
  gfx::ID3DXFont* font = nullptr;
  ASSERT_EQ(D3D_OK, gfx::D3DXCreateFont(device, gdiFont, &font));
  gfx::DeleteObject(gdiFont);
  device->SetRenderTarget(0, back);
  device->BeginScene();
  RECT caption{1, 0, 150, 50};
  EXPECT_GT(font->DrawTextA(nullptr, "CAM 1", -1, &caption, gfx::DT_TOP | gfx::DT_LEFT, 0xFF00FF00), 0);
  device->EndScene();
  ASSERT_EQ(D3D_OK, chain->Present(nullptr, &tile, nullptr, nullptr, gfx::D3DPRESENT_DONOTWAIT));

  EXPECT_TRUE(window.Pixels() == s.window->Pixels());
  font->Release();
  back->Release();
  chain->Release();
  surface->Release();
  device->Release();
  d3d->Release();
}
