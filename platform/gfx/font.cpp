// GDI logical fonts through fontconfig, and the D3DX font over FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/init_order.h"
#include "core/text.h"
#include "gfx/d3dx9.h"
#include "gfx/faults.h"

namespace gfx {
namespace {

// Cell height in pixels used when the GDI font's height is 0.
constexpr int kDefaultCellHeight = 16;
// Reaching this many cached glyphs empties the whole cache instead of evicting single entries.
constexpr size_t kMaxCachedGlyphs = 4096;

// Face creation and destruction share the one FreeType library; glyph work
// on a face is serialised by its font.
std::mutex g_ftMutex;
// Created by the first D3DXCreateFont; FontFace destructors and the release below take the same
// mutex.
FT_Library g_ft = nullptr;  // guarded by g_ftMutex

// Frees the FreeType library at exit, and at the unload of a library that
// holds this layer, once every font has gone.
struct FreeTypeRelease {
  ~FreeTypeRelease() {
    std::lock_guard<std::mutex> lock(g_ftMutex);
    if (g_ft) FT_Done_FreeType(g_ft);
    g_ft = nullptr;
  }
};
FreeTypeRelease g_ftRelease QZ_PLATFORM_INIT;
std::mutex g_fcMutex;       // serialises fontconfig look-ups

// The layer's own fontconfig configuration, loaded on first use and freed
// at exit (fontconfig keeps memory that only destroying it returns).
class FontConfig {
 public:
  ~FontConfig() {
    if (config_) FcConfigDestroy(config_);
  }
  FcConfig* GetLocked() {
    // Loaded on the first call; callers hold g_fcMutex. A null result makes CreateFontA return
    // null, and the next call tries loading again.
    if (!config_) config_ = FcInitLoadConfigAndFonts();
    return config_;
  }

 private:
  FcConfig* config_ = nullptr;
};
FontConfig g_fontConfig;  // guarded by g_fcMutex

// A bad lead byte, a sequence cut off by `n` or a byte that is not a continuation yields one
// U+FFFD and skips a single byte, so the bytes after it are decoded afresh.
std::vector<uint32_t> DecodeUtf8(const char* s, size_t n) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    // The length comes from the lead byte's high bits: 0x41 gives 1, 0xC3 (110xxxxx) 2, 0xE2
    // (1110xxxx) 3, 0xF0 (11110xxx) 4; continuation bytes and 0xF8 and above give 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      uint8_t cc = static_cast<uint8_t>(s[i + k]);
      // Continuation bytes must be 10xxxxxx; each adds six bits, e.g. C3 A9 gives (0x03 << 6) |
      // 0x29 = 0xE9.
      ok = (cc >> 6) == 2;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace

// Owns the FreeType face; its destructor takes g_ftMutex, so it must not be destroyed while the
// same thread holds that mutex.
struct FontFace {
  FT_Face face = nullptr;
  bool bold = false;
  ~FontFace() {
    std::lock_guard<std::mutex> lock(g_ftMutex);
    if (face) FT_Done_Face(face);
  }
};

// ---- GDI fonts

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD pitchAndFamily, const char* face) {
  // An injected failure returns null before any lookup, as a failed lookup would.
  if (detail::ShouldFail(testing::Create::GdiFont)) return nullptr;
  std::string file;
  int index = 0;
  {
    std::lock_guard<std::mutex> lock(g_fcMutex);
    FcConfig* config = g_fontConfig.GetLocked();
    if (!config) return nullptr;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return nullptr;
    // The face name is added first so it outranks the generic family added next.
    if (face && *face) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    // The generic family of the request stands behind the face name.
    const DWORD kind = pitchAndFamily & 0xF0;
    // The family bits of pitchAndFamily: 0x10 picks serif, 0x30 monospace, any other value
    // sans-serif.
    const char* family = kind == 0x10 ? "serif" : kind == 0x30 ? "monospace" : "sans-serif";
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Only two weights are asked for: 600 and above is bold, e.g. 700 bold and 500 regular.
    FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // The configuration's rules and the defaults are applied to the pattern before matching, as
    // FcFontMatch expects.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return nullptr;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    // A match without FC_INDEX leaves index at 0, the first face in the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
  }
  // A match without a file path yields no font.
  if (file.empty()) return nullptr;
  auto* font = new GdiFont;
  font->height = height;
  font->weight = weight;
  font->italic = italic != 0;
  font->pitchAndFamily = pitchAndFamily;
  font->face = face ? face : "";
  font->file = file;
  font->faceIndex = index;
  return font;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* face) {
  // A null face becomes an empty name, which CreateFontA skips when building the pattern.
  std::string name = face ? core::Utf16ToUtf8(std::u16string(face)) : std::string();
  return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                     outPrecision, clipPrecision, quality, pitchAndFamily, name.c_str());
}

// ---- D3DX font

