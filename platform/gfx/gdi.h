// The GDI part the display needs: logical fonts (resolved through
// fontconfig to a FreeType face) and bitmaps loaded from BMP files.
//
// Ownership: CreateFontA/W and LoadImageA hand out an object that the caller
// frees with DeleteObject. A D3DX font made from a GDI font keeps its own
// copy of what it needs, so the GDI font may be deleted right after.
// Threads: every call may be made from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compat.h"
#include "gfx/types.h"

namespace gfx {

class GdiObject {
 public:
  virtual ~GdiObject() = default;
};
typedef GdiObject* HGDIOBJ;

// A logical font: the request and the face file it resolved to.
class GdiFont : public GdiObject {
 public:
  int height = 0;  // > 0: cell height (ascent + descent); < 0: character (em) height; 0: default
  int weight = FW_NORMAL;
  bool italic = false;
  DWORD pitchAndFamily = 0;
  std::string face;      // the requested face name (UTF-8)
  std::string file;      // the font file fontconfig chose
  int faceIndex = 0;     // face inside that file
};
typedef GdiFont* HFONT;

// A device-independent 32-bit bitmap: B G R X bytes a pixel, top row first.
class GdiBitmap : public GdiObject {
 public:
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
};
typedef GdiBitmap* HBITMAP;
typedef void* HINSTANCE;

// Resolves `face` with the weight, slant and family through fontconfig; a
// face that is not installed falls back to the closest match of the family
// (FF_SWISS: sans-serif). Null when no font file can be found at all. Width,
// escapement, orientation, underline, strike-out, character set, precision
// and quality are accepted and ignored.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* face);

// Frees a font or bitmap. FALSE for null.
BOOL DeleteObject(HGDIOBJ object);

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr UINT LR_CREATEDIBSECTION = 0x00002000;

// Loads the BMP file `name` (type IMAGE_BITMAP, flag LR_LOADFROMFILE) into a
// 32-bit bitmap of cx x cy pixels, scaled bilinearly when the file has
// another size; 0 takes the file's own size. Null when the file cannot be
// read or is not a BMP of 24 or 32 bits a pixel, uncompressed (or 32-bit
// bit fields in B G R order), stored bottom-up or top-down.
HBITMAP LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
// Copies up to `count` bytes of the bitmap's pixels (4 a pixel, top row
// first) into `bits`; returns the number copied, 0 on failure.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);

// The decoder behind LoadImageA: a BMP file image to 32-bit B G R X pixels,
// top row first, scaled to `width` x `height` (0: the file's size; the size
// used is written back). False for anything it does not accept; `out` is
// then untouched.
bool DecodeBmp(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint8_t>* out);

}  // namespace gfx
