/*
 * Tests the font and line drawing of the gfx layer by rendering into a 200 x 60 X8R8G8B8 offscreen
 * surface and counting the pixels read back. DrawTest builds on DeviceTest: SetUp makes the
 * surface the render target and opens a scene, each test paints a background with Fill, draws, and
 * inspects a masked copy from Snap, and TearDown closes the scene before releasing the surface.
 * Fonts come from a bold Swiss-family GDI request for Tahoma, turned into an ID3DXFont by
 * D3DXCreateFont. The last test arms scoped creation failures to reach the error paths of fonts
 * and lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/d3dx9.h"
#include "gfx/faults.h"
#include "gfx_fixture.h"

namespace gfx {
namespace {

// Asks GDI for a bold face of the given height in the Swiss family; the first test expects
// whatever face this resolves to to be a sans bold one.
HFONT Tahoma(int height) {
  return CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, "Tahoma");
}

// A device with a 200 x 60 render target, filled with `background`, in a
// scene.
class DrawTest : public testutil::DeviceTest {
 protected:
  // The base SetUp must run first so that device exists; the scene begun here is ended in
  // TearDown, so a test that ends it early has to begin a new one.
  void SetUp() override {
    DeviceTest::SetUp();
    target = Surface(200, 60, D3DFMT_X8R8G8B8);
    ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  // Ends the scene and drops the surface before the base TearDown releases the device.
  void TearDown() override {
    device->EndScene();
    target->Release();
    DeviceTest::TearDown();
  }
  void Fill(uint32_t background) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, target->LockRect(&lr, nullptr, 0));
    // Rows are Pitch bytes apart, which may exceed the 800 bytes of pixel data, so each pixel is
    // addressed by row and column rather than as one run.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &background, 4);
    ASSERT_EQ(D3D_OK, target->UnlockRect());
  }
  // The target's pixels as 0x00RRGGBB, row by row.
  std::vector<uint32_t> Snap() {
    D3DLOCKED_RECT lr;
    EXPECT_EQ(D3D_OK, target->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    std::vector<uint32_t> px(200 * 60);
    // Only the first 800 bytes of each row are copied, leaving out any padding up to Pitch.
    for (int y = 0; y < 60; ++y) std::memcpy(&px[y * 200], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 800);
    EXPECT_EQ(D3D_OK, target->UnlockRect());
    // The top byte of an X8R8G8B8 pixel carries no colour, so it is cleared to let tests compare
    // against 0x00RRGGBB values.
    for (uint32_t& v : px) v &= 0xFFFFFF;
    return px;
  }
  ID3DXFont* Font(int height) {
    HFONT gdi = Tahoma(height);
    EXPECT_NE(nullptr, gdi);
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3D_OK, D3DXCreateFont(device, gdi, &font));
    // The GDI handle is deleted as soon as the font is made, so these tests expect the ID3DXFont
    // to work without it; the caller owns the returned font and releases it.
    DeleteObject(gdi);
    return font;
  }

  IDirect3DSurface9* target = nullptr;
};

TEST_F(DrawTest, TahomaFallsBackToASansBoldFaceOfTheAskedCellHeight) {
  for (int height : {18, 25}) {
    ID3DXFont* font = Font(height);
    ASSERT_NE(nullptr, font);
    const std::string name = font->FaceName();
    EXPECT_NE(std::string::npos, name.find("Bold")) << name;
    EXPECT_EQ(std::string::npos, name.find("Serif")) << name;
    EXPECT_EQ(std::string::npos, name.find("Mono")) << name;
    // The requested height is the cell height: ascent plus descent must sum to exactly 18 or 25.
    EXPECT_EQ(height, font->Ascent() + font->Descent());
    // The ink of a tall and a descending letter stays inside the cell.
    Fill(0);
    RECT rect{0, 10, 200, 60};
    // For a single line DrawTextA is expected to return the drawn height, which equals the cell
    // height.
    EXPECT_EQ(height, font->DrawTextA(nullptr, "Hg", -1, &rect, DT_LEFT, 0xFFFFFFFF));
    // With no lit pixel, top stays 60 and bottom -1, so the spread check below fails.
    int top = 60, bottom = -1;
    const std::vector<uint32_t> px = Snap();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x)
        if (px[y * 200 + x]) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GE(top, 10);
    EXPECT_LT(bottom, 10 + height);
    // The ink must span more than half the cell, e.g. more than 9 rows at height 18, which catches
    // glyphs drawn tiny or not at all.
    EXPECT_GT(bottom - top, height / 2);
    font->Release();
  }
}

TEST_F(DrawTest, TextPixelsStayInsideTheClipRectangleInTheAskedColour) {
  ID3DXFont* font = Font(18);
  // The first clip lies inside the target, the second runs off its bottom-right corner (visible
  // part x 150 to 199, y 50 to 59) and the third off its top-left (x 0 to 29, y 0 to 8).
  const RECT clips[] = {{10, 5, 60, 25}, {150, 50, 260, 90}, {-20, -8, 30, 9}};
  for (RECT clip : clips) {
    Fill(0);
    // DrawTextA gets a copy so the pixel checks use the clip as given.
    RECT rect = clip;
    font->DrawTextA(nullptr, "Camera 01 WWWWWWWWWW", -1, &rect, DT_LEFT, 0xFF00FF00);
    int inside = 0, outside = 0, full = 0, wrongHue = 0;
    const std::vector<uint32_t> px = Snap();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) {
        uint32_t v = px[y * 200 + x];
        if (!v) continue;
        bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        (in ? inside : outside)++;
        // Green over black may only scale the green channel at soft edges; any red or blue means
        // the colour went wrong.
        wrongHue += (v & 0xFF00FF) != 0;
        full += v == 0x00FF00;
      }
    EXPECT_GT(inside, 20) << clip.left;
    // Counts lit pixels beyond the clip, including those in the part of the target that a clip
    // running off the edge does not cover.
    EXPECT_EQ(0, outside) << clip.left;
    EXPECT_EQ(0, wrongHue);
    EXPECT_GT(full, 5) << "fully covered pixels carry the colour itself";
  }
  font->Release();
}

TEST_F(DrawTest, TextBlendsByAlphaAndCentres) {
  ID3DXFont* font = Font(25);
  Fill(0xFFFFFF);
  RECT rect{0, 0, 200, 60};
  ASSERT_GT(font->DrawTextA(nullptr, "I", -1, &rect, DT_CENTER, 0x80FF0000), 0);
  int left = 200, right = -1, halfway = 0;
  const std::vector<uint32_t> px = Snap();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      uint32_t v = px[y * 200 + x];
      // Any non-white pixel counts as ink, partially covered edge pixels included.
      if (v == 0xFFFFFF) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      // Full coverage at alpha 0x80 over white: red stays, the rest halves.
      halfway += v == 0xFF7F7F;
    }
  // The rectangle spans columns 0 to 199, so centred ink should have its middle within 2 of column
  // 100.
  EXPECT_NEAR(100, (left + right) / 2, 2);
  EXPECT_GT(halfway, 10);
  font->Release();
}

TEST_F(DrawTest, NothingIsDrawnOutsideAScene) {
  ID3DXFont* font = Font(18);
  ID3DXLine* line = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateLine(device, &line));
  // Ends the scene SetUp began, so both draws below happen outside a scene.
  ASSERT_EQ(D3D_OK, device->EndScene());
  Fill(0);
  RECT rect{0, 0, 200, 60};
  EXPECT_EQ(0, font->DrawTextA(nullptr, "text", -1, &rect, DT_LEFT, 0xFFFFFFFF));
  D3DXVECTOR2 pts[2] = {{0, 0}, {100, 30}};
  EXPECT_EQ(D3DERR_INVALIDCALL, line->Draw(pts, 2, 0xFFFF0000));
  // Neither call may have touched the target.
  for (uint32_t v : Snap()) ASSERT_EQ(0u, v);
  // Reopens the scene so TearDown's EndScene stays paired; a single point is still rejected inside
  // a scene.
  ASSERT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, line->Draw(pts, 1, 0xFFFF0000));
  line->Release();
  font->Release();
}

TEST_F(DrawTest, LinesCloseARectangleAndClipToTheTarget) {
  ID3DXLine* line = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateLine(device, &line));
  EXPECT_EQ(D3D_OK, line->SetWidth(1.0f));
  EXPECT_EQ(D3D_OK, line->SetPattern(0xFFFFFFFF));
  Fill(0);
  const D3DXVECTOR2 box[5] = {{16, 20}, {80, 20}, {80, 50}, {16, 50}, {16, 20}};
  ASSERT_EQ(D3D_OK, line->Draw(box, 5, 0xFFFF0000));
  int on = 0, off = 0;
  std::vector<uint32_t> px = Snap();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      // Rows 20 and 50 run from x 16 to 80 inclusive (65 pixels each) and columns 16 and 80 from y
      // 20 to 50 (31 each); sharing 4 corners that makes 130 + 62 - 4 = 188 = 2 * (64 + 30), the
      // count checked below.
      bool border = ((x == 16 || x == 80) && y >= 20 && y <= 50) || ((y == 20 || y == 50) && x >= 16 && x <= 80);
      uint32_t v = px[y * 200 + x];
      if (border)
        on += v == 0xFF0000;
      else
        off += v != 0;
    }
  EXPECT_EQ(2 * (64 + 30), on);
  EXPECT_EQ(0, off);

  // Far outside, through the target, and a point at the origin.
  Fill(0);
  const D3DXVECTOR2 across[2] = {{-1e9f, 30}, {1e9f, 30}};
  ASSERT_EQ(D3D_OK, line->Draw(across, 2, 0xFF0000FF));
  const D3DXVECTOR2 dot[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(D3D_OK, line->Draw(dot, 2, 0xFF0000FF));
  const D3DXVECTOR2 nowhere[3] = {{-10, -10}, {-5, 300}, {500, 900}};
  // Both segments lie wholly outside the target: the first at negative x, the second at y 300 and
  // beyond.
  ASSERT_EQ(D3D_OK, line->Draw(nowhere, 3, 0xFF0000FF));
  px = Snap();
  int lit = 0;
  for (uint32_t v : px) lit += v != 0;
  // The horizontal line lights all 200 pixels of row 30 and the zero-length segment lights the
  // origin: 201 in all.
  EXPECT_EQ(201, lit);
  for (int x = 0; x < 200; ++x) EXPECT_EQ(0x0000FFu, px[30 * 200 + x]);
  EXPECT_EQ(0x0000FFu, px[0]);
  line->Release();
}

TEST_F(DrawTest, InjectedFailuresOfFontsAndLines) {
  {
    testing::FailCreate fail(testing::Create::GdiFont);
    // While fail lives, the GDI font request is expected to come back null.
    EXPECT_EQ(nullptr, Tahoma(18));
  }
  HFONT gdi = Tahoma(18);
  ID3DXFont* font = nullptr;
  {
    testing::FailCreate fail(testing::Create::Font);
    // With font creation failing, D3DXCreateFont must report out of memory and leave the out
    // pointer null.
    EXPECT_EQ(E_OUTOFMEMORY, D3DXCreateFont(device, gdi, &font));
    EXPECT_EQ(nullptr, font);
  }
  // A null GDI font is rejected as an invalid call.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFont(device, nullptr, &font));
  DeleteObject(gdi);
  ID3DXLine* line = nullptr;
  // This one stays armed to the end of the test.
  testing::FailCreate fail(testing::Create::Line);
  EXPECT_EQ(E_OUTOFMEMORY, D3DXCreateLine(device, &line));
  EXPECT_EQ(nullptr, line);
}

}  // namespace
}  // namespace gfx