HRESULT D3DXCreateFont(IDirect3DDevice9* device, HFONT font, ID3DXFont** out) {
  // On bad arguments *out is left as it was; past this check it stays null until success.
  if (!device || !font || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (detail::ShouldFail(testing::Create::Font)) return E_OUTOFMEMORY;
  auto face = std::make_unique<FontFace>();
  face->bold = font->weight >= 600;
  {
    // Leaving this block releases the lock before `face` is destroyed on an early return, so
    // FontFace's destructor can take g_ftMutex without deadlock.
    std::lock_guard<std::mutex> lock(g_ftMutex);
    // A failed initialisation leaves g_ft null, so the next call tries again.
    if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
      g_ft = nullptr;
      return E_OUTOFMEMORY;
    }
    if (FT_New_Face(g_ft, font->file.c_str(), font->faceIndex, &face->face) != 0) {
      face->face = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  FT_Face f = face->face;
  // Cell metrics in font units: the Windows ascent and descent when the font
  // has them, else the horizontal header's.
  double asc = f->ascender, desc = -f->descender;
  // Only sfnt fonts have an OS/2 table; its Windows metrics are used when they are not both zero.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
    }
  }
  // Guards the divisions below; such a face is refused like one that failed to load.
  if (asc + desc <= 0 || f->units_per_EM == 0) return E_OUTOFMEMORY;
  double em;
  // A positive height sets the cell, so em = height × unitsPerEm / (asc + desc): height 20, 2048
  // units, asc 1900, desc 500 give em ≈ 17.07 px; a negative height is the em itself.
  if (font->height > 0)
    em = font->height * f->units_per_EM / (asc + desc);
  else if (font->height < 0)
    em = -font->height;
  else
    em = kDefaultCellHeight * f->units_per_EM / (asc + desc);
  // At 72 dpi a point is a pixel, and the size is 26.6 fixed point: 17.07 px becomes 1092.
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) return E_OUTOFMEMORY;
  auto* d3dxFont = new ID3DXFont(device, std::move(face));
  // Continuing the example, scale ≈ 0.00833, so the ascent rounds 15.83 to 16.
  const double scale = em / f->units_per_EM;
  d3dxFont->ascent_ = static_cast<int>(std::lround(asc * scale));
  d3dxFont->descent_ = static_cast<int>(std::lround(desc * scale));
  // Rounding both metrics can miss the requested cell by one, so the descent takes the remainder:
  // 20 − 16 = 4, and ascent + descent equals the height.
  if (font->height > 0) d3dxFont->descent_ = font->height - d3dxFont->ascent_;
  *out = d3dxFont;
  return D3D_OK;
}

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, std::unique_ptr<FontFace> face)
    : device_(device), face_(std::move(face)) {
  device_->AddRef();
}

ID3DXFont::~ID3DXFont() {
  // The face is freed first, under g_ftMutex, then the device reference taken at construction.
  face_.reset();
  device_->Release();
}

std::string ID3DXFont::FaceName() const {
  FT_Face f = face_->face;
  std::string name = f->family_name ? f->family_name : "";
  // A "Regular" style is left out; any other style is appended to the family.
  if (f->style_name && std::string(f->style_name) != "Regular") name += std::string(" ") + f->style_name;
  return name;
}

