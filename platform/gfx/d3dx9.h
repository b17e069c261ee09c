// The D3DX9 font and line drawers over the software device.
//
// Both draw into the device's render target 0, and only between BeginScene
// and EndScene; outside a scene (or without a render target) they draw
// nothing. Colours are ARGB: the alpha byte blends the colour over what is
// there (0xFF replaces it). Everything is clipped to the render target.
//
// Ownership: D3DXCreateFont and D3DXCreateLine hand out one reference
// (Release frees); the object holds a reference to its device. Threads: one
// object may be used from several threads (each call is serialised), but
// the render target is device state, so callers serialise
// SetRenderTarget .. EndScene as they do for the device.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/d3d9.h"
#include "gfx/gdi.h"

namespace gfx {

struct FontFace;

class ID3DXFont : public Unknown {
 public:
  // Draws one line of UTF-8 text (`count` bytes, -1: up to the terminator)
  // in `rect`: format DT_LEFT (0) or DT_CENTER or DT_RIGHT, top aligned;
  // clipped to `rect` unless DT_NOCLIP. Returns the line height in pixels,
  // or 0 when nothing could be drawn (no text, no rectangle, outside a
  // scene). The sprite must be null. Glyphs are rendered once and cached.
  INT DrawTextA(void* sprite, const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color);
  INT DrawText(void* sprite, const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) {
    return DrawTextA(sprite, text, count, rect, format, color);
  }
  // The same for UTF-16 text.
  INT DrawTextW(void* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format, D3DCOLOR color);

  // Pixels above the baseline and below it (their sum is the cell height).
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  // The family and style of the face in use, e.g. "DejaVu Sans Bold".
  std::string FaceName() const;
  // Width in pixels of a UTF-8 text drawn with this font.
  int TextWidth(const char* text);

 private:
  friend HRESULT D3DXCreateFont(IDirect3DDevice9* device, HFONT font, ID3DXFont** out);
  struct Glyph {
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<uint8_t> coverage;
  };
  ID3DXFont(IDirect3DDevice9* device, std::unique_ptr<FontFace> face);
  ~ID3DXFont() override;
  const Glyph& GlyphLocked(uint32_t codePoint);
  INT DrawCodePoints(const std::vector<uint32_t>& text, RECT* rect, DWORD format, D3DCOLOR color);

  IDirect3DDevice9* device_;  // one reference held
  std::mutex m_;              // serialises the face and the cache
  std::unique_ptr<FontFace> face_;
  std::unordered_map<uint32_t, Glyph> cache_;  // guarded by m_
  int ascent_ = 0, descent_ = 0;
};

// Makes a font of the device from a GDI font. D3DERR_INVALIDCALL for a null
// argument, E_OUTOFMEMORY when the face cannot be loaded.
HRESULT D3DXCreateFont(IDirect3DDevice9* device, HFONT font, ID3DXFont** out);

class ID3DXLine : public Unknown {
 public:
  // Lines are drawn one pixel wide and solid whatever width and pattern
  // are set; the values are kept.
  HRESULT SetWidth(float width);
  float GetWidth();
  HRESULT SetPattern(DWORD pattern);
  DWORD GetPattern();
  HRESULT Begin();
  // A polyline through `count` points (at least 2); points are pixel
  // centres, rounded to the nearest pixel. D3DERR_INVALIDCALL for too few
  // points or outside a scene.
  HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR color);
  HRESULT End();

 private:
  friend HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** out);
  explicit ID3DXLine(IDirect3DDevice9* device);
  ~ID3DXLine() override;

  IDirect3DDevice9* device_;  // one reference held
  std::mutex m_;
  float width_ = 1.0f;          // guarded by m_
  DWORD pattern_ = 0xFFFFFFFF;  // guarded by m_
  bool begun_ = false;          // guarded by m_
};

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** out);

namespace detail {
// Blends `color` (ARGB) with extra coverage `cover` (0..255) over one XRGB
// pixel.
void BlendPixel(uint8_t* pixel, D3DCOLOR color, unsigned cover);
}  // namespace detail

}  // namespace gfx