// Callers hold m_. Returns a reference into cache_, valid only until the cache is next cleared. A
// code point whose load or render fails stays cached as an empty glyph with zero advance and is
// not tried again.
const ID3DXFont::Glyph& ID3DXFont::GlyphLocked(uint32_t codePoint) {
  auto it = cache_.find(codePoint);
  if (it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedGlyphs) cache_.clear();
  Glyph& g = cache_[codePoint];
  FT_Face f = face_->face;
  if (FT_Load_Char(f, codePoint, FT_LOAD_DEFAULT) != 0) return g;
  // A regular face standing in for a bold request is emboldened.
  if (face_->bold && !(f->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(f->glyph);
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_Bitmap& bm = f->glyph->bitmap;
  g.left = f->glyph->bitmap_left;
  g.top = f->glyph->bitmap_top;
  // The advance is 26.6 fixed point rounded to whole pixels: 600 (9.375 px) gives (600 + 32) >> 6
  // = 9.
  g.advance = static_cast<int>((f->glyph->advance.x + 32) >> 6);
  // Bitmaps that are not 8-bit grey keep position and advance but no coverage, so they take space
  // and draw nothing.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  // Rows are copied at the glyph's width, dropping any padding the bitmap's pitch adds.
  for (int y = 0; y < g.height; ++y)
    std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, g.width, &g.coverage[static_cast<size_t>(y) * g.width]);
  return g;
}

int ID3DXFont::TextWidth(const char* text) {
  if (!text) return 0;
  std::vector<uint32_t> cps = DecodeUtf8(text, std::strlen(text));
  std::lock_guard<std::mutex> lock(m_);
  int w = 0;
  // Sums rounded advances without kerning, the same width DrawCodePoints aligns by.
  for (uint32_t cp : cps) w += GlyphLocked(cp).advance;
  return w;
}

INT ID3DXFont::DrawTextA(void* sprite, const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) {
  if (sprite || !text || !rect) return 0;
  // A negative count reads to the terminator; a count that cuts a sequence leaves one U+FFFD for
  // each of its bytes.
  size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  return DrawCodePoints(DecodeUtf8(text, n), rect, format, color);
}

INT ID3DXFont::DrawTextW(void* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) {
  if (sprite || !text || !rect) return 0;
  // UTF-16 is converted to UTF-8 and then takes the same decoding path as DrawTextA.
  std::string utf8 = count < 0 ? core::Utf16ToUtf8(std::u16string(text))
                               : core::Utf16ToUtf8(text, static_cast<size_t>(count));
  return DrawCodePoints(DecodeUtf8(utf8.data(), utf8.size()), rect, format, color);
}

INT ID3DXFont::DrawCodePoints(const std::vector<uint32_t>& text, RECT* rect, DWORD format, D3DCOLOR color) {
  // Empty text returns before the lock and without touching the device.
  if (text.empty()) return 0;
  std::lock_guard<std::mutex> lock(m_);
  // The glyphs are looked up once; the cache is emptied first when they
  // might not all fit, so the pointers stay valid while drawing.
  if (cache_.size() + text.size() > kMaxCachedGlyphs) cache_.clear();
  // Reused per thread to avoid an allocation per call; its pointers point into cache_ and are used
  // only while m_ is held.
  thread_local std::vector<const Glyph*> glyphs;
  glyphs.clear();
  int width = 0;
  for (uint32_t cp : text) {
    glyphs.push_back(&GlyphLocked(cp));
    width += glyphs.back()->advance;
  }
  // DT_CENTER wins over DT_RIGHT: with rect 0..100 and text 40 wide, x is 30 centred and 60
  // right-aligned; text wider than the rectangle starts left of it.
  LONG x = rect->left;
  if (format & DT_CENTER)
    x = rect->left + (RectWidth(*rect) - width) / 2;
  else if (format & DT_RIGHT)
    x = rect->right - width;
  // Top alignment puts the baseline one ascent below the rectangle's top.
  const LONG baseline = rect->top + ascent_;
  const bool clip = !(format & DT_NOCLIP);
  const RECT box = *rect;
  // An opaque colour replaces the pixels a glyph covers fully and blends
  // by the coverage alone elsewhere.
  const bool opaque = (color >> 24) == 0xFF;
  const uint32_t solid = color | 0xFF000000u;
  const unsigned rgb[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
  // A false result from DrawOnTarget makes the call return 0.
  bool drawn = device_->DrawOnTarget([&](uint8_t* bits, int pitch, int tw, int th) {
    RECT limit{0, 0, tw, th};
    // The limit never leaves the target; DT_NOCLIP only widens it to the whole target.
    if (clip) limit = IntersectRects(limit, box);
    if (IsRectEmpty(limit)) return;
    LONG pen = x;
    for (const Glyph* g : glyphs) {
      // bitmap_left is the offset from the pen and bitmap_top the rise above the baseline, so gy
      // is the glyph's top row.
      const LONG gx = pen + g->left, gy = baseline - g->top;
      pen += g->advance;
      // The part of the glyph inside the limit.
      const LONG col0 = std::max<LONG>(0, limit.left - gx), col1 = std::min<LONG>(g->width, limit.right - gx);
      const LONG row0 = std::max<LONG>(0, limit.top - gy), row1 = std::min<LONG>(g->height, limit.bottom - gy);
      for (LONG row = row0; row < row1; ++row) {
        uint8_t* line = bits + static_cast<ptrdiff_t>(gy + row) * pitch + static_cast<ptrdiff_t>(gx) * 4;
        const uint8_t* cov = &g->coverage[static_cast<size_t>(row) * g->width];
        for (LONG col = col0; col < col1; ++col) {
          const unsigned c = cov[col];
          if (c == 0) continue;
          uint8_t* p = line + col * 4;
          if (!opaque) {
            detail::BlendPixel(p, color, c);
          } else if (c == 255) {
            std::memcpy(p, &solid, 4);
          } else {
            // With an opaque colour only coverage weighs: channel 255 at coverage 128 over 0 gives
            // (255·128 + 127) / 255 = 128.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((rgb[i] * c + p[i] * (255 - c) + 127) / 255);
            p[3] = 0xFF;
          }
        }
      }
    }
  });
  // The line height is returned whenever the target was reached, even if every glyph was clipped
  // away.
  return drawn ? ascent_ + descent_ : 0;
}

namespace detail {

// Byte 0 takes the colour's low byte (blue) and byte 2 its red, matching B G R X order; byte 3 is
// set to 0xFF.
void BlendPixel(uint8_t* pixel, D3DCOLOR color, unsigned cover) {
  // The colour's alpha is scaled by coverage with rounding: alpha 128 at coverage 128 gives 64; a
  // result of zero leaves the pixel untouched.
  const unsigned a = ((color >> 24) * cover + 127) / 255;
  if (a == 0) return;
  const unsigned c[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
  for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>((c[i] * a + pixel[i] * (255 - a) + 127) / 255);
  pixel[3] = 0xFF;
}

}  // namespace detail
}  // namespace gfx
